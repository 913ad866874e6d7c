#include "show/sound/kit.h"

#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <libopenmpt/libopenmpt.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/loader.h"
#include "data/memlib.h"
#include "platform/platform.h"

namespace {

// The mixer reads the module in steps of 63 frames: 630 frames make a display
// frame and 882 a tick of the music at 125 BPM, so at that tempo every row
// begins exactly on a step and its marker is exact.
constexpr int kMixStep = 63;

// Where a row began in the stream of mixed frames.
struct Marker {
    uint64_t frame;
    uint32_t order, pattern, row;
    bool ended;
};

// A tick's worth of music and the rows that began in it.
struct Block {
    std::array<int16_t, 2 * kAudioFramesPerTick> samples;
    std::vector<Marker> rows;
    double seconds = 0;  // spent mixing it
};

int g_device = kSoundDeviceNone;
std::string g_output;  // the chosen output's name; empty: the default one
std::string g_deviceName = "no sound";

// The module and the mixer's position in it. The mixer (the sound output's
// thread, the clock when mixing in step with it, or headless the mixing
// thread) is the only code that touches the module while it plays; the show
// posts its requests.
std::mutex g_moduleMutex;
std::unique_ptr<openmpt::module> g_module;
bool g_playing = false;
bool g_ended = false;
uint32_t g_lastOrder = UINT32_MAX, g_lastRow = UINT32_MAX;
std::atomic<uint64_t> g_mixed{0};
// Mixing in step with the clock: the frames the ticks have taken so far.
std::atomic<uint64_t> g_heard{0};
std::atomic<int64_t> g_seekOrder{-1};
std::atomic<uint64_t> g_seekFrame{0};
// Counts the discards of music mixed ahead (headless); changed under
// g_aheadMutex before the discarding request takes g_moduleMutex.
std::atomic<uint64_t> g_generation{0};
constexpr uint64_t kAnyGeneration = UINT64_MAX;

std::mutex g_markerMutex;
std::deque<Marker> g_markers;

std::atomic<void (*)()> g_timerCallback{nullptr};
void (*g_mixObserver)(const int16_t*, int) = nullptr;
double g_mixSeconds = 0, g_mixWaitSeconds = 0;

bool MixesInStep() { return !PlatformAudioIsOpen(); }

// Makes rows seen by SoundGetPlayInfo once their frames are heard.
void PublishRows(std::vector<Marker>& rows) {
    if (rows.empty()) return;
    std::lock_guard lock(g_markerMutex);
    g_markers.insert(g_markers.end(), rows.begin(), rows.end());
    rows.clear();
}

// Called with g_moduleMutex held; the row jumped to is added to rows.
void ApplySeek(std::vector<Marker>& rows) {
    const int64_t order = g_seekOrder.load();
    if (order < 0) return;
    if (g_module) {
        g_module->set_position_order_row(int32_t(order), 0);
        g_ended = false;
        g_lastOrder = uint32_t(g_module->get_current_order());
        g_lastRow = uint32_t(g_module->get_current_row());
        rows.push_back({g_mixed, g_lastOrder, uint32_t(g_module->get_current_pattern()), g_lastRow, false});
    }
    g_seekFrame = g_mixed.load();
    g_seekOrder = -1;
}

// The next count frames of music (silence when none plays); the rows that
// begin in them are added to rows. Mixing for a generation of the music
// mixed ahead that has since been discarded does nothing: such a block must
// not move the module or the mixer's position, which the discarding request
// has just set (the block itself is dropped by its generation).
void Mix(int16_t* out, int count, std::vector<Marker>& rows, uint64_t generation = kAnyGeneration) {
    std::lock_guard lock(g_moduleMutex);
    if (generation != kAnyGeneration && generation != g_generation.load()) return;
    ApplySeek(rows);
    for (int done = 0; done < count;) {
        const int step = std::min(kMixStep, count - done);
        int16_t* target = out + 2 * done;
        size_t got = 0;
        if (g_playing && !g_ended) got = g_module->read_interleaved_stereo(kAudioRate, size_t(step), target);
        std::fill(target + 2 * got, target + 2 * step, int16_t(0));
        const uint64_t start = g_mixed.load();
        if (g_playing && !g_ended) {
            if (got < size_t(step)) {
                g_ended = true;
                rows.push_back({start + got, g_lastOrder, 0, g_lastRow, true});
            } else {
                const uint32_t order = uint32_t(g_module->get_current_order());
                const uint32_t row = uint32_t(g_module->get_current_row());
                if (order != g_lastOrder || row != g_lastRow) {
                    g_lastOrder = order;
                    g_lastRow = row;
                    rows.push_back({start, order, uint32_t(g_module->get_current_pattern()), row, false});
                }
            }
        }
        g_mixed = start + uint64_t(step);
        done += step;
    }
}

void OutputFill(int16_t* frames, int count) {
    static std::vector<Marker> rows;  // only the output's thread fills
    Mix(frames, count, rows);
    PublishRows(rows);
}

void MixBlock(Block& block, uint64_t generation = kAnyGeneration) {
    const auto start = std::chrono::steady_clock::now();
    Mix(block.samples.data(), kAudioFramesPerTick, block.rows, generation);
    block.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Headless, the music is mixed ahead on a thread of its own, up to kAhead
// ticks, while the show draws. Each tick takes the next block and only then
// publishes the rows that begin in it, so the show sees the music exactly as
// if each tick had mixed its own block. A request that changes the module
// (load, play, stop, free, a jump) first discards what was mixed ahead and
// holds the thread while it runs; each of them sets the module's position
// anew (or ends its playing), so the music dropped leaves no trace, and
// mixing goes on from the frame the ticks have reached.
#ifdef __EMSCRIPTEN__
constexpr bool kCanMixAhead = false;  // the web build runs on one thread
#else
constexpr bool kCanMixAhead = true;
#endif
constexpr size_t kAhead = 16;

// The blocks mixed ahead, in a ring of slots made once: the thread allocates
// nothing (an allocation would give it a heap arena of its own, which the
// process keeps, and which malloc falls back on when memory runs short).
// Slots g_first, g_first + 1, ... hold g_ready blocks; the thread mixes into
// the slot after them.
std::mutex g_aheadMutex;
std::condition_variable g_aheadChanged;
std::vector<Block> g_slots;
size_t g_first = 0, g_ready = 0;
std::thread g_mixer;
bool g_mixerStop = false;
int g_holds = 0;

bool MixesAhead() { return kCanMixAhead && PlatformCurrentBackend() == PlatformBackend::Headless; }

void MixerLoop() {
    std::unique_lock lock(g_aheadMutex);
    for (;;) {
        g_aheadChanged.wait(lock, [] { return g_mixerStop || (g_holds == 0 && g_ready < kAhead); });
        if (g_mixerStop) return;
        const uint64_t generation = g_generation.load();
        Block& block = g_slots[(g_first + g_ready) % g_slots.size()];
        lock.unlock();
        block.rows.clear();
        MixBlock(block, generation);
        lock.lock();
        // A block that a discard came before or across is dropped.
        if (generation != g_generation.load()) continue;
        g_ready++;
        g_aheadChanged.notify_all();
    }
}

void StopMixer() {
    if (!g_mixer.joinable()) return;
    {
        std::lock_guard lock(g_aheadMutex);
        g_mixerStop = true;
    }
    g_aheadChanged.notify_all();
    g_mixer.join();
    g_mixerStop = false;
    // Dropped only now: a block being mixed when the stop came is kept too.
    g_ready = 0;
    std::lock_guard lock(g_moduleMutex);
    g_mixed = g_heard.load();
}

void StartMixer() {
    if (g_mixer.joinable()) return;
    // Before the program's globals go, the thread that uses them ends.
    static const bool registered = std::atexit(StopMixer) == 0;
    (void)registered;
    if (g_slots.empty()) {
        // Room for the rows of a block: a jump, and one per step of 63 frames.
        g_slots.resize(kAhead + 1);
        for (Block& slot : g_slots) slot.rows.reserve(2 + kAudioFramesPerTick / kMixStep);
    }
    g_mixer = std::thread(MixerLoop);
}

// Copies the next block out of its slot.
void TakeBlock(Block& block) {
    std::unique_lock lock(g_aheadMutex);
    g_aheadChanged.wait(lock, [] { return g_ready > 0; });
    block = g_slots[g_first];
    g_first = (g_first + 1) % g_slots.size();
    g_ready--;
    // The thread refills in batches, not once per tick.
    if (g_ready <= kAhead / 2) g_aheadChanged.notify_all();
}

// Discards the music mixed ahead and holds the mixing thread while it lives;
// the mixer's position is then what the ticks have heard.
class MixerHold {
public:
    MixerHold() : active_(g_mixer.joinable()) {
        if (!active_) return;
        {
            std::lock_guard lock(g_aheadMutex);
            g_holds++;
            g_generation++;
            g_ready = 0;
        }
        // Waits for a block being mixed.
        std::lock_guard lock(g_moduleMutex);
        g_mixed = g_heard.load();
    }
    ~MixerHold() {
        if (!active_) return;
        {
            std::lock_guard lock(g_aheadMutex);
            g_holds--;
        }
        g_aheadChanged.notify_all();
    }
    MixerHold(const MixerHold&) = delete;
    MixerHold& operator=(const MixerHold&) = delete;

private:
    bool active_;
};

// Once per tick of the frame clock.
void KitTick() {
    if (MixesInStep()) {
        Block block;
        if (MixesAhead()) {
            StartMixer();
            const auto start = std::chrono::steady_clock::now();
            TakeBlock(block);
            g_mixWaitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } else {
            MixBlock(block);
            g_mixWaitSeconds += block.seconds;
        }
        PublishRows(block.rows);
        g_heard += kAudioFramesPerTick;
        g_mixSeconds += block.seconds;
        if (g_mixObserver) g_mixObserver(block.samples.data(), kAudioFramesPerTick);
    }
    if (auto callback = g_timerCallback.load()) callback();
}

uint64_t FramesHeard() { return MixesInStep() ? g_heard.load() : PlatformAudioFramesHeard(); }

bool TryOpen(const std::string& output, std::string& error) {
    if (!PlatformAudioOpen(output, OutputFill, error)) return false;
    g_deviceName = output.empty() ? "default audio output" : output;
    return true;
}

// An XM header's speed (ticks per row) and tempo (BPM) outside what the
// format allows (FastTracker 2's 1..31 and 32..255): the player would take
// them, and a speed in the thousands holds the music, and the show waiting
// for it, for hours on one row. Empty when they fit, or for other formats.
std::string XmTimingFault(const uint8_t* data, size_t size) {
    static const char kSignature[] = "Extended Module: ";
    if (size < 80 || std::memcmp(data, kSignature, sizeof kSignature - 1) != 0) return {};
    const int speed = data[76] | data[77] << 8, tempo = data[78] | data[79] << 8;
    if (speed < 1 || speed > 31) return "speed " + std::to_string(speed) + " outside 1..31";
    if (tempo < 32 || tempo > 255) return "tempo " + std::to_string(tempo) + " outside 32..255";
    return {};
}

}  // namespace

void SoundError(const std::string& message) {
    std::printf("MIDAS Error: %s\n", message.c_str());
    PlatformExit(255);
}

int SoundDetect() {
    g_output.clear();
    PlatformSetFrameCallback(KitTick);
    std::string error;
    g_device = kSoundDeviceNone;
    if (PlatformCurrentBackend() == PlatformBackend::Window && TryOpen("", error)) {
        PlatformAudioClose();
        g_device = kSoundDeviceOutput;
    }
    return g_device;
}

int SoundSetupDialogue() {
    if (PlatformCurrentBackend() == PlatformBackend::Headless || !isatty(STDIN_FILENO)) return 1;
    const std::vector<std::string> outputs = PlatformAudioOutputs();
    std::printf("\nSound set-up\n\n");
    std::printf("  0  default audio output\n");
    for (size_t i = 0; i < outputs.size(); i++) std::printf("  %zu  %s\n", i + 1, outputs[i].c_str());
    std::printf("  %zu  no sound\n\n", outputs.size() + 1);
    const int preset = g_device == kSoundDeviceOutput ? 0 : int(outputs.size() + 1);
    for (;;) {
        std::printf("Choose 0..%zu (Enter: %d, q: leave): ", outputs.size() + 1, preset);
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin) || line[0] == 'q' || line[0] == 'Q' || line[0] == 27) {
            std::printf("\n");
            return 0;
        }
        int choice = preset;
        if (line[0] != '\n' && std::sscanf(line, "%d", &choice) != 1) continue;
        if (choice < 0 || choice > int(outputs.size()) + 1) continue;
        if (choice == int(outputs.size()) + 1) {
            g_device = kSoundDeviceNone;
        } else {
            g_device = kSoundDeviceOutput;
            g_output = choice == 0 ? std::string() : outputs[size_t(choice - 1)];
        }
        return 1;
    }
}

