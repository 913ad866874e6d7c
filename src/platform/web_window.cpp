// The browser's window: the page's canvas shows the 320 x 200 picture through
// the colour table (the page scales it, with pixelated sampling, to 4:3). The
// show publishes into one buffer; the page presents the newest picture once
// per display frame (requestAnimationFrame). The page hands key events over
// as PC scan codes, and the frame clock is advanced here while the show
// waits, handing control to the browser so that the page is drawn, keys
// arrive and the sound plays.
#include "platform/window.h"

#include <emscripten.h>

#include <cstring>

#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/present.h"

namespace {

bool g_open = false;
void (*g_publishObserver)(uint32_t, const uint8_t*, const uint8_t*) = nullptr;
// The picture in the canvas's byte order (red, green, blue, alpha).
uint32_t g_pixels[kScreenBytes];

// The clock: ticks by the page's timer, or, while the sound output is open,
// once per 630 frames heard.
double g_timerStart = 0;
uint64_t g_timerTicks = 0, g_soundTicks = 0;
bool g_followingSound = false;

// Starts presenting: at every display frame the page draws the newest picture
// published, if a new one came. Module.framesDrawn counts the pictures drawn.
// clang-format off
EM_JS(void, PagePresentStart, (const uint32_t* pixels), {
    const screen = {dirty: false, text: true, image: null, memory: null};
    Module.screen = screen;
    Module.framesDrawn = 0;
    const present = () => {
        if (Module.screen !== screen) return;
        requestAnimationFrame(present);
        if (!screen.dirty || !Module.canvas) return;
        screen.dirty = false;
        const context = Module.canvas.getContext('2d');
        if (Module.onTextMode && screen.text !== screen.shownText) Module.onTextMode(screen.text);
        screen.shownText = screen.text;
        Module.framesDrawn++;
        if (screen.text) {
            context.fillStyle = '#000';
            context.fillRect(0, 0, 320, 200);
            return;
        }
        // The image is a view of the program's memory, made anew only when the memory grew.
        if (screen.memory !== HEAPU8.buffer) {
            screen.memory = HEAPU8.buffer;
            screen.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, 320 * 200 * 4), 320, 200);
        }
        context.putImageData(screen.image, 0, 0);
    };
    requestAnimationFrame(present);
});
// clang-format on

// clang-format off
EM_JS(void, PagePublished, (int text), {
    const screen = Module.screen;
    if (!screen) return;
    screen.dirty = true;
    screen.text = !!text;
});
// clang-format on

// clang-format off
EM_JS(void, PagePresentStop, (), { Module.screen = null; });
// clang-format on

}  // namespace

bool WindowOpen(const std::string&, std::string&) {
    g_open = true;
    g_timerStart = emscripten_get_now();
    PagePresentStart(g_pixels);
    return true;
}

bool WindowIsOpen() { return g_open; }

void WindowPublish(const uint8_t* video, const uint8_t* colours, bool text) {
    if (!text) {
        uint32_t rgb[256];
        ExpandColourTable(colours, rgb);
        // 0xFFRRGGBB to the bytes red, green, blue, alpha of a little-endian word.
        for (uint32_t& c : rgb) c = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        for (int i = 0; i < kScreenBytes; i++) g_pixels[i] = rgb[video[i]];
        if (g_publishObserver) g_publishObserver(PlatformTicks(), video, colours);
    }
    PagePublished(text);
}

void WebSetPublishObserver(void (*observer)(uint32_t, const uint8_t*, const uint8_t*)) { g_publishObserver = observer; }

void WindowClose() {
    g_open = false;
    PagePresentStop();
}

// The page stays as long as the show runs.
bool WindowDisplayLost() { return false; }
void WindowSetDisplayLostEnd(void (*)()) {}

void WindowWaitTick(void (*tick)()) {
    for (;;) {
        double wait = 0;
        uint64_t heard = 0;
        WebAudioPump();
        if (AudioFramesHeard(heard)) {
            if (!g_followingSound) g_soundTicks = heard / kAudioFramesPerTick;
            g_followingSound = true;
            if (heard >= (g_soundTicks + 1) * kAudioFramesPerTick) {
                while (heard >= (g_soundTicks + 1) * kAudioFramesPerTick) {
                    g_soundTicks++;
                    tick();
                }
                return;
            }
            wait = double((g_soundTicks + 1) * kAudioFramesPerTick - heard) * 1000.0 / kAudioRate;
        } else {
            const double now = emscripten_get_now();
            if (g_followingSound || g_timerStart == 0) {
                g_timerStart = now;
                g_timerTicks = 0;
                g_followingSound = false;
            }
            const double next = g_timerStart + double(g_timerTicks + 1) * 1000.0 / 70;
            if (now >= next) {
                g_timerTicks++;
                tick();
                return;
            }
            wait = next - now;
        }
        // The browser's turn: it draws the page, delivers keys and runs the sound.
        emscripten_sleep(unsigned(wait > 1 ? wait : 1));
    }
}

// ---- called by the page --------------------------------------------------------

extern "C" EMSCRIPTEN_KEEPALIVE void WebKey(int scanCode) { PlatformDeliverKey(uint8_t(scanCode)); }
// The clock's ticks and the frames of sound heard (the page's test watches both).
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t WebTicks() { return PlatformTicks(); }
extern "C" EMSCRIPTEN_KEEPALIVE double WebFramesHeard() { return double(PlatformAudioFramesHeard()); }
