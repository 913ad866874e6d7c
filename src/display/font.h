// The show's bitmap font: 39 anti-aliased glyphs of intensities, drawn
// opaquely or through the BlendTable, and a half-size font derived at load.
#pragma once

#include <cstdint>

constexpr int kFontBytes = 12100;      // 22 x 550
constexpr int kSmallFontBytes = 3025;  // 11 x 275

// The big font (values rescaled at load) and the half-size font.
extern uint8_t* FontBig;
extern uint8_t* FontSmall;

// The glyph of a character: "a".."z" 0..25, "{" 26, "|" 27, "0".."9" 28..37, ":" 38.
int GlyphIndex(char c);

// Loads "font.raw"-like entries: every byte v becomes add + (v << shift)
// truncated to 8 bits; builds the half-size font. An entry of another size
// than kFontBytes ends the program through GUError.
void FontLoad(const char* name, int add, int shift);
void FontFree();

// (x, y) is the top-left corner of the first character cell; 320 bytes per row.
void DrawSmallTextCentred(const char* text, int y, uint8_t* picture);
void DrawSmallTextBlended(const char* text, int x, int y, uint8_t* picture);
void DrawTextBlended(const char* text, uint8_t* picture, int y, int x);
void DrawTextCentredCapped(const char* text, int y, uint8_t* picture, int level);  // level < 0 draws as 0

// Builds the half-size font from a rescaled big font.
void BuildSmallFont(const uint8_t* big, uint8_t* small);
