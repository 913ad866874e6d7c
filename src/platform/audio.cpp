// Sound output through SDL2 audio. The stream's callback asks the sound kit
// for frames; the count of frames handed over and the moment of each callback
// give an estimate of what the listener hears now, which the clock follows.
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<SDL_AudioDeviceID> g_device{0};
AudioFill g_fill = nullptr;
int g_bufferFrames = 0;

std::mutex g_mutex;
uint64_t g_framesGiven = 0;        // frames handed to the output before the last callback
Clock::time_point g_callbackTime;  // when the last callback ran
uint64_t g_heardFloor = 0;         // the estimate never runs backwards
bool g_started = false;

void Callback(void*, Uint8* stream, int bytes) {
    const int frames = bytes / 4;
    g_fill(reinterpret_cast<int16_t*>(stream), frames);
    std::lock_guard lock(g_mutex);
    g_callbackTime = Clock::now();
    g_framesGiven += uint64_t(frames);
    g_started = true;
}

bool AudioSubsystem(std::string& error) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    error = SDL_GetError();
    return false;
}

}  // namespace

bool AudioFramesHeard(uint64_t& frames) {
    if (!g_device) return false;
    std::lock_guard lock(g_mutex);
    if (!g_started) {
        frames = 0;
        return true;
    }
    // The frames given at the last callback start to sound once the buffer
    // before them has played: one buffer behind, advancing in real time.
    const double since = std::chrono::duration<double>(Clock::now() - g_callbackTime).count();
    const uint64_t base = g_framesGiven >= uint64_t(2 * g_bufferFrames) ? g_framesGiven - 2 * g_bufferFrames : 0;
    const uint64_t estimate = std::min<uint64_t>(base + uint64_t(since * kAudioRate),
                                                 g_framesGiven - std::min<uint64_t>(g_framesGiven, g_bufferFrames));
    g_heardFloor = std::max(g_heardFloor, estimate);
    frames = g_heardFloor;
    return true;
}

std::vector<std::string> PlatformAudioOutputs() {
    std::vector<std::string> names;
    std::string error;
    if (PlatformCurrentBackend() == PlatformBackend::Headless || !AudioSubsystem(error)) return names;
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; i++)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    return names;
}

bool PlatformAudioOpen(const std::string& output, AudioFill fill, std::string& error) {
    if (PlatformCurrentBackend() == PlatformBackend::Headless) {
        error = "no sound output in headless mode";
        return false;
    }
    if (g_device) PlatformAudioClose();
    if (!AudioSubsystem(error)) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    g_fill = fill;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(output.empty() ? nullptr : output.c_str(), 0, &want, &have, 0);
    if (!device) {
        error = SDL_GetError();
        return false;
    }
    {
        std::lock_guard lock(g_mutex);
        g_bufferFrames = have.samples;
        g_framesGiven = 0;
        g_heardFloor = 0;
        g_started = false;
    }
    g_device = device;
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void PlatformAudioClose() {
    if (!g_device) return;
    SDL_CloseAudioDevice(g_device.exchange(0));
}

bool PlatformAudioIsOpen() { return g_device != 0; }

uint64_t PlatformAudioFramesHeard() {
    uint64_t frames = 0;
    AudioFramesHeard(frames);
    return frames;
}
