// The forge's list of entries, joined from the scenes' tables, and the making
// and writing of them.
#include "forge/forge.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "music/compose.h"

namespace {

// The module makers cannot fail, so they leave the error untouched and always return true.
bool MakeIntroModule(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ComposeIntroModule();
    return true;
}

bool MakeMainModule(std::vector<uint8_t>& bytes, std::string&) {
    bytes = ComposeMainModule();
    return true;
}

std::span<const ForgeEntry> ModuleEntries() {
    static constexpr ForgeEntry kEntries[] = {
        // The music: the intro's module and the main module.
        {{"quarzen.xm", 0, EntryKind::Module, 0, 0, 0, 0, 0, nullptr, "XM module, speed 7 at 125 BPM"},
         MakeIntroModule},
        {{"felsgrat.xm", 0, EntryKind::Module, 0, 0, 0, 0, 0, nullptr, "XM module, speed 7 at 125 BPM"},
         MakeMainModule},
    };
    return kEntries;
}

// Deleter that lets unique_ptr close the file on every early return.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// The scenes' tables joined, in the manifest's order (the picture tool's
// contact sheet and the fuzz target's choice of entry go by it).
std::span<const ForgeEntry> ForgeEntries() {
    // Built once on first call, so the returned span stays valid for the program's life; the order
    // of the tables here is the order of every listing.
    static const std::vector<ForgeEntry> entries = [] {
        std::vector<ForgeEntry> all;
        for (std::span<const ForgeEntry> table :
             {ModuleEntries(), FontEntries(), GlowEntries(), TitleEntries(), LogoEntries(), LensEntries(),
              SunsetEntries(), ReliefEntries(), WaterEntries(), MirrorEntries(), ShadowEntries(), HallEntries(),
              ClothEntries(), EndingEntries()})
            all.insert(all.end(), table.begin(), table.end());
        return all;
    }();
    return entries;
}

// Linear search by name: on a duplicate name the first entry wins, and an unknown name gives
// nullptr.
const ForgeEntry* ForgeFind(const std::string& name) {
    for (const ForgeEntry& entry : ForgeEntries())
        if (name == entry.manifest.name) return &entry;
    return nullptr;
}

std::span<const ManifestEntry> Manifest() {
    // One manifest row per entry, copied once, in the same order as ForgeEntries.
    static const std::vector<ManifestEntry> rows = [] {
        std::vector<ManifestEntry> all;
        for (const ForgeEntry& entry : ForgeEntries()) all.push_back(entry.manifest);
        return all;
    }();
    return rows;
}

bool ForgeMake(const ForgeEntry& entry, std::vector<uint8_t>& bytes, std::string& error) {
    // Cleared so each maker starts from empty bytes, even when the vector is reused across
    // entries.
    bytes.clear();
    if (!entry.make(bytes, error)) {
        error = std::string(entry.manifest.name) + ": " + error;
        return false;
    }
    // An empty string means the bytes fit their manifest row; otherwise it holds the reason.
    const std::string fault = ManifestCheck(entry.manifest, bytes);
    if (!fault.empty()) {
        error = std::string(entry.manifest.name) + ": " + fault;
        return false;
    }
    return true;
}

bool ForgeWriteAll(const std::string& folder, std::string& error) {
    std::error_code code;
    // The error_code overload reports failure instead of throwing, and an existing folder is not
    // an error.
    std::filesystem::create_directories(folder, code);
    if (code) {
        error = "cannot create " + folder + ": " + code.message();
        return false;
    }
    std::vector<uint8_t> bytes;
    for (const ForgeEntry& entry : ForgeEntries()) {
        // Stops at the first failing entry; files already written stay in the folder.
        if (!ForgeMake(entry, bytes, error)) return false;
        const std::string path = (std::filesystem::path(folder) / entry.manifest.name).string();
        std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        // Closing through release() checks fclose's result, so a failed flush counts as a write
        // failure, and the deleter does not close the file a second time.
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
            std::fclose(file.release()) != 0) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
