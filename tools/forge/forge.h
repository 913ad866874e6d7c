// The forge: makes every data entry of the show from code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ForgeEntry {
    const char* name;
    // Fills the entry's bytes; false and a reason when it cannot (a missing font).
    bool (*make)(std::vector<uint8_t>& bytes, std::string& error);
};

std::span<const ForgeEntry> ForgeEntries();
const ForgeEntry* ForgeFind(const std::string& name);

// Makes one entry and checks it against the manifest.
bool ForgeMake(const ForgeEntry& entry, std::vector<uint8_t>& bytes, std::string& error);
// Makes every entry and writes it into the folder as a plain file named as the
// show names it (the folder is created if missing).
bool ForgeWriteAll(const std::string& folder, std::string& error);

// The makers, by the position that reads their entries.
bool MakeFont(std::vector<uint8_t>& bytes, std::string& error);

bool MakeGlowPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeGlowPatterns(std::vector<uint8_t>& bytes, std::string& error);
bool MakeGlowSmoke(std::vector<uint8_t>& bytes, std::string& error);
bool MakeCoding(std::vector<uint8_t>& bytes, std::string& error);
bool MakeArtwork(std::vector<uint8_t>& bytes, std::string& error);
bool MakeMusic(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHardware(std::vector<uint8_t>& bytes, std::string& error);
bool MakeIs(std::vector<uint8_t>& bytes, std::string& error);
bool MakePain(std::vector<uint8_t>& bytes, std::string& error);

bool MakePresents(std::vector<uint8_t>& bytes, std::string& error);
bool MakeLogoObject(std::vector<uint8_t>& bytes, std::string& error);

bool MakeLensPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeLensBackground(std::vector<uint8_t>& bytes, std::string& error);
bool MakeLensBall(std::vector<uint8_t>& bytes, std::string& error);
bool MakeTitlePalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeRoomStone(std::vector<uint8_t>& bytes, std::string& error);
bool MakeLightStamp(std::vector<uint8_t>& bytes, std::string& error);
bool MakeBloodStamp(std::vector<uint8_t>& bytes, std::string& error);
bool MakeBeamTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeBoxTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSpiderObject(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSpiderTrack(std::vector<uint8_t>& bytes, std::string& error);
bool MakeLightTrack(std::vector<uint8_t>& bytes, std::string& error);
bool MakeCameraTrack(std::vector<uint8_t>& bytes, std::string& error);

bool MakeSunsetPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSunsetSky(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSunsetMountains(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSunsetRocks(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSunsetSun(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSunsetWaves(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSunsetBrightness(std::vector<uint8_t>& bytes, std::string& error);

bool MakeWaterPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeWaterPicture(std::vector<uint8_t>& bytes, std::string& error);

bool MakeReliefTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeReliefTable(std::vector<uint8_t>& bytes, std::string& error);

bool MakeHallPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHallReliefColour(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHallDoor(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHallEnds(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHallHeights(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHallWall(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHallCamera(std::vector<uint8_t>& bytes, std::string& error);

bool MakeMirrorPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSculptureObject(std::vector<uint8_t>& bytes, std::string& error);
bool MakeTowerTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeMirrorLight(std::vector<uint8_t>& bytes, std::string& error);
bool MakeBlockTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeMirrorCamera(std::vector<uint8_t>& bytes, std::string& error);

bool MakeShadowPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSkullObject(std::vector<uint8_t>& bytes, std::string& error);
bool MakeSkullTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeTeethAnimation(std::vector<uint8_t>& bytes, std::string& error);
bool MakeShadowTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeDrillTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeShadowBloodStamp(std::vector<uint8_t>& bytes, std::string& error);
bool MakeShadowCamera1(std::vector<uint8_t>& bytes, std::string& error);
bool MakeShadowProjector1(std::vector<uint8_t>& bytes, std::string& error);
bool MakeShadowCamera2(std::vector<uint8_t>& bytes, std::string& error);
bool MakeShadowProjector2(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothTexture(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothWalls(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothFloor(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothVectors(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothBurns(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothFlesh(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothHeights(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothCamera(std::vector<uint8_t>& bytes, std::string& error);
bool MakeClothTitle(std::vector<uint8_t>& bytes, std::string& error);

bool MakeEndPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeEndLogoPalette(std::vector<uint8_t>& bytes, std::string& error);
bool MakeStrain(std::vector<uint8_t>& bytes, std::string& error);
bool MakeYour(std::vector<uint8_t>& bytes, std::string& error);
bool MakeMachine(std::vector<uint8_t>& bytes, std::string& error);
bool MakeEndLogo(std::vector<uint8_t>& bytes, std::string& error);
bool MakeNuvo(std::vector<uint8_t>& bytes, std::string& error);
bool MakeStrained(std::vector<uint8_t>& bytes, std::string& error);
bool MakeHalcyoneWord(std::vector<uint8_t>& bytes, std::string& error);
bool MakeEndCamera(std::vector<uint8_t>& bytes, std::string& error);