int SoundMeasureRefresh(bool& locked) {
    // The frame clock runs at exactly 70 frames per second.
    locked = true;
    return 70000;
}

void SoundInit() {
    g_deviceName = "no sound";
    if (g_device != kSoundDeviceOutput) return;
    std::string error;
    if (!TryOpen(g_output, error)) SoundError("Unable to open the sound output: " + error);
}

const char* SoundDeviceName() { return g_deviceName.c_str(); }
const char* SoundCardName() { return g_device == kSoundDeviceOutput ? "default audio output" : "no sound"; }
int SoundPort() { return 0; }
int SoundIrq() { return 0; }
int SoundDma() { return 0; }

void SoundLoadModule(const char* name) {
    // The kit reads the module through the show's own file access.
    uint8_t* data = static_cast<uint8_t*>(LoaderLoadOrDie(name));
    const size_t size = LoaderLastSize;
    const std::string timing = XmTimingFault(data, size);
    if (!timing.empty()) {
        MemFree(data);
        SoundError(std::string("Unable to load module '") + name + "': " + timing);
    }
    std::ostringstream log;
    std::unique_ptr<openmpt::module> module;
    try {
        module = std::make_unique<openmpt::module>(data, size, log);
        module->set_repeat_count(0);
        // No dither: the player's default seeds its noise at random, and the
        // same show must mix the same sound on every run.
        module->ctl_set_integer("dither", 0);
        try {
            module->ctl_set_boolean("seek.sync_samples", true);
        } catch (const openmpt::exception&) {
            // Older players always synchronise samples on a jump.
        }
    } catch (const std::bad_alloc&) {
        MemFree(data);
        SoundError(std::string("Unable to load module '") + name + "': out of memory");
    } catch (const std::exception& e) {
        // The player's own errors, and whatever else the library may throw.
        MemFree(data);
        SoundError(std::string("Unable to load module '") + name + "': " + e.what());
    }
    MemFree(data);
    MixerHold hold;
    std::lock_guard lock(g_moduleMutex);
    g_module = std::move(module);
    g_playing = false;
}

