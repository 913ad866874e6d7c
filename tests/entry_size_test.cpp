// Entries of the wrong size, played from plain files (/l): every position,
// with each fixed-size entry its run opens cut by one byte and made one byte
// longer, ends at once with one line naming the entry, its size and the size
// the show reads, and exit code 1. Which entries a run opens is watched
// (inotify) on a run of the position as "data extract" writes them.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "command.h"
#include "data/entry_size.h"

namespace fs = std::filesystem;

namespace {

// Enough frames for every position's preparation (the main half first shows
// its loading screen); the runs stop there.
constexpr int kFrames = 120;

// Entries whose size may vary or whose own reader checks it: music modules,
// object files, motion recordings, the textures an object names, the font.
bool CheckedByItsReader(const std::string& name) {
    const std::string extension = fs::path(name).extension().string();
    return extension == ".xm" || extension == ".eob" || extension == ".rec" || name == "font.raw" ||
           name == "sh_skul.raw" || name == "pattrn2.raw";
}

struct DataFolder {
    fs::path path = fs::path(HALCYONE_BINARY_DIR) / ("entry-sizes-" + std::to_string(getpid()));
    DataFolder() {
        fs::create_directories(path);
        const CommandResult run =
            RunTool("data extract " + std::string(HALCYONE_BINARY_DIR) + "/halcyone -o " + path.string());
        EXPECT_EQ(0, run.exitCode) << run.output;
    }
    ~DataFolder() { fs::remove_all(path); }

    CommandResult Run(int position) const {
        const std::string p = std::to_string(position);
        return RunCommand("cd " + path.string() + " && " + HALCYONE_BINARY_DIR + "/halcyone-tool render /l /s" + p +
                          " /q" + p + " --frames 0:" + std::to_string(kFrames) + " --hash 2>&1");
    }

    // The files a run of the position opens.
    std::set<std::string> Opened(int position, CommandResult& run) const {
        std::set<std::string> names;
        const int watch = inotify_init1(IN_NONBLOCK);
        if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_OPEN) < 0) {
            ADD_FAILURE() << "inotify is not available";
            return names;
        }
        run = Run(position);
        alignas(inotify_event) char buffer[65536];
        for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len) names.insert(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        close(watch);
        return names;
    }
};

}  // namespace

TEST(EntrySizes, EveryPositionRefusesAnEntryOneByteShortOrLong) {
    DataFolder data;
    for (int position = 0; position < 16; position++) {
        SCOPED_TRACE("position " + std::to_string(position));
        CommandResult plain;
        const std::set<std::string> opened = data.Opened(position, plain);
        ASSERT_EQ(0, plain.exitCode) << plain.output;
        int sized = 0;
        for (const std::string& name : opened) {
            const uint32_t wanted = RequiredEntrySize(name);
            if (!wanted) {
                EXPECT_TRUE(CheckedByItsReader(name)) << name << " has no size the show reads it at";
                continue;
            }
            sized++;
            const fs::path file = data.path / name;
            ASSERT_EQ(wanted, fs::file_size(file)) << name;
            for (const uintmax_t size : {uintmax_t(wanted) - 1, uintmax_t(wanted) + 1}) {
                fs::resize_file(file, size);
                const CommandResult run = data.Run(position);
                const std::string line = "GUError: " + name + " has " + std::to_string(size) + " bytes instead of " +
                                         std::to_string(wanted) + "\n";
                EXPECT_EQ(1, run.exitCode) << name << " of " << size << " bytes\n" << run.output;
                EXPECT_NE(std::string::npos, run.output.find(line)) << run.output;
            }
            // Cut and grown back: the last byte is now 0 where it was the entry's.
            const CommandResult restore = RunTool("data extract " + std::string(HALCYONE_BINARY_DIR) + "/halcyone -o " +
                                                  data.path.string() + " " + name);
            ASSERT_EQ(0, restore.exitCode) << restore.output;
        }
        EXPECT_GT(sized, 0) << "the run opened no entry of a fixed size";
    }
}
