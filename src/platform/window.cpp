// The SDL2 window: one thread owns SDL's video side (window, renderer, events)
// so that presenting never holds up the show. The show hands it pictures
// through WindowPublish; key events go back as PC scan codes.
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/present.h"
#include "platform/screenshot.h"

namespace {

struct Snapshot {
    uint8_t video[kScreenBytes];
    uint8_t colours[768];
    bool text = true;
    uint64_t sequence = 0;
};

std::mutex g_snapshotMutex;
Snapshot g_snapshot;
std::thread g_thread;
std::atomic<bool> g_open{false};
std::atomic<bool> g_quit{false};
std::atomic<bool> g_wakePending{false};
Uint32 g_wakeEvent = 0;
std::atomic<bool> g_displayLost{false};

void (*g_endDisplayLost)() = nullptr;

// Xlib calls this on the thread that found the connection to the display
// gone, and would end the process from there if it returned: the exit path
// would then join the window's thread from itself. Instead the first thread
// to get here says so in one line. The window's thread stops for good (the
// show's thread sees WindowDisplayLost at its next frame and ends the
// program); any other thread (the show's, waking the window) ends it now.
int DisplayLost(Display*) {
    if (!g_displayLost.exchange(true)) {
        std::printf("halcyone: the connection to the display was lost\n");
        std::fflush(stdout);
    }
    if (std::this_thread::get_id() != g_thread.get_id() && g_endDisplayLost) g_endDisplayLost();
    for (;;) pause();
}

// PC scan codes (set 1) of SDL's key positions; 0 where the PC had none.
// Keys that the PC sent with an 0xE0 prefix deliver their code without it.
uint8_t ScanCodeOf(SDL_Scancode key) {
    if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) return uint8_t(0x02 + (key - SDL_SCANCODE_1));
    if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) return uint8_t(0x3B + (key - SDL_SCANCODE_F1));
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) return letters[key - SDL_SCANCODE_A];
    // clang-format off
    switch (key) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_0: return 0x0B;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return 0x1D;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSHASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return 0x38;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_KP_7: case SDL_SCANCODE_HOME: return 0x47;
        case SDL_SCANCODE_KP_8: case SDL_SCANCODE_UP: return 0x48;
        case SDL_SCANCODE_KP_9: case SDL_SCANCODE_PAGEUP: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_4: case SDL_SCANCODE_LEFT: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_KP_6: case SDL_SCANCODE_RIGHT: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_KP_1: case SDL_SCANCODE_END: return 0x4F;
        case SDL_SCANCODE_KP_2: case SDL_SCANCODE_DOWN: return 0x50;
        case SDL_SCANCODE_KP_3: case SDL_SCANCODE_PAGEDOWN: return 0x51;
        case SDL_SCANCODE_KP_0: case SDL_SCANCODE_INSERT: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: case SDL_SCANCODE_DELETE: return 0x53;
        case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        default: return 0;
    }
    // clang-format on
}

// True when the renderer is OpenGL on a software rasteriser (Mesa's llvmpipe,
// softpipe or swrast: a virtual machine, a remote or virtual X display).
bool RasterisesInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(name, software)) return true;
    return false;
}

struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    PresentRect rect{0, 0, 0, 0};
    Snapshot frame;
    uint32_t rgb[256];

    // The picture as it stands, scaled into the largest 4:3 rectangle of the
    // window. Only the 320 x 200 picture is uploaded; the renderer stretches
    // it with nearest-neighbour sampling at pixel centres, the rule of
    // ScaleFrame, so the window shows exactly the headless frame at its size.
    void Draw() {
        int width = 0, height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        rect = AspectRect(width, height);
        if (!texture) {
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                        kScreenHeight);
            if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        if (!texture || frame.text) {
            SDL_RenderClear(renderer);
        } else {
            // Only the bars beside or above and below the picture: clearing
            // the whole window each frame would cost as much as the picture.
            const SDL_Rect bars[4] = {{0, 0, rect.x, height},
                                      {rect.x + rect.width, 0, width - rect.x - rect.width, height},
                                      {0, 0, width, rect.y},
                                      {0, rect.y + rect.height, width, height - rect.y - rect.height}};
            for (const SDL_Rect& bar : bars)
                if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer, &bar);
        }
        if (texture && !frame.text) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
                ExpandColourTable(frame.colours, rgb);
                ScaleFrame(frame.video, rgb, static_cast<uint32_t*>(pixels), kScreenWidth, kScreenHeight, pitch / 4);
                SDL_UnlockTexture(texture);
                const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
                SDL_RenderCopy(renderer, texture, nullptr, &destination);
            }
        }
        SDL_RenderPresent(renderer);
    }

    // Window coordinates to screen pixels, for the mouse driver.
    void MoveMouse(int windowX, int windowY) {
        int windowWidth = 1, windowHeight = 1, outputWidth = 1, outputHeight = 1;
        SDL_GetWindowSize(window, &windowWidth, &windowHeight);
        SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
        const int x = windowX * outputWidth / windowWidth - rect.x;
        const int y = windowY * outputHeight / windowHeight - rect.y;
        if (rect.width <= 0 || rect.height <= 0) return;
        PlatformSetMousePosition(std::clamp(x * 320 / rect.width, 0, 319), std::clamp(y * 200 / rect.height, 0, 199));
    }

    // F12: the picture on screen to the current folder; the show never sees
    // the key, so it cannot end a pause or reach a recording.
    void Screenshot() {
        const std::string name = NextScreenshotName(".");
        std::string error = name.empty() ? "every name from halcyone-0001.png to halcyone-9999.png is taken" : "";
        if (error.empty() &&
            WriteScreenshot(".", name, frame.video, frame.colours, frame.text, rect.width, rect.height, error)) {
            std::printf("%s (4:3 copy %s)\n", name.c_str(), ScreenshotCopyName(name).c_str());
        } else {
            std::printf("halcyone: no screenshot: %s\n", error.c_str());
        }
        std::fflush(stdout);
    }

    void HandleKey(const SDL_KeyboardEvent& key) {
        if (key.keysym.scancode == SDL_SCANCODE_F12) {
            if (key.type == SDL_KEYDOWN && !key.repeat) Screenshot();
            return;
        }
        if (key.type == SDL_KEYDOWN && key.keysym.scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT)) {
            const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        const uint8_t code = ScanCodeOf(key.keysym.scancode);
        if (code) PlatformDeliverKey(key.type == SDL_KEYUP ? uint8_t(code | ScanCode::Release) : code);
    }

    void Run() {
        uint64_t shown = UINT64_MAX;
        bool dirty = true;
        while (!g_quit.load()) {
            SDL_Event event;
            if (!SDL_WaitEventTimeout(&event, 100)) continue;
            do {
                switch (event.type) {
                    case SDL_QUIT:
                        PlatformDeliverKey(ScanCode::Escape);
                        PlatformDeliverKey(ScanCode::Escape | ScanCode::Release);
                        break;
                    case SDL_KEYDOWN:
                    case SDL_KEYUP: HandleKey(event.key); break;
                    case SDL_MOUSEMOTION: MoveMouse(event.motion.x, event.motion.y); break;
                    case SDL_WINDOWEVENT: dirty = true; break;
                    default:
                        if (event.type == g_wakeEvent) g_wakePending = false;
                        break;
                }
            } while (SDL_PollEvent(&event));
            {
                std::lock_guard lock(g_snapshotMutex);
                if (g_snapshot.sequence != shown) {
                    frame = g_snapshot;
                    shown = frame.sequence;
                    dirty = true;
                }
            }
            if (dirty) Draw();
            dirty = false;
        }
        if (texture) SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Open(const std::string& title, std::string& error) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        int scale = 4;
        if (const char* text = std::getenv("HALCYONE_SCALE")) scale = std::clamp(std::atoi(text), 1, 16);
        // Made for OpenGL from the start where the display offers it: SDL
        // would otherwise destroy the window and make it anew for the OpenGL
        // renderer, a flash on screen and a window id that goes stale.
        const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                  240 * scale, flags | SDL_WINDOW_OPENGL);
        if (!window)
            window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                                      240 * scale, flags);
        if (window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (renderer && RasterisesInSoftware(renderer)) {
            // OpenGL without a graphics driver draws every pixel of the window
            // on the processor, with a clear, a textured quad and a read-back
            // per frame: SDL's own stretch into the window's shared-memory
            // picture does the same work for a fraction of the time.
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
        if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            error = SDL_GetError();
            if (window) SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        SDL_SysWMinfo system;
        SDL_VERSION(&system.version);
        if (SDL_GetWindowWMInfo(window, &system) && system.subsystem == SDL_SYSWM_X11) XSetIOErrorHandler(DisplayLost);
        g_wakeEvent = SDL_RegisterEvents(1);
        if (const char* full = std::getenv("HALCYONE_FULLSCREEN"); full && *full && std::strcmp(full, "0") != 0)
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return true;
    }
};

Presenter* g_presenter = nullptr;

void Wake() {
    if (g_wakeEvent && !g_wakePending.exchange(true)) {
        SDL_Event event{};
        event.type = g_wakeEvent;
        SDL_PushEvent(&event);
    }
}

}  // namespace

bool WindowOpen(const std::string& title, std::string& error) {
    if (g_open) return true;
    std::promise<std::string> opened;
    auto result = opened.get_future();
    g_quit = false;
    g_presenter = new Presenter();
    g_thread = std::thread([&opened, title] {
        std::string reason;
        const bool ok = g_presenter->Open(title, reason);
        opened.set_value(ok ? std::string() : (reason.empty() ? "unknown reason" : reason));
        if (ok) g_presenter->Run();
    });
    error = result.get();
    if (!error.empty()) {
        g_thread.join();
        delete g_presenter;
        g_presenter = nullptr;
        return false;
    }
    g_open = true;
    return true;
}

bool WindowIsOpen() { return g_open.load(); }

void WindowPublish(const uint8_t* video, const uint8_t* colours, bool text) {
    {
        std::lock_guard lock(g_snapshotMutex);
        std::memcpy(g_snapshot.video, video, kScreenBytes);
        std::memcpy(g_snapshot.colours, colours, 768);
        g_snapshot.text = text;
        g_snapshot.sequence++;
    }
    Wake();
}

bool WindowDisplayLost() { return g_displayLost.load(); }
void WindowSetDisplayLostEnd(void (*end)()) { g_endDisplayLost = end; }

void WindowClose() {
    if (!g_open.exchange(false)) return;
    if (g_displayLost || std::this_thread::get_id() == g_thread.get_id()) {
        // The window's thread is stopped (or is the caller): nothing of SDL's
        // video can be closed any more, and the process is ending.
        g_thread.detach();
        return;
    }
    g_quit = true;
    Wake();
    g_thread.join();
    delete g_presenter;
    g_presenter = nullptr;
}
