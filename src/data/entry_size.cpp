/*
 * Holds a fixed table of entry names and the exact sizes they must have, and answers lookups by
 * exact name with a linear scan that returns the first match. The size constants are combined into
 * sums, such as a screen plus a palette, so many entries share one value and a change to a
 * constant moves all of them at once.
 */
#include "data/entry_size.h"

namespace {

constexpr uint32_t kPalette = 768;
constexpr uint32_t kScreen = 64000;  // 320 x 200
constexpr uint32_t kScreenWithPalette = 768 + kScreen;
constexpr uint32_t kTexture = 65536;  // 256 x 256
constexpr uint32_t kTextureWithPalette = 768 + kTexture;

// Names are compared byte for byte, so a name listed twice would only ever yield its first size.
// The grouping by scene is for reading only: lookups ignore order apart from that first-match
// rule.
constexpr RequiredEntry kRequired[] = {
    // Glow credits.
    {"gl_pal.col", kPalette},
    {"gl_pat.raw", 12000},
    {"gl_smoke.dat", 131072},
    {"coding.raw", kScreenWithPalette},
    {"artwork.raw", kScreenWithPalette},
    {"music.raw", kScreenWithPalette},
    {"hardware.raw", kScreenWithPalette},
    {"is.raw", kScreenWithPalette},
    {"pain.raw", kScreenWithPalette},
    // Title scene (shade.raw, sp_pic1.raw and sp_blod.raw also in the end scene).
    {"sp_pal.col", kPalette},
    {"shade.raw", kTexture},
    {"sp_star.raw", 4096},
    {"sp_blod.raw", 4096},
    {"sp_ray.raw", 16384},
    {"sp_pic1.raw", 8192},
    // Logo scene.
    {"presents.raw", kScreenWithPalette},
    // Lens.
    {"la_pic.raw", 16000},
    {"la_ball.raw", kTextureWithPalette},
    {"la_pal.col", kPalette},
    // Sunset.
    {"su_pal.col", kPalette},
    {"su_sky2.raw", 4000},
    {"su_moun2.raw", 10240},
    {"su_rock1.raw", 8192},
    {"su_star.raw", 4096},
    {"su_wave.raw", 4096},
    {"su_brigh.dat", 1024},
    // Relief plane.
    {"lab5.raw", kTextureWithPalette},
    {"lab2.lut", 16384},
    // Water.
    {"wa_pal.col", kPalette},
    {"wa_pic.raw", kScreen},
    // Mirror (cy_mirr.raw also in the hall).
    {"cy_pal.col", kPalette},
    {"cy_mirr.raw", 16000},
    {"cy_block.raw", 8192},
    // Shadow scene (drill1.raw and sh_blod.raw also in the end scene).
    {"sh_pal.col", kPalette},
    {"teeth.rap", 184320},
    {"sh_text.raw", kTexture},
    {"drill1.raw", kTextureWithPalette},
    {"sh_blod.raw", 4096},
    // Hall.
    {"hy_pal.col", kPalette},
    {"hy_txt1.raw", 16384},
    {"hy_door.raw", 4096},
    {"hy_txt2.raw", 32768},
    {"hy_bukt.raw", 32768},
    {"hy_txt3.raw", kTexture},
    // Cloth.
    {"cl_pal.col", kPalette},
    {"cl_cloth.raw", kTexture},
    {"cl_walls.raw", kTexture},
    {"cl_floor.raw", kTextureWithPalette},
    {"vectors.raw", kScreenWithPalette},
    {"burns.raw", kScreenWithPalette},
    {"flesh.raw", kScreenWithPalette},
    {"cl_heigh.raw", 256},
    {"cl_pic.raw", kScreen},
    // End scene and end logo.
    {"end_pal.col", kPalette},
    {"nuvo.raw", kScreen},
    {"strained.raw", kScreen},
    {"halcyone.raw", kScreen},
    {"en_pal.col", kPalette},
    {"strain.raw", kScreenWithPalette},
    {"your.raw", kScreenWithPalette},
    {"machine.raw", kScreenWithPalette},
    {"endlogo.raw", kScreenWithPalette},
};

}  // namespace

// The span covers the whole static array, so it stays valid for the life of the program and needs
// no freeing.
std::span<const RequiredEntry> RequiredEntries() { return kRequired; }

// string_view compares length and bytes, so a name that differs only in case, or has a trailing
// space, is not found and gets 0.
uint32_t RequiredEntrySize(std::string_view name) {
    for (const RequiredEntry& entry : kRequired)
        if (name == entry.name) return entry.size;
    // 0 doubles as "no requirement". Every listed size is nonzero, so callers can test the result
    // without a separate found flag.
    return 0;
}
