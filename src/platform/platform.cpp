// Video memory, modes, the frame clock, key and mouse state, and the exit path
// shared by both backends. The SDL window lives in window.cpp.
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/window.h"

namespace {

// ---- the VGA's default colour table ------------------------------------------

// The 16 colours of the text palette, 16 greys, then nine blocks of 24 hues
// (three intensities times three saturations) and eight black entries.
constexpr std::array<uint8_t, 768> MakeDefaultColours() {
    std::array<uint8_t, 768> table{};
    constexpr uint8_t text[16][3] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
                                     {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
                                     {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
                                     {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
    constexpr uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                   0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    // Five component levels per block, from the block's lowest to its highest.
    constexpr uint8_t levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // The hue wheel in level indices: blue, magenta, red, yellow, green, cyan.
    constexpr uint8_t hues[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                     {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                     {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                     {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    for (int i = 0; i < 16; i++)
        for (int k = 0; k < 3; k++) table[3 * i + k] = text[i][k];
    for (int i = 0; i < 16; i++)
        for (int k = 0; k < 3; k++) table[3 * (16 + i) + k] = greys[i];
    for (int block = 0; block < 9; block++)
        for (int h = 0; h < 24; h++)
            for (int k = 0; k < 3; k++) table[3 * (32 + 24 * block + h) + k] = levels[block][hues[h][k]];
    return table;
}
constexpr std::array<uint8_t, 768> kDefaultColours = MakeDefaultColours();

// ---- state ------------------------------------------------------------------

alignas(64) uint8_t g_video[kVideoMemoryBytes];
uint8_t g_colours[768];
int g_mode = 3;
std::string g_windowTitle = "halcyone";

PlatformBackend g_backend = PlatformBackend::Window;
bool g_initialised = false;

std::atomic<uint32_t> g_ticks{0};
std::atomic<void (*)()> g_frameCallback{nullptr};
std::atomic<void (*)(uint8_t)> g_keyHandler{nullptr};
std::atomic<bool> g_pendingEscape{false};

// Frame and poll points remember the tick they last saw (show thread only).
uint32_t g_framePointTick = UINT32_MAX;
uint32_t g_pollTick = UINT32_MAX;
int g_pollsThisTick = 0;
uint32_t g_publishedTick = UINT32_MAX;

FrameObserver g_observer;

std::atomic<bool> g_mousePresent{false};
std::atomic<int> g_mouseX{160}, g_mouseY{100};

// Real-time clock thread.
std::thread g_clockThread;
std::atomic<bool> g_clockRunning{false};

std::vector<std::function<void(int)>> g_exitHooks;
int g_exitCode = 0;
std::once_flag g_shutdownOnce;

void Tick() {
    if (auto callback = g_frameCallback.load()) callback();
    g_ticks.fetch_add(1);
    g_ticks.notify_all();
}

#ifndef __EMSCRIPTEN__
// Ticks 70 times a second by a steady timer, or, while sound plays, once per
// 630 frames of sound heard.
void ClockThread() {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    uint64_t timerTicks = 0, soundTicks = 0;
    bool followingSound = false;
    while (g_clockRunning.load()) {
        uint64_t heard = 0;
        if (AudioFramesHeard(heard)) {
            if (!followingSound) soundTicks = heard / kAudioFramesPerTick;
            followingSound = true;
            while (heard >= (soundTicks + 1) * kAudioFramesPerTick) {
                soundTicks++;
                Tick();
            }
            const uint64_t missing = (soundTicks + 1) * kAudioFramesPerTick - heard;
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::max<uint64_t>(500, missing * 1000000 / kAudioRate)));
        } else {
            if (followingSound) {
                start = Clock::now();
                timerTicks = 0;
                followingSound = false;
            }
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(++timerTicks * 1000000000ull / 70));
            Tick();
        }
    }
}
#endif

void Publish() {
    if (g_backend == PlatformBackend::Window && WindowIsOpen()) WindowPublish(g_video, g_colours, g_mode != 0x13);
    g_publishedTick = g_ticks.load();
}

// Virtual time: one tick passes, and the observer sees the display.
void AdvanceVirtual() {
    Tick();
    if (g_observer) g_observer(g_ticks.load(), g_video, g_colours);
}

// Real time: the display shows the present picture until the next tick.
void SleepUntilNextTick() {
    const uint32_t seen = g_ticks.load();
    Publish();
#ifdef __EMSCRIPTEN__
    WindowWaitTick(Tick);
#endif
    g_ticks.wait(seen);
}

void Shutdown() {
    std::call_once(g_shutdownOnce, [] {
        for (auto it = g_exitHooks.rbegin(); it != g_exitHooks.rend(); ++it) (*it)(g_exitCode);
        g_exitHooks.clear();
        g_clockRunning = false;
        if (g_clockThread.joinable()) g_clockThread.join();
        PlatformAudioClose();
        WindowClose();
        std::fflush(stdout);
    });
}

void EnsureInit() {
    if (g_initialised) return;
    const char* headless = std::getenv("HALCYONE_HEADLESS");
    PlatformInit(headless && *headless && std::strcmp(headless, "0") != 0 ? PlatformBackend::Headless
                                                                          : PlatformBackend::Window);
}

}  // namespace

void PlatformInit(PlatformBackend backend) {
    if (g_initialised) return;
    g_initialised = true;
    g_backend = backend;
    std::memcpy(g_colours, kDefaultColours.data(), sizeof g_colours);
    std::atexit(Shutdown);
    if (backend == PlatformBackend::Window) {
        g_mousePresent = true;
#ifndef __EMSCRIPTEN__
        g_clockRunning = true;
        g_clockThread = std::thread(ClockThread);
#endif
    }
}

PlatformBackend PlatformCurrentBackend() {
    EnsureInit();
    return g_backend;
}

void PlatformExit(int code) {
    g_exitCode = code;
    Shutdown();
    std::exit(code);
}

void PlatformAddExitHook(std::function<void(int)> hook) { g_exitHooks.push_back(std::move(hook)); }

uint8_t* PlatformVideoMemory() { return g_video; }
uint8_t* PlatformColourTable() { return g_colours; }
std::span<const uint8_t, 768> PlatformDefaultColours() { return kDefaultColours; }
int PlatformCurrentMode() { return g_mode; }
void PlatformSetWindowTitle(const char* title) { g_windowTitle = title; }

// Losing the display ends the show, from the show's own thread: at its next
// frame, or at once when it is the thread that finds the connection gone
// (waking the window). The window's thread is stopped inside Xlib holding the
// display's lock, so the libraries' own exit code (the GL library closes its
// displays) must not run: after the shutdown the process ends at once.
[[noreturn]] static void EndDisplayLost() {
    g_exitCode = kExitDisplayLost;
    Shutdown();
    std::_Exit(kExitDisplayLost);
}

static void EndIfDisplayLost() {
    if (g_backend == PlatformBackend::Window && WindowDisplayLost()) EndDisplayLost();
}

void PlatformSetMode(int mode) {
    EnsureInit();
    std::fflush(stdout);
    g_mode = mode;
    if (mode == 0x13) {
        std::memset(g_video, 0, sizeof g_video);
        std::memcpy(g_colours, kDefaultColours.data(), sizeof g_colours);
        if (g_backend == PlatformBackend::Window && !WindowIsOpen()) {
            std::string error;
            WindowSetDisplayLostEnd(EndDisplayLost);
            if (!WindowOpen(g_windowTitle, error)) {
                std::printf("halcyone: cannot open a window: %s\n", error.c_str());
                PlatformExit(1);
            }
        }
    }
    Publish();
}

void PlatformSetFrameCallback(void (*callback)()) { g_frameCallback = callback; }
uint32_t PlatformTicks() { return g_ticks.load(); }

void PlatformWaitTick() {
    EnsureInit();
    EndIfDisplayLost();
    if (g_backend == PlatformBackend::Headless)
        AdvanceVirtual();
    else
        SleepUntilNextTick();
}

void PlatformFramePoint() {
    EnsureInit();
    EndIfDisplayLost();
    if (g_ticks.load() == g_framePointTick)
        PlatformWaitTick();
    else if (g_backend == PlatformBackend::Window && g_publishedTick != g_ticks.load())
        Publish();
    g_framePointTick = g_ticks.load();
}

void PlatformPollPoint() {
    EnsureInit();
    const uint32_t now = g_ticks.load();
    if (now != g_pollTick) {
        g_pollTick = now;
        g_pollsThisTick = 1;
        return;
    }
    if (++g_pollsThisTick >= 2) {
        PlatformWaitTick();
        g_pollTick = g_ticks.load();
        g_pollsThisTick = 0;
    }
}

void PlatformSetFrameObserver(FrameObserver observer) { g_observer = std::move(observer); }

void PlatformSetKeyHandler(void (*handler)(uint8_t)) {
    g_keyHandler = handler;
    // A window closed before the show listened to the keyboard still aborts it.
    if (handler && g_pendingEscape.exchange(false)) {
        handler(ScanCode::Escape);
        handler(ScanCode::Escape | ScanCode::Release);
    }
}

void PlatformDeliverKey(uint8_t scanCode) {
    if (auto handler = g_keyHandler.load())
        handler(scanCode);
    else if (scanCode == ScanCode::Escape)
        g_pendingEscape = true;
}

bool PlatformMousePresent() { return g_mousePresent.load(); }
void PlatformSetMousePresent(bool present) { g_mousePresent = present; }

void PlatformMousePosition(int& x, int& y) {
    x = g_mouseX.load();
    y = g_mouseY.load();
}

void PlatformSetMousePosition(int x, int y) {
    g_mouseX = x;
    g_mouseY = y;
}
