// Screenshots of the window (F12): the picture on screen as a 320 x 200 PNG,
// and a 4:3 copy scaled the way the window shows it.
#pragma once

#include <cstdint>
#include <string>

// "halcyone-NNNN.png" for the lowest NNNN from 0001 whose picture and 4:3
// copy ("halcyone-NNNN-4x3.png") are both absent from the folder; empty when
// all 9,999 are taken.
std::string NextScreenshotName(const std::string& folder);

// The 4:3 copy's name beside a screenshot's name.
std::string ScreenshotCopyName(const std::string& name);

// Writes video memory through the colour table (6-bit components) as
// folder/name at 320 x 200 and its 4:3 copy at copyWidth x copyHeight (the
// window's picture rectangle). text: the display is in text mode, which the
// window shows black. False and a reason when a file cannot be written.
bool WriteScreenshot(const std::string& folder, const std::string& name, const uint8_t* video, const uint8_t* colours,
                     bool text, int copyWidth, int copyHeight, std::string& error);
