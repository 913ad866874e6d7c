/*
 * Checks one generated file's bytes against its manifest entry and returns a text naming the first
 * fault found, or an empty string when the bytes pass. ManifestCheck hands modules to libopenmpt
 * and objects to the engine's own object reader, so their verdict decides; every other kind must
 * first match the entry's size exactly and then keep its values within the entry's limits.
 * ManifestFind looks an entry up by name in Manifest().
 */
#include "forge/manifest.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "engine/objectfile.h"

namespace {

// Every format receives three long arguments, unused ones zero, so a format may use fewer; text
// past 159 characters is cut off.
std::string Fault(const char* format, long a, long b = 0, long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string CheckObject(std::span<const uint8_t> bytes) {
    // The reader is handed its own mutable copy of the bytes.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    LoaderStream stream{copy.data(), uint32_t(copy.size()), 0, nullptr};
    // The reader's verbose flag is turned off only for this parse and then restored, so checking
    // prints nothing.
    const bool verbose = ObjectReaderVerbose;
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    const ObjectReadStatus status = ParseObjectTree(&stream, &root);
    ObjectReaderVerbose = verbose;
    FreeObjectTree(root);
    if (status != ObjectReadStatus::Ok) return "the object reader refuses it: " + ObjectReadFault(status);
    // A valid tree followed by leftover bytes is still refused: the file must be exactly one tree.
    if (stream.position != stream.size) return Fault("%ld bytes follow the tree", long(stream.size - stream.position));
    return {};
}

std::string CheckFont(std::span<const uint8_t> bytes, int maxValue) {
    // ManifestCheck has already checked the size, so all kFontHeight * kFontWidth bytes exist. A
    // pixel may be non-zero only inside the glyph cells: the first kGlyphWidth columns, from the
    // first glyph's row up to the row after the last glyph.
    for (int y = 0; y < kFontHeight; y++)
        for (int x = 0; x < kFontWidth; x++) {
            const uint8_t value = bytes[size_t(y) * kFontWidth + x];
            if (value > maxValue) return Fault("value %ld at (%ld, %ld) is out of range", value, x, y);
            const bool inCell = x < kGlyphWidth && y >= FontGlyphRow(0) && y < FontGlyphRow(kFontGlyphs);
            if (!inCell && value) return Fault("pixel (%ld, %ld) lies outside every glyph but is %ld", x, y, value);
        }
    return {};
}

std::string CheckFlow(std::span<const uint8_t> bytes, int maxValue) {
    // Entries are little-endian 16-bit source indices into a 320-wide picture. Only the first
    // kFlowPixels must also lie within reach. Example: entry 650 (row 2, column 10) taking from
    // 1285 (row 4, column 5) gives left 5 and below 2.
    for (int j = 0; j < int(bytes.size() / 2); j++) {
        const int source = bytes[2 * j] | bytes[2 * j + 1] << 8;
        if (source > maxValue) return Fault("entry %ld points to %ld, past the picture", j, source);
        if (j >= kFlowPixels) continue;
        const int left = j % 320 - source % 320, below = source / 320 - j / 320;
        if (left < 0 || left > kFlowMaxLeft || below < 0 || below > kFlowMaxBelow)
            return Fault("entry %ld takes from %ld, outside its reach", j, source);
    }
    return {};
}

// The show's music: an XM module that the player loads without a word in its
// log, at the tempo the sync points are counted in.
std::string CheckModule(std::span<const uint8_t> bytes) {
    static const char kSignature[] = "Extended Module: ";
    if (bytes.size() < 336 || std::memcmp(bytes.data(), kSignature, sizeof kSignature - 1) != 0)
        return "not an XM module";
    std::ostringstream log;
    try {
        openmpt::module module(bytes.data(), bytes.size(), log);
        // Any output at all in the player's log refuses the file.
        if (!log.str().empty()) return "the player complains: " + log.str();
        if (module.get_current_speed() != 7 || module.get_current_tempo() != 125) return "not speed 7 at 125 BPM";
    } catch (const openmpt::exception& e) {
        return std::string("the player cannot load it: ") + e.what();
    }
    return {};
}

}  // namespace

const ManifestEntry* ManifestFind(const std::string& name) {
    for (const ManifestEntry& entry : Manifest())
        if (name == entry.name) return &entry;
    return nullptr;
}

std::string ManifestCheck(const ManifestEntry& entry, std::span<const uint8_t> bytes) {
    if (entry.kind == EntryKind::Module) return CheckModule(bytes);
    if (entry.kind == EntryKind::Object) return CheckObject(bytes);
    if (bytes.size() != entry.size) return Fault("%ld bytes instead of %ld", long(bytes.size()), long(entry.size));
    switch (entry.kind) {
        case EntryKind::Module:
        case EntryKind::Object:
        case EntryKind::Nibbles:    // every byte holds two valid values
        case EntryKind::Recording:  // any pose is a pose; the size is the sample count
            return {};
        case EntryKind::Font: return CheckFont(bytes, entry.maxValue);
        case EntryKind::FlowTable: return CheckFlow(bytes, entry.maxValue);
        case EntryKind::Int32Table:
            for (int i = 0; i < entry.width; i++) {
                // The values are signed little-endian 32-bit integers, and entry.width of them are
                // checked.
                const int32_t value = int32_t(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                                              uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
                if (value < entry.minValue || value > entry.maxValue)
                    return Fault("value %ld at %ld is out of range", value, i);
            }
            return {};
        case EntryKind::Mask:
            for (size_t i = 0; i < bytes.size(); i++)
                if (bytes[i] != 0 && bytes[i] != 255)
                    return Fault("value %ld at %ld is neither 0 nor 255", bytes[i], long(i));
            return {};
        case EntryKind::Palette:
        case EntryKind::Picture:
            // A palette block in front of pixels holds 6-bit values like a palette.
            for (size_t i = 0; i < bytes.size(); i++) {
                // For la_ball.raw this means its first 768 bytes must be 0..63 and its texels
                // 0..39.
                const bool block = i < entry.pixelOffset;
                const int low = block ? 0 : entry.minValue, high = block ? 63 : entry.maxValue;
                if (bytes[i] < low || bytes[i] > high)
                    return Fault("value %ld at %ld is out of range", bytes[i], long(i));
            }
            return {};
    }
    return "unknown kind";
}
