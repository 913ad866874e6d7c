#include "common/headless_show.h"

#include <unistd.h>

#include <climits>

#include "platform/platform.h"
#include "show/clock.h"
#include "show/driver.h"
#include "show/entry.h"
#include "show/sound/kit.h"

namespace {

ShowEvents g_events;
bool g_finished = false;

void Finish(int code) {
    if (g_finished) return;
    g_finished = true;
    if (g_events.finish) g_events.finish(code);
}

uint32_t CurrentFrame() {
    // The next frame to be shown: what a change made now first appears in.
    return PlatformTicks();
}

}  // namespace

std::FILE* ToolOutput() {
    static std::FILE* output = [] {
        std::fflush(stdout);
        const int own = dup(STDOUT_FILENO);
        std::FILE* file = own >= 0 ? fdopen(own, "w") : nullptr;
        if (!file) return stdout;
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // The show's lines interleave with the tool's own messages on standard error.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        return file;
    }();
    return output;
}

std::string DefaultDataFile() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "halcyone";
    std::string self(path, size_t(length));
    const size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "halcyone";
}

int RunShowHeadless(const std::vector<std::string>& arguments, const std::string& dataFile, ShowEvents events) {
    g_events = std::move(events);
    g_finished = false;
    ToolOutput();
    PlatformInit(PlatformBackend::Headless);
    // Exits from inside the show (Esc, fatal errors) still finish the outputs.
    PlatformAddExitHook(Finish);
    PlatformSetFrameObserver([](uint32_t tick, const uint8_t* video, const uint8_t* colours) {
        if (g_events.frame) g_events.frame(tick - 1, video, colours);
    });
    static void (*sound)(const int16_t*, int) = [](const int16_t* samples, int count) {
        if (g_events.sound) g_events.sound(samples, count);
    };
    SoundSetMixObserver(sound);
    SetSyncObserver([](bool mainTable, uint32_t index, const SyncPoint& point) {
        if (g_events.sync) g_events.sync(mainTable, index, point, CurrentFrame());
    });
    SetPositionObserver([](int position, bool ended, uint32_t tick) {
        // A run ends after the last frame it showed.
        if (g_events.position) g_events.position(position, ended, ended ? tick - 1 : tick);
    });
    ShowSetDataFile(dataFile.c_str());
    std::vector<std::string> copies;
    copies.emplace_back("halcyone");
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int code = ShowMain(int(copies.size()), argv.data());
    Finish(code);
    // A run that returns (tests run the show in their own process) leaves no
    // observer behind that would call into the caller's finished events.
    SetSyncObserver(nullptr);
    SetPositionObserver(nullptr);
    SoundSetMixObserver(nullptr);
    PlatformSetFrameObserver(nullptr);
    g_events = {};
    return code;
}

uint64_t FrameHash(const uint8_t* video, const uint8_t* colours) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto feed = [&hash](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; i++) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    };
    feed(video, kScreenBytes);
    feed(colours, 768);
    return hash;
}

void StopShowHeadless() {
    Finish(0);
    PlatformExit(0);
}
