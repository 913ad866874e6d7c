#include "forge/manifest.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "engine/objectfile.h"

namespace {

constexpr ManifestEntry kManifest[] = {
    // The music: the intro's module and the main module.
    {"quarzen.xm", 0, EntryKind::Module, 0, 0, 0, 0, 0, nullptr, "XM module, speed 7 at 125 BPM"},
    {"felsgrat.xm", 0, EntryKind::Module, 0, 0, 0, 0, 0, nullptr, "XM module, speed 7 at 125 BPM"},

    {"font.raw", 12100, EntryKind::Font, kFontWidth, kFontHeight, 0, 0, 31, nullptr,
     "22 x 550 intensities; glyph g at rows 2 + 14 g, 21 x 14"},

    // Glow credits.
    {"gl_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "0..31 grey ramp, 32..207 eleven band ramps of 16, 208..223 after the front"},
    {"gl_pat.raw", 12000, EntryKind::Picture, 80, 150, 0, 32, 255, nullptr,
     "three sweep patterns of 80 x 50, one after the other"},
    {"gl_smoke.dat", 131072, EntryKind::FlowTable, 320, 199, 0, 0, 63999, nullptr,
     "65,536 16-bit pixel indices: where each smoke pixel comes from"},
    {"coding.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
    {"artwork.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
    {"music.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
    {"hardware.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
    {"is.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},
    {"pain.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200, 0..31"},

    // Title scene ("shade.raw", "sp_pic1.raw" and "sp_blod.raw" also in the end scene).
    {"sp_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "1..63 body ramp, 64..127 leg ramp, 128..254 the room black to lit, 255 blood"},
    {"shade.raw", 65536, EntryKind::Picture, 256, 256, 0, 2, 67, nullptr, "stone texture 256 x 256, values 2..67"},
    {"sp_star.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 186, nullptr,
     "light spot 64 x 64, 0 at the rim; halved and added to the room's 129..161"},
    {"sp_blod.raw", 4096, EntryKind::Mask, 64, 64, 0, 0, 255, nullptr, "blood splash stamp 64 x 64 of 0 and 255"},
    {"sp_ray.raw", 16384, EntryKind::Picture, 256, 64, 0, 64, 127, "sp_pal.col",
     "beam 64 rows of 256 (u, v 2..63 used), blend rows: 64 unchanged, above brighter"},
    {"sp_pic1.raw", 8192, EntryKind::Picture, 256, 32, 0, 0, 254, "sp_pal.col",
     "box 256 x 32: side at u 0..63, lid at 64..127; wood 128..254, iron below 128"},
    {"spider.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "sp_pal.col",
     "51 nodes, four keyframes, points 65,536 times too large, phong ramps 1 and 64"},
    {"spider.rec", 1568, EntryKind::Int32Table, 392, 1, 0, -6000, 6000, nullptr,
     "98 records of heading, x, z, speed (int32), one per 16 frames"},
    {"light.rec", 640, EntryKind::Int32Table, 160, 1, 0, -28, 255, nullptr,
     "80 records of x, y (int32): floor texture column x, row 228 - y"},
    {"camera.rec", 1568, EntryKind::Int32Table, 392, 1, 0, -100, 9500, nullptr,
     "98 records of pitch, yaw, roll, distance (int32), one per 16 frames"},

    // Logo scene.
    {"presents.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 255, nullptr,
     "palette block (0..31 grey ramp, 64..191 the logo's ramps), 320 x 200"},
    {"logo.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "presents.raw",
     "one node, flags 0x246, two phong materials on the picture's ramps 64 and 128"},

    // Lens.
    {"la_pic.raw", 16000, EntryKind::Picture, 160, 100, 0, 0, 31, "la_pal.col",
     "background 160 x 100, halved, doubled and blurred by the show"},
    {"la_ball.raw", 66304, EntryKind::Picture, 256, 256, 768, 0, 39, "la_pal.col",
     "palette block (not read), 256 x 256 ball texture: row latitude, column longitude, 0 open"},
    {"la_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr, "0..78 one ramp from black to white-gold"},

    // Sunset.
    {"su_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr, "one ramp from black to white-gold"},
    {"su_sky2.raw", 4000, EntryKind::Picture, 80, 50, 0, 1, 255, "su_pal.col", "sky, 80 x 50"},
    {"su_moun2.raw", 10240, EntryKind::Mask, 256, 40, 0, 0, 255, nullptr,
     "mountain mask 256 x 40, tiles every 256 pixels"},
    {"su_rock1.raw", 8192, EntryKind::Picture, 256, 32, 0, 0, 255, "su_pal.col",
     "four rocks of 64 x 32 side by side, 255 open, other bytes their colours"},
    {"su_star.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 127, nullptr, "sun brightness 64 x 64"},
    {"su_wave.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 255, nullptr, "wave heights 64 x 64, tiling"},
    {"su_brigh.dat", 1024, EntryKind::Int32Table, 256, 1, 0, 0, 127, nullptr, "256 sun brightness values"},

    // Relief plane.
    {"lab5.raw", 66304, EntryKind::Picture, 256, 256, 768, 0, 127, nullptr,
     "palette block (colours 0..15 the base colours), 256 x 256 texture 0..127, 0 = hole, tiling"},
    {"lab2.lut", 16384, EntryKind::Picture, 256, 64, 0, 0, 255, nullptr,
     "BlendTable rows 0..63: 0..31 identity to bright, 32..63 identity to black"},

    // Water.
    {"wa_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr, "8 colour groups of 32 shades, dark to bright"},
    {"wa_pic.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 255, "wa_pal.col",
     "320 x 200; top 3 bits the colour group, the byte value the surface height"},

    // Mirror.
    {"cy_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "eight ramps of 32: blocks, brass, copper, steel, stone, trim, planets, moons"},
    {"en_obj.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "cy_pal.col",
     "33 nodes, 7 keyframes each (frames 0..60, looping): a ring with four jointed arms; "
     "the root's second material names pattrn2"},
    {"pattrn2.raw", 768 + 256 * 256, EntryKind::Picture, 256, 256, 768, 128, 191, nullptr,
     "palette block, 256 x 256 stone texture once round the tower, rows 127..1 foot to top"},
    {"cy_mirr.raw", 16000, EntryKind::Picture, 160, 100, 0, 8, 127, nullptr,
     "160 x 100 light values of the screens (64: unchanged), dark plates where the captions go"},
    {"cy_block.raw", 8192, EntryKind::Picture, 256, 32, 0, 0, 127, nullptr,
     "256 x 32 block texture, values 4 x shade"},
    {"cy_cam1.rec", 2761 * 12, EntryKind::Recording, 2761, 1, 0, 0, 0, nullptr,
     "2,761 camera poses round the tower, one per frame"},

    // Shadow scene (the end scene reads the skull, drill1.raw and sh_blod.raw too).
    {"sh_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "0..63 tube stone (dark to lit), 128..159 steel, 192..223 bone, 224..255 blood"},
    {"skull.eob", 0, EntryKind::Object, 0, 0, 0, 0, 0, "sh_pal.col",
     "root: cranium and face with upper teeth (material 1 textured sh_skul.raw); child: the jaw; grandchild: a drill"},
    {"sh_skul.raw", 66304, EntryKind::Picture, 256, 256, 768, 196, 223, "sh_pal.col",
     "palette block, 256 x 256 bone texture 196..223 (the skull's own material)"},
    {"teeth.rap", 184320, EntryKind::Nibbles, 128, 80 * 36, 0, 0, 15, nullptr,
     "36 frames of 128 x 80 values 0..15, two per byte, low nibble first: gnashing teeth"},
    {"sh_text.raw", 65536, EntryKind::Picture, 256, 256, 0, 2, 63, "sh_pal.col",
     "256 x 256 stone plates, halved after loading to 1..31"},
    {"drill1.raw", 66304, EntryKind::Picture, 256, 256, 768, 128, 159, "sh_pal.col",
     "palette block (unused), 256 x 256 machined, drilled steel on the ramp 128..159"},
    {"sh_blod.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 127, nullptr,
     "64 x 64 blood stamp: high at the heart of the splash, low at its rim"},
    {"sh_cam1.rec", 1697 * 12, EntryKind::Recording, 1697, 1, 0, 0, 0, nullptr, "camera path of part 1"},
    {"sh_proj1.rec", 1697 * 12, EntryKind::Recording, 1697, 1, 0, 0, 0, nullptr, "projector path of part 1"},
    {"sh_cam2.rec", 1193 * 12, EntryKind::Recording, 1193, 1, 0, 0, 0, nullptr, "camera path of part 2"},
    {"sh_proj2.rec", 1192 * 12, EntryKind::Recording, 1192, 1, 0, 0, 0, nullptr, "projector path of part 2"},

    // Hall.
    {"hy_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "8 colour groups of 32 shades: gold, sandstone, verdigris, blue steel, copper, violet, smoke, ivory"},
    {"hy_txt1.raw", 16384, EntryKind::Picture, 128, 128, 0, 32, 63, "hy_pal.col",
     "128 x 128 sandstone colours of the frieze, rows 0..63 the frieze at half size, repeated"},
    {"hy_door.raw", 4096, EntryKind::Picture, 64, 64, 0, 0, 123, "hy_pal.col", "64 x 64 round iris door"},
    {"hy_txt2.raw", 32768, EntryKind::Picture, 256, 128, 0, 64, 95, "hy_pal.col",
     "256 x 128 verdigris plates of the tube ends and collars, repeated to 256 rows"},
    {"hy_bukt.raw", 32768, EntryKind::Picture, 256, 128, 0, 0, 127, nullptr,
     "256 x 128 heights of the carved frieze (tiles every 256 columns)"},
    {"hy_txt3.raw", 65536, EntryKind::Picture, 256, 256, 0, 97, 127, "hy_pal.col",
     "256 x 256 blue steel wall panels"},
    {"hy_cam.rec", 5604 * 12, EntryKind::Recording, 5604, 1, 0, 0, 0, nullptr,
     "5,604 camera poses: round the ring, in through the wall door, round the sculpture"},

    // Cloth.
    {"cl_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "eight groups of 32 shades: cloth crimson, gold; floor slate, sandstone; walls plaster, wood; title"},
    {"cl_cloth.raw", 65536, EntryKind::Picture, 256, 256, 0, 0, 63, "cl_pal.col",
     "256 x 256 tartan, crimson and gold, mid shades (colours 0..63)"},
    {"cl_walls.raw", 65536, EntryKind::Picture, 256, 256, 0, 128, 191, "cl_pal.col",
     "256 x 256, rows 0..127 floor to top: left half even walls, right half odd walls"},
    {"cl_floor.raw", 66304, EntryKind::Picture, 256, 256, 768, 64, 127, "cl_pal.col",
     "palette block (not read), 256 x 256 stone floor in colours 64..127, which the shadow blackens"},
    {"vectors.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200 flash, 0..31"},
    {"burns.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200 flash, 0..31"},
    {"flesh.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 31, nullptr, "palette block, 320 x 200 flash, 0..31"},
    {"cl_heigh.raw", 256, EntryKind::Picture, 16, 16, 0, 31, 32, nullptr,
     "16 x 16 characters, one per cloth node: a space is free, code 31 pinned at height 0.05"},
    {"cl_cam1.rec", 1823 * 12, EntryKind::Recording, 1823, 1, 0, 0, 0, nullptr,
     "1,823 camera poses round and over the cloth, one per frame"},
    {"cl_pic.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 255, "cl_pal.col", "title picture 320 x 200"},
    // End scene and end logo.
    {"end_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "stone, wood, 64..127 spare, steel, floor stone, 192..223 bone (also the strain plate), blood"},
    {"end_cam.rec", 2646 * 12, EntryKind::Recording, 2646, 1, 0, 0, 0, nullptr,
     "2,646 camera poses: down past the box to the blood on the floor, round the skull and the frozen arms"},
    {"nuvo.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 31, nullptr, "320 x 200 word of light, intensities 0..31"},
    {"strained.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 31, nullptr,
     "320 x 200 word of light, intensities 0..31"},
    {"halcyone.raw", 64000, EntryKind::Picture, 320, 200, 0, 0, 31, nullptr,
     "320 x 200 word of light, intensities 0..31"},
    {"en_pal.col", 768, EntryKind::Palette, 16, 16, 0, 0, 63, nullptr,
     "0..95 the logo's night, gold and amber; 128..191 plate and steel; 224..255 the strain letters"},
    {"strain.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 63, nullptr,
     "palette block (unused), 320 x 200: plate 0..31, letters 32..63; shown + 192"},
    {"your.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 63, nullptr,
     "palette block (unused), 320 x 200: plate 0..31, letters 32..63; shown + 128"},
    {"machine.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 26, nullptr,
     "palette block (unused), 320 x 200 on one ramp: plate 0..11, letters 13..26; shown min(v + 5, 31) + 160"},
    {"endlogo.raw", 64768, EntryKind::Picture, 320, 200, 768, 0, 95, "en_pal.col",
     "palette block (unused), 320 x 200: night 0..31, gold letters 32..63, amber halo and words 64..95"},
};

std::string Fault(const char* format, long a, long b = 0, long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string CheckObject(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    LoaderStream stream{copy.data(), uint32_t(copy.size()), 0, nullptr};
    const bool verbose = ObjectReaderVerbose;
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    const ObjectReadStatus status = ParseObjectTree(&stream, &root);
    ObjectReaderVerbose = verbose;
    FreeObjectTree(root);
    if (status != ObjectReadStatus::Ok) return "the object reader refuses it: " + ObjectReadFault(status);
    if (stream.position != stream.size) return Fault("%ld bytes follow the tree", long(stream.size - stream.position));
    return {};
}

std::string CheckFont(std::span<const uint8_t> bytes, int maxValue) {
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
        if (!log.str().empty()) return "the player complains: " + log.str();
        if (module.get_current_speed() != 7 || module.get_current_tempo() != 125) return "not speed 7 at 125 BPM";
    } catch (const openmpt::exception& e) {
        return std::string("the player cannot load it: ") + e.what();
    }
    return {};
}

}  // namespace

std::span<const ManifestEntry> Manifest() { return kManifest; }

const ManifestEntry* ManifestFind(const std::string& name) {
    for (const ManifestEntry& entry : kManifest)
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
        case EntryKind::Font:
            return CheckFont(bytes, entry.maxValue);
        case EntryKind::FlowTable:
            return CheckFlow(bytes, entry.maxValue);
        case EntryKind::Int32Table:
            for (int i = 0; i < entry.width; i++) {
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
                const bool block = i < entry.pixelOffset;
                const int low = block ? 0 : entry.minValue, high = block ? 63 : entry.maxValue;
                if (bytes[i] < low || bytes[i] > high)
                    return Fault("value %ld at %ld is out of range", bytes[i], long(i));
            }
            return {};
    }
    return "unknown kind";
}
