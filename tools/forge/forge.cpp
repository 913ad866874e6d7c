#include "forge/forge.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "music/compose.h"
#include "forge/manifest.h"

namespace {

bool MakeIntroModule(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ComposeIntroModule();
    return true;
}

bool MakeMainModule(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ComposeMainModule();
    return true;
}

constexpr ForgeEntry kEntries[] = {
    {"font.raw", MakeFont},

    {"gl_pal.col", MakeGlowPalette},
    {"gl_pat.raw", MakeGlowPatterns},
    {"gl_smoke.dat", MakeGlowSmoke},
    {"coding.raw", MakeCoding},
    {"artwork.raw", MakeArtwork},
    {"music.raw", MakeMusic},
    {"hardware.raw", MakeHardware},
    {"is.raw", MakeIs},
    {"pain.raw", MakePain},

    {"sp_pal.col", MakeTitlePalette},
    {"shade.raw", MakeRoomStone},
    {"sp_star.raw", MakeLightStamp},
    {"sp_blod.raw", MakeBloodStamp},
    {"sp_ray.raw", MakeBeamTexture},
    {"sp_pic1.raw", MakeBoxTexture},
    {"spider.eob", MakeSpiderObject},
    {"spider.rec", MakeSpiderTrack},
    {"light.rec", MakeLightTrack},
    {"camera.rec", MakeCameraTrack},

    {"presents.raw", MakePresents},
    {"logo.eob", MakeLogoObject},

    {"la_pic.raw", MakeLensBackground},
    {"la_ball.raw", MakeLensBall},
    {"la_pal.col", MakeLensPalette},

    {"su_pal.col", MakeSunsetPalette},
    {"su_sky2.raw", MakeSunsetSky},
    {"su_moun2.raw", MakeSunsetMountains},
    {"su_rock1.raw", MakeSunsetRocks},
    {"su_star.raw", MakeSunsetSun},
    {"su_wave.raw", MakeSunsetWaves},
    {"su_brigh.dat", MakeSunsetBrightness},

    {"lab5.raw", MakeReliefTexture},
    {"lab2.lut", MakeReliefTable},

    {"wa_pal.col", MakeWaterPalette},
    {"wa_pic.raw", MakeWaterPicture},

    {"cy_pal.col", MakeMirrorPalette},
    {"en_obj.eob", MakeSculptureObject},
    {"pattrn2.raw", MakeTowerTexture},
    {"cy_mirr.raw", MakeMirrorLight},
    {"cy_block.raw", MakeBlockTexture},
    {"end_pal.col", MakeEndPalette},
    {"end_cam.rec", MakeEndCamera},
    {"nuvo.raw", MakeNuvo},
    {"strained.raw", MakeStrained},
    {"halcyone.raw", MakeHalcyoneWord},
    {"en_pal.col", MakeEndLogoPalette},
    {"strain.raw", MakeStrain},
    {"your.raw", MakeYour},
    {"machine.raw", MakeMachine},
    {"endlogo.raw", MakeEndLogo},
    {"cy_cam1.rec", MakeMirrorCamera},

    {"sh_pal.col", MakeShadowPalette},
    {"skull.eob", MakeSkullObject},
    {"sh_skul.raw", MakeSkullTexture},
    {"teeth.rap", MakeTeethAnimation},
    {"sh_text.raw", MakeShadowTexture},
    {"drill1.raw", MakeDrillTexture},
    {"sh_blod.raw", MakeShadowBloodStamp},
    {"sh_cam1.rec", MakeShadowCamera1},
    {"sh_proj1.rec", MakeShadowProjector1},
    {"sh_cam2.rec", MakeShadowCamera2},
    {"sh_proj2.rec", MakeShadowProjector2},

    {"hy_pal.col", MakeHallPalette},
    {"hy_txt1.raw", MakeHallReliefColour},
    {"hy_door.raw", MakeHallDoor},
    {"hy_txt2.raw", MakeHallEnds},
    {"hy_bukt.raw", MakeHallHeights},
    {"hy_txt3.raw", MakeHallWall},
    {"hy_cam.rec", MakeHallCamera},

    {"cl_pal.col", MakeClothPalette},
    {"cl_cloth.raw", MakeClothTexture},
    {"cl_walls.raw", MakeClothWalls},
    {"cl_floor.raw", MakeClothFloor},
    {"vectors.raw", MakeClothVectors},
    {"burns.raw", MakeClothBurns},
    {"flesh.raw", MakeClothFlesh},
    {"cl_heigh.raw", MakeClothHeights},
    {"cl_cam1.rec", MakeClothCamera},
    {"cl_pic.raw", MakeClothTitle},

    {"quarzen.xm", MakeIntroModule},
    {"felsgrat.xm", MakeMainModule},
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

std::span<const ForgeEntry> ForgeEntries() { return kEntries; }

const ForgeEntry* ForgeFind(const std::string& name) {
    for (const ForgeEntry& entry : kEntries)
        if (name == entry.name) return &entry;
    return nullptr;
}

bool ForgeMake(const ForgeEntry& entry, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (!entry.make(bytes, error)) {
        error = std::string(entry.name) + ": " + error;
        return false;
    }
    const ManifestEntry* expected = ManifestFind(entry.name);
    if (!expected) {
        error = std::string(entry.name) + ": not in the manifest";
        return false;
    }
    const std::string fault = ManifestCheck(*expected, bytes);
    if (!fault.empty()) {
        error = std::string(entry.name) + ": " + fault;
        return false;
    }
    return true;
}

bool ForgeWriteAll(const std::string& folder, std::string& error) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot create " + folder + ": " + code.message();
        return false;
    }
    std::vector<uint8_t> bytes;
    for (const ForgeEntry& entry : kEntries) {
        if (!ForgeMake(entry, bytes, error)) return false;
        const std::string path = (std::filesystem::path(folder) / entry.name).string();
        std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
            std::fclose(file.release()) != 0) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
