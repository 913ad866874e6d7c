// The window backend's side of the platform layer (used by platform.cpp only).
#pragma once

#include <cstdint>
#include <string>

// Opens the window on a thread of its own; false and a reason when no
// display or window can be had.
bool WindowOpen(const std::string& title, std::string& error);
bool WindowIsOpen();
// Hands the window what the display shows now; the window presents it at the
// monitor's rate. text: the machine is in text mode, the window shows black.
void WindowPublish(const uint8_t* video, const uint8_t* colours, bool text);
void WindowClose();

// True once the connection to the display is lost (the X server ended). The
// window's thread then stops for good: the show's thread ends the program,
// through end when it is the one that finds the connection gone (end must
// not return).
bool WindowDisplayLost();
void WindowSetDisplayLostEnd(void (*end)());

#ifdef __EMSCRIPTEN__
// The browser gives the show no thread for the clock: the page's window
// advances it (calling tick once per tick passed) while the show waits,
// handing control to the browser until at least one tick has passed.
void WindowWaitTick(void (*tick)());
// Sees every picture published (not text mode), with the clock's tick.
void WebSetPublishObserver(void (*observer)(uint32_t tick, const uint8_t* video, const uint8_t* colours));
#endif