void SoundPlayModule() {
    MixerHold hold;
    std::lock_guard lock(g_moduleMutex);
    if (!g_module) return;
    g_playing = true;
    g_ended = false;
    g_seekOrder = -1;
    g_lastOrder = uint32_t(g_module->get_current_order());
    g_lastRow = uint32_t(g_module->get_current_row());
    std::lock_guard markerLock(g_markerMutex);
    g_markers.clear();
    g_markers.push_back({g_mixed.load(), g_lastOrder, uint32_t(g_module->get_current_pattern()), g_lastRow, false});
}

void SoundStopModule() {
    MixerHold hold;
    std::lock_guard lock(g_moduleMutex);
    g_playing = false;
    std::lock_guard markerLock(g_markerMutex);
    g_markers.clear();
}

void SoundFreeModule() {
    MixerHold hold;
    std::lock_guard lock(g_moduleMutex);
    g_playing = false;
    g_module.reset();
}

void SoundSyncTimer(int, void (*callback)()) { g_timerCallback = callback; }
void SoundStopTimerSync() { g_timerCallback = nullptr; }

SoundPlayInfo SoundGetPlayInfo() {
    const uint64_t heard = FramesHeard();
    std::lock_guard lock(g_markerMutex);
    if (g_markers.empty()) return {0, 0, 0, false};
    // The last marker at or before what is heard; older ones are no longer needed.
    size_t current = 0;
    while (current + 1 < g_markers.size() && g_markers[current + 1].frame <= heard) current++;
    g_markers.erase(g_markers.begin(), g_markers.begin() + ptrdiff_t(current));
    const Marker& marker = g_markers.front();
    return {marker.order, marker.pattern, marker.row, marker.ended};
}

