#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>

#include "command.h"
#include "music/compose.h"
#include "show/sync.h"
#include "xm_fixture.h"

namespace {

constexpr double kRowSeconds = 0.14;

struct ModuleCase {
    const char* name;
    std::vector<uint8_t> (*compose)();
    const SyncPoint* table;
    int count;
    int minimumOrders;
};

const ModuleCase kModules[] = {
    {"quarzen", ComposeIntroModule, IntroSyncTable, kIntroSyncCount, 15},
    {"felsgrat", ComposeMainModule, MainSyncTable, kMainSyncCount, 54},
};

const std::vector<uint8_t>& Module(int index) {
    static std::vector<uint8_t> modules[2];
    if (modules[index].empty()) modules[index] = kModules[index].compose();
    return modules[index];
}

// What one pass through the whole module sounds like at 44,100 Hz stereo:
// levels, the longest quiet stretch, and when each sync entry was reached,
// by the rule of the show's clock (order greater, or equal with row at least).
struct Playback {
    double peak = 0, rms = 0, longestQuiet = 0, seconds = 0;
    std::vector<double> reachedAt;  // per sync entry, -1 if never
};

Playback Play(int index) {
    const ModuleCase& c = kModules[index];
    openmpt::module player(Module(index));
    Playback result;
    result.reachedAt.assign(size_t(c.count), -1);
    constexpr int kRate = 44100, kBlock = 441;  // 10 ms
    std::vector<float> left(kBlock), right(kBlock);
    double sum = 0, quiet = 0;
    size_t frames = 0;
    int reached = 0;
    for (;;) {
        const size_t got = player.read(kRate, kBlock, left.data(), right.data());
        if (got == 0) break;
        double blockPeak = 0;
        for (size_t i = 0; i < got; i++) {
            blockPeak = std::max({blockPeak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
            sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        }
        result.peak = std::max(result.peak, blockPeak);
        quiet = blockPeak < 0.001 ? quiet + double(got) / kRate : 0;  // -60 dBFS
        result.longestQuiet = std::max(result.longestQuiet, quiet);
        frames += got;
        const uint32_t order = uint32_t(player.get_current_order()), row = uint32_t(player.get_current_row());
        while (reached < c.count &&
               (order > c.table[reached].order || (order == c.table[reached].order && row >= c.table[reached].row)))
            result.reachedAt[size_t(reached++)] = double(frames) / kRate;
    }
    result.seconds = double(frames) / kRate;
    result.rms = std::sqrt(sum / double(2 * frames));
    return result;
}

double Db(double value) { return 20 * std::log10(value); }

class MusicModule : public testing::TestWithParam<int> {
protected:
    const ModuleCase& Case() const { return kModules[GetParam()]; }
    const std::vector<uint8_t>& Bytes() const { return Module(GetParam()); }
};

}  // namespace

TEST_P(MusicModule, LoadsCleanlyWithTheShowsTiming) {
    std::ostringstream log;
    openmpt::module player(Bytes(), log);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(player.get_metadata("title"), Case().name);
    EXPECT_GE(player.get_num_channels(), 8);
    EXPECT_LE(player.get_num_channels(), 16);
    EXPECT_EQ(player.get_current_speed(), 7);
    EXPECT_EQ(player.get_current_tempo(), 125);
    const int orders = player.get_num_orders();
    EXPECT_GE(orders, Case().minimumOrders);
    for (int pattern = 0; pattern < player.get_num_patterns(); pattern++) {
        EXPECT_GE(player.get_pattern_num_rows(pattern), 16) << pattern;
        EXPECT_LE(player.get_pattern_num_rows(pattern), 64) << pattern;
    }
    EXPECT_NEAR(player.get_duration_seconds(), OrderStarts(player).back() * kRowSeconds, 0.005);
}

TEST_P(MusicModule, Variety) {
    openmpt::module player(Bytes());
    const int orders = player.get_num_orders();
    std::set<int> distinct;
    int run = 0;
    for (int order = 0; order < orders; order++) {
        const int pattern = player.get_order_pattern(order);
        distinct.insert(pattern);
        run = order > 0 && pattern == player.get_order_pattern(order - 1) ? run + 1 : 1;
        EXPECT_LE(run, 4) << "order " << order;
    }
    EXPECT_GE(int(distinct.size()) * 2, orders);
}

// Every sync entry names a row of the module, and something starts there that
// a listener hears: a hit on the cymbal or effect channel, or a voice that has
// been silent for the six rows before.
TEST_P(MusicModule, EverySyncPointIsAMusicalEvent) {
    openmpt::module player(Bytes());
    const int orders = player.get_num_orders();
    const std::vector<int> starts = OrderStarts(player);
    auto note = [&](int absoluteRow, int channel) {
        const int order = int(std::upper_bound(starts.begin(), starts.end(), absoluteRow) - starts.begin()) - 1;
        const int n =
            player.get_pattern_row_channel_command(player.get_order_pattern(order), absoluteRow - starts[size_t(order)],
                                                   channel, openmpt::module::command_note);
        return n > 0 && n <= 120;
    };
    const ModuleCase& c = Case();
    ASSERT_EQ(c.table[c.count - 1].order, kSyncEndOrder);
    for (int i = 0; i + 1 < c.count; i++) {
        const SyncPoint& point = c.table[i];
        ASSERT_LT(int(point.order), orders) << "entry " << i;
        ASSERT_LT(int(point.row), player.get_pattern_num_rows(player.get_order_pattern(int(point.order))));
        const int at = starts[point.order] + int(point.row);
        bool event = note(at, kChannelCymbal) || note(at, kChannelEffect);
        for (int channel = 0; channel < kMusicChannels && !event; channel++) {
            if (!note(at, channel)) continue;
            bool silentBefore = true;
            for (int back = 1; back <= 6 && at - back >= 0; back++) silentBefore &= !note(at - back, channel);
            event = silentBefore;
        }
        EXPECT_TRUE(event) << Case().name << " sync entry " << i << " (" << point.order << ", " << point.row << ")";
    }
}

// One pass through the module: every real sync entry is reached in order and
// on time, the end marker never; the levels stay in range.
TEST_P(MusicModule, PlaysThroughTheCueSheetAtGoodLevels) {
    const Playback playback = Play(GetParam());
    const ModuleCase& c = Case();
    openmpt::module player(Bytes());
    const std::vector<int> starts = OrderStarts(player);
    for (int i = 0; i + 1 < c.count; i++) {
        const double due = (starts[c.table[i].order] + int(c.table[i].row)) * kRowSeconds;
        EXPECT_NEAR(playback.reachedAt[size_t(i)], due, 0.03) << c.name << " sync entry " << i;
    }
    EXPECT_LT(playback.reachedAt[size_t(c.count - 2)], playback.seconds - 1.0);
    EXPECT_EQ(playback.reachedAt[size_t(c.count - 1)], -1);

    EXPECT_LT(Db(playback.peak), -1.0);
    EXPECT_GE(Db(playback.rms), -20.0);
    EXPECT_LE(Db(playback.rms), -12.0);
    EXPECT_LE(playback.longestQuiet, 2.0);
}

// The music builds and releases: the intro opens quietly (its first 10 s at
// most -25 dB RMS) and its pulse (from entry 10 to 11) is at least 8 dB louder;
// the main part's calm stretches (the relief plane from entry 15 to 16, the
// water from 24 to 25) are at least 4 dB under its driving ones (the mirror
// from entry 9 to 10, the cloth from 12 to 13, the hall from 21 to 22).
TEST(MusicArc, OpensQuietlyAndBreathes) {
    // The mean square of every 10 ms of each module, played once.
    std::vector<double> blocks[2];
    for (int index = 0; index < 2; index++) {
        openmpt::module player(Module(index));
        std::vector<float> left(441), right(441);
        for (size_t got; (got = player.read(44100, left.size(), left.data(), right.data())) > 0;) {
            double sum = 0;
            for (size_t i = 0; i < got; i++) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
            blocks[index].push_back(sum / double(2 * got));
        }
    }
    auto level = [&](int index, const std::vector<std::pair<double, double>>& stretches) {
        double sum = 0;
        size_t count = 0;
        for (const auto& [from, to] : stretches)
            for (size_t block = size_t(from * 100); block < std::min(size_t(to * 100), blocks[index].size()); block++) {
                sum += blocks[index][block];
                count++;
            }
        return Db(std::sqrt(sum / double(count)));
    };
    auto stretch = [](int index, int from, int to) {
        openmpt::module player(Module(index));
        const std::vector<int> starts = OrderStarts(player);
        const SyncPoint* table = kModules[index].table;
        auto seconds = [&](int entry) { return (starts[table[entry].order] + int(table[entry].row)) * kRowSeconds; };
        return std::make_pair(seconds(from), seconds(to));
    };
    const double opening = level(0, {{0.0, 10.0}});
    EXPECT_LE(opening, -25.0);
    EXPECT_GE(level(0, {stretch(0, 10, 11)}) - opening, 8.0);
    const double driving = level(1, {stretch(1, 9, 10), stretch(1, 12, 13), stretch(1, 21, 22)});
    for (const auto& calm : {stretch(1, 15, 16), stretch(1, 24, 25)})
        EXPECT_GE(driving - level(1, {calm}), 4.0) << "calm from " << calm.first << " s";
}

// A second, independent player (xmp, installed by scripts/install-deps) reads
// the same number of orders and plays for the same time, to within 1%.
TEST_P(MusicModule, XmpAgrees) {
    if (std::system("command -v xmp > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmp is not installed";
    const std::string path = testing::TempDir() + Case().name + "-" + std::to_string(getpid()) + ".xm";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(Bytes().data()), std::streamsize(Bytes().size()));
    }
    auto output = [](const std::string& command) { return RunCommand(command).output; };
    openmpt::module player(Bytes());
    const std::string info = output("xmp --norc --load-only -v '" + path + "' 2>&1");
    EXPECT_NE(info.find("Module length: " + std::to_string(player.get_num_orders()) + " patterns"), std::string::npos)
        << info;
    // Rendered as 8-bit mono at 8,000 Hz: one byte per sample.
    const double seconds = double(output("xmp --norc -q -c -f 8000 -m -b 8 '" + path + "'").size()) / 8000;
    EXPECT_NEAR(seconds, player.get_duration_seconds(), player.get_duration_seconds() / 100);
    std::remove(path.c_str());
}

// The voices play with the effect column as a tracker musician would: at
// least six kinds of effect besides panning, in the patterns as the orders
// play them, and a kit and voices of 24 instruments or more.
TEST_P(MusicModule, ExpressiveTracking) {
    openmpt::module player(Bytes());
    EXPECT_GE(player.get_num_instruments(), 24);
    std::set<std::string> kinds;
    for (int order = 0; order < player.get_num_orders(); order++) {
        const int pattern = player.get_order_pattern(order);
        for (int row = 0; row < player.get_pattern_num_rows(pattern); row++)
            for (int channel = 0; channel < player.get_num_channels(); channel++) {
                using openmpt::module;
                std::string kind =
                    player.format_pattern_row_channel_command(pattern, row, channel, module::command_effect);
                const int param =
                    player.get_pattern_row_channel_command(pattern, row, channel, module::command_parameter);
                if (kind == "." || kind == "8" || (kind == "0" && param == 0)) continue;
                if (kind == "E") kind += "0123456789ABCDEF"[param >> 4];
                kinds.insert(kind);
            }
    }
    std::string seen;
    for (const std::string& kind : kinds) seen += kind + " ";
    EXPECT_GE(kinds.size(), 6u) << seen;
}

TEST_P(MusicModule, SameBytesEveryTime) { EXPECT_EQ(Case().compose(), Bytes()); }

INSTANTIATE_TEST_SUITE_P(Music, MusicModule, testing::Values(0, 1), [](const testing::TestParamInfo<int>& info) {
    return std::string(kModules[info.param].name);
});
