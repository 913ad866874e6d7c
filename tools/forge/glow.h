// Where the forge's words go. The glow credits' plate word fills the upper
// part of the picture and the flash word lands in a band below it, so at the
// flash both words read instead of one smearing over the other.
#pragma once

#include <string>

#include "forge/procedural.h"

// A word as large as fits the box, its ink centred in it.
struct WordBox {
    double centreX, centreY, width, height;
};
constexpr WordBox kCreditWordBox{160, 70, 288, 92};
constexpr WordBox kFlashWordBox{160, 160, 250, 40};

// Adds the word's coverage (0..1) in the forge's bold face into the field.
bool DrawWord(Field& letters, const char* word, const WordBox& box, std::string& error);
