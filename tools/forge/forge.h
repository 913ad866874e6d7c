// The forge: makes every data entry of the show from code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "forge/manifest.h"

// One data entry: its row of the manifest (what the show reads) and the maker
// that fills its bytes.
struct ForgeEntry {
    ManifestEntry manifest;
    // Fills the entry's bytes; false and a reason when it cannot (a missing font).
    bool (*make)(std::vector<uint8_t>& bytes, std::string& error);
};

// Every entry, in the manifest's order: the scenes' tables below, joined.
std::span<const ForgeEntry> ForgeEntries();
const ForgeEntry* ForgeFind(const std::string& name);

// Makes one entry and checks it against its manifest row.
bool ForgeMake(const ForgeEntry& entry, std::vector<uint8_t>& bytes, std::string& error);
// Makes every entry and writes it into the folder as a plain file named as the
// show names it (the folder is created if missing).
bool ForgeWriteAll(const std::string& folder, std::string& error);

// Each scene's entries, defined at the end of its file (forge/<scene>.cpp)
// beside their makers: adding or changing an entry touches that file alone.
std::span<const ForgeEntry> FontEntries();
std::span<const ForgeEntry> GlowEntries();
std::span<const ForgeEntry> TitleEntries();
std::span<const ForgeEntry> LogoEntries();
std::span<const ForgeEntry> LensEntries();
std::span<const ForgeEntry> SunsetEntries();
std::span<const ForgeEntry> ReliefEntries();
std::span<const ForgeEntry> WaterEntries();
std::span<const ForgeEntry> MirrorEntries();
std::span<const ForgeEntry> ShadowEntries();
std::span<const ForgeEntry> HallEntries();
std::span<const ForgeEntry> ClothEntries();
std::span<const ForgeEntry> EndingEntries();
