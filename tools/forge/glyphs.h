// Letters drawn with FreeType from the DejaVu fonts, anti-aliased, as
// coverage (0 = empty, 1 = covered) in a Field.
#pragma once

#include <string>

#include "forge/procedural.h"

// The system's DejaVu fonts (Debian's fonts-dejavu-core).
extern const char* const kSansBold;
extern const char* const kMonoBold;
extern const char* const kSans;

struct TextStyle {
    const char* fontFile;
    double emHeight;       // pixels per em, vertically
    double stretch = 1.0;  // horizontal scale of the letters
};

// Draws text with its baseline at row baselineY, starting at pen position x
// (real, so letters can sit between pixels), adding coverage into the field
// (saturating at 1). Returns the advance, or a negative value (and the
// reason in error) when the font cannot be used.
double DrawText(Field& field, const TextStyle& style, const std::string& text, double x, double baselineY,
                std::string& error);
// The height of the capital letters in pixels (top of "H" above its baseline).
double CapHeight(const TextStyle& style, std::string& error);

// Draws text as large as fits a box of maxWidth x maxHeight pixels (ink
// extent) with its ink centred on (centreX, centreY). Returns false and a
// reason when the font cannot be used.
bool DrawTextFitted(Field& field, TextStyle style, const std::string& text, double centreX, double centreY,
                    double maxWidth, double maxHeight, std::string& error);
