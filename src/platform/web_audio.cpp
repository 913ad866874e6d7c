// Sound output through WebAudio: a script processor asks the sound kit for
// frames whenever the browser needs them. The audio context's own clock, less
// the output's latency, tells which frame is heard now; the frame clock follows it.
#include <emscripten.h>

#include "platform/audio.h"
#include "platform/platform.h"

namespace {

AudioFill g_fill = nullptr;
bool g_open = false;
constexpr int kBufferFrames = 2048;
int16_t g_buffer[kBufferFrames * 2];

// Starts the stream on the page's audio context (made at the user's first
// click or key, as browsers allow sound only after one); 0 without one.
EM_JS(int, PageAudioStart, (int16_t* buffer, int frames), {
    const context = Module.audioContext;
    if (!context) return 0;
    const node = context.createScriptProcessor(frames, 0, 2);
    const audio = {node: node, given: 0, start: -1, heard: 0};
    node.onaudioprocess = function(event) {
        if (audio.start < 0) audio.start = event.playbackTime;
        _WebAudioFill(frames);
        const samples = HEAP16.subarray(buffer >> 1, (buffer >> 1) + 2 * frames);
        const left = event.outputBuffer.getChannelData(0), right = event.outputBuffer.getChannelData(1);
        for (let i = 0; i < frames; i++) {
            left[i] = samples[2 * i] / 32768;
            right[i] = samples[2 * i + 1] / 32768;
        }
        audio.given += frames;
    };
    node.connect(context.destination);
    if (context.state !== 'running') context.resume();
    Module.audio = audio;
    return 1;
});

EM_JS(void, PageAudioStop, (), {
    if (!Module.audio) return;
    Module.audio.node.disconnect();
    Module.audio.node.onaudioprocess = null;
    Module.audio = null;
});

// Frames heard so far: the time at the speaker since the first buffer began
// to play, never past what was handed over; -1 while
// the browser holds the context (the clock then runs by the timer).
EM_JS(double, PageAudioHeard, (), {
    const audio = Module.audio, context = Module.audioContext;
    if (!audio || context.state !== 'running') return -1;
    if (audio.start < 0) return 0;
    // The moment of the context's time now at the speaker: the browser's
    // output stamp moved on by the time passed since, or else the context's
    // time less the output's latency.
    let time = context.currentTime - (context.outputLatency || context.baseLatency || 0);
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (stamp && stamp.contextTime > 0)
        time = Math.min(context.currentTime, stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000);
    const heard = Math.floor((time - audio.start) * 44100);
    audio.heard = Math.max(audio.heard, Math.min(heard, audio.given));
    Module.framesHeard = audio.heard;
    return audio.heard;
});

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void WebAudioFill(int frames) {
    if (g_fill) g_fill(g_buffer, frames);
}

bool AudioFramesHeard(uint64_t& frames) {
    if (!g_open) return false;
    const double heard = PageAudioHeard();
    if (heard < 0) return false;
    frames = uint64_t(heard);
    return true;
}

std::vector<std::string> PlatformAudioOutputs() {
    if (PlatformCurrentBackend() == PlatformBackend::Headless) return {};
    return {"browser"};
}

bool PlatformAudioOpen(const std::string&, AudioFill fill, std::string& error) {
    if (PlatformCurrentBackend() == PlatformBackend::Headless) {
        error = "no sound output in headless mode";
        return false;
    }
    PlatformAudioClose();
    g_fill = fill;
    if (!PageAudioStart(g_buffer, kBufferFrames)) {
        error = "the page has no audio context";
        return false;
    }
    g_open = true;
    return true;
}

void PlatformAudioClose() {
    if (!g_open) return;
    PageAudioStop();
    g_open = false;
}

bool PlatformAudioIsOpen() { return g_open; }

uint64_t PlatformAudioFramesHeard() {
    uint64_t frames = 0;
    AudioFramesHeard(frames);
    return frames;
}