void SoundSetPosition(uint32_t order) {
    if (PlatformCurrentBackend() == PlatformBackend::Headless) {
        // In step with the virtual clock the jump is heard at once. It is
        // posted only while the mixer is held: a block mixed ahead would take
        // it, and the jump's row would be dropped with the block.
        MixerHold hold;
        std::lock_guard lock(g_moduleMutex);
        g_seekOrder = int64_t(order);
        std::vector<Marker> rows;
        ApplySeek(rows);
        PublishRows(rows);
        return;
    }
    g_seekOrder = int64_t(order);
    // Wait until the mixer has jumped and the jump is heard (a second at most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while ((g_seekOrder.load() >= 0 || FramesHeard() < g_seekFrame.load()) &&
           std::chrono::steady_clock::now() < deadline) {
#ifdef __EMSCRIPTEN__
        // The page has one thread: the mixer runs only while the browser has it.
        emscripten_sleep(1);
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
    }
}

void SoundClose() {
    g_timerCallback = nullptr;
    StopMixer();
    PlatformAudioClose();
    SoundFreeModule();
}

void SoundSetMixObserver(void (*observer)(const int16_t*, int)) { g_mixObserver = observer; }

double SoundMixSeconds() { return g_mixSeconds; }
double SoundMixWaitSeconds() { return g_mixWaitSeconds; }
