// Sound output through WebAudio. The mixer runs on the page's thread: a pump
// mixes ahead into the ring buffer of an AudioWorklet (the page's "halcyone"
// processor), which plays it on the browser's audio thread and reports what
// it has played. The frames heard are those the worklet played, moved on by
// the audio context's own clock to what the speaker gives now; the frame
// clock follows them.
//
// The output is in one of three states:
// - silent: the context has never run (the browser waits for a click, or
//   the page has no worklet): the music is mixed in step with the page's
//   timer and dropped, so that picture and music stay together;
// - playing: the context runs, the worklet is fed;
// - held: the context ran and was suspended (a phone call, the system took
//   the sound): what is heard stands still, and so does the clock.
#include <emscripten.h>

#include <algorithm>

#include "platform/audio.h"
#include "platform/platform.h"

namespace {

AudioFill g_fill = nullptr;
bool g_open = false;
// Frames taken from the mixer since the output opened, and how many of them
// went by in silence before the worklet played its first.
uint64_t g_mixed = 0, g_silentFrames = 0;
bool g_played = false;
// The silent state's timer: the moment it began and the frames mixed then.
double g_silentStart = -1;
uint64_t g_silentBase = 0;

constexpr int kChunkFrames = 630;
// The worklet is kept this far ahead of what it plays (about 0.15 s), so that
// the page may be busy for that long without a gap in the sound.
constexpr int kAheadFrames = 6615;
// In silence no more than this is mixed at once; after a longer stop of the
// page (a hidden tab) the clock goes on from where it was.
constexpr int kSilentCatchUp = 4410;
int16_t g_buffer[kChunkFrames * 2];

enum State { kSilent = 0, kPlaying = 1, kHeld = 2 };

// Makes the worklet node on the page's audio context; 0 without a context or
// without a worklet. The node's reports of what it played go to Module.audio.
// clang-format off
EM_JS(int, PageAudioStart, (), {
    const context = Module.audioContext;
    if (!context || !Module.audioWorkletReady || context.state === 'closed') return 0;
    const node = new AudioWorkletNode(context, 'halcyone', {numberOfInputs: 0, outputChannelCount: [2]});
    const audio = {node: node, given: 0, played: 0, playedAt: 0, heard: 0};
    node.port.onmessage = event => {
        audio.played = event.data.played;
        audio.playedAt = event.data.time;
        if (Module.audio === audio) _WebAudioPump();
    };
    node.connect(Module.audioOutput || context.destination);
    if (context.state !== 'running') context.resume().catch(() => {});
    Module.audio = audio;
    return 1;
});
// clang-format on

// clang-format off
EM_JS(void, PageAudioStop, (), {
    const audio = Module.audio;
    if (!audio) return;
    audio.node.port.onmessage = null;
    audio.node.port.postMessage({stop: true});
    audio.node.disconnect();
    Module.audio = null;
});
// clang-format on

// clang-format off
EM_JS(int, PageAudioState, (), {
    const audio = Module.audio, context = Module.audioContext;
    if (!audio || !context) return 0;
    if (context.state === 'running') return 1;
    return audio.played > 0 ? 2 : 0;
});
// clang-format on

// Frames the worklet should be given now to stay ahead.
// clang-format off
EM_JS(int, PageAudioWanted, (int ahead), {
    const audio = Module.audio;
    return audio ? Math.max(0, ahead - (audio.given - audio.played)) : 0;
});
// clang-format on

// Hands count frames (16-bit, interleaved) to the worklet.
// clang-format off
EM_JS(void, PageAudioGive, (const int16_t* frames, int count), {
    const audio = Module.audio;
    const samples = new Float32Array(2 * count);
    const source = HEAP16.subarray(frames >> 1, (frames >> 1) + 2 * count);
    for (let i = 0; i < 2 * count; i++) samples[i] = source[i] / 32768;
    audio.node.port.postMessage({samples: samples}, [samples.buffer]);
    audio.given += count;
});
// clang-format on

// Frames of the worklet heard now: the last it reported played, moved on by
// the context's time since, as far as the speaker has got (the browser's
// output stamp, or else the context's time less the output's latency), never
// past what it was given and never back. Held while the context does not run.
// clang-format off
EM_JS(double, PageAudioHeard, (), {
    const audio = Module.audio, context = Module.audioContext;
    if (!audio) return 0;
    if (context.state === 'running' && audio.played > 0) {
        let time = context.currentTime - (context.outputLatency || context.baseLatency || 0);
        const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
        if (stamp && stamp.contextTime > 0)
            time = Math.min(context.currentTime, stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000);
        const heard = Math.floor(audio.played + (time - audio.playedAt) * 44100);
        audio.heard = Math.max(audio.heard, Math.min(heard, audio.given));
    }
    return audio.heard;
});
// clang-format on

void MixInto(int count, bool give) {
    while (count > 0) {
        const int step = std::min(count, kChunkFrames);
        g_fill(g_buffer, step);
        if (give) PageAudioGive(g_buffer, step);
        g_mixed += uint64_t(step);
        count -= step;
    }
}

}  // namespace

// Mixes what the output needs now: called by the page's timer, on every report
// of the worklet and whenever the show waits for a tick.
extern "C" EMSCRIPTEN_KEEPALIVE void WebAudioPump() {
    if (!g_open || !g_fill) return;
    const int state = PageAudioState();
    if (state == kSilent) {
        const double now = emscripten_get_now();
        if (g_silentStart < 0) {
            g_silentStart = now;
            g_silentBase = g_mixed;
        }
        const uint64_t due = g_silentBase + uint64_t((now - g_silentStart) * kAudioRate / 1000);
        if (due <= g_mixed) return;
        if (due - g_mixed > uint64_t(kSilentCatchUp)) {
            g_silentStart = now;
            g_silentBase = g_mixed;
            return;
        }
        MixInto(int(due - g_mixed), false);
        return;
    }
    g_silentStart = -1;
    if (state == kHeld) return;
    if (!g_played) {
        g_played = true;
        g_silentFrames = g_mixed;
    }
    MixInto(PageAudioWanted(kAheadFrames), true);
}

bool AudioFramesHeard(uint64_t& frames) {
    if (!g_open) return false;
    frames = g_played ? g_silentFrames + uint64_t(PageAudioHeard()) : g_mixed;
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
    if (!PageAudioStart()) {
        error = "the page has no audio context";
        return false;
    }
    g_fill = fill;
    g_mixed = g_silentFrames = 0;
    g_played = false;
    g_silentStart = -1;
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
