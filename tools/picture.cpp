// halcyone-tool picture: draws a data entry (picture, texture, stamp, mask,
// font, palette, table) as a PNG, all entries as one contact sheet, or the
// loading screen's text.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "common/png_io.h"
#include "forge/manifest.h"
#include "forge/preview.h"
#include "forge/render.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Reads a whole entry file; entries are small, so anything past 16 MiB is refused.
bool ReadEntryFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    if (code) {
        error = "cannot read " + path + ": " + code.message();
        return false;
    }
    if (size > (16u << 20)) {
        error = path + " is too large to be a data entry";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    bytes.resize(size);
    if (!file || std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// The entry's bytes, checked against its manifest size.
bool ReadEntry(const ManifestEntry& entry, const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    if (!ReadEntryFile(path, bytes, error)) return false;
    if (bytes.size() != entry.size) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes, but " + entry.name + " has " +
                std::to_string(entry.size);
        return false;
    }
    return true;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

// The data folder the build makes beside the tool, else the current folder.
std::string DefaultFolder() {
    std::error_code code;
    const auto beside = std::filesystem::read_symlink("/proc/self/exe", code).parent_path() / "data";
    return !code && std::filesystem::is_directory(beside, code) ? beside.string() : ".";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "halcyone-tool picture: %s\n", message.c_str());
    return 1;
}

int Usage() {
    std::printf(
        "usage: halcyone-tool picture NAME -o OUT.png [--palette NAME] [--from FILE] [--dir DIR] [--scale N]\n"
        "       halcyone-tool picture --sheet -o OUT.png [--dir DIR]\n"
        "       halcyone-tool picture --loading-screen -o OUT.png [--from FILE] [--dir DIR]\n"
        "       halcyone-tool picture --preview SCENE -o OUT.png [--frame N] [--flash L] [--dir DIR]\n"
        "Draws the data entry NAME by the layout the manifest gives it: pixels through\n"
        "a palette (--palette: a palette entry in DIR, or a file; else the palette the\n"
        "show draws the entry through, or the entry's own palette block; else a grey\n"
        "ramp over its values), a palette as a swatch, the font as its glyphs, a flow\n"
        "table as a map of its offsets, a table of values as a curve. The entry is read\n"
        "from FILE, or from DIR (default: the data folder the build makes beside this\n"
        "tool, else the current folder).\n"
        "  --sheet           every entry found in DIR with its name, on one sheet\n"
        "  --loading-screen  the loading screen's text in the half-size font\n"
        "  --preview SCENE   a scene drawn from the data in DIR as its position draws\n"
        "                    it: a glow credit (coding.raw, artwork.raw, music.raw)\n"
        "                    after N frames, with its flash word at level L (0..4),\n"
        "                    or the sunset (sunset) at frame N\n");
    return 0;
}

}  // namespace

int CommandPicture(int argc, char** argv) {
    std::string name, out, paletteName, from, folder = DefaultFolder(), scene;
    bool sheet = false, loading = false;
    int scale = 1, frame = 0, flash = -1;
    for (int i = 0; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help")) return Usage();
        if (!std::strcmp(argv[i], "-o") && hasValue) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--palette") && hasValue) {
            paletteName = argv[++i];
        } else if (!std::strcmp(argv[i], "--from") && hasValue) {
            from = argv[++i];
        } else if (!std::strcmp(argv[i], "--dir") && hasValue) {
            folder = argv[++i];
        } else if (!std::strcmp(argv[i], "--scale") && hasValue) {
            scale = std::atoi(argv[++i]);
            if (scale < 1 || scale > 16) return Fail("the scale must be 1..16");
        } else if (!std::strcmp(argv[i], "--preview") && hasValue) {
            scene = argv[++i];
        } else if (!std::strcmp(argv[i], "--frame") && hasValue) {
            frame = std::atoi(argv[++i]);
            if (frame < 0 || frame > 100000) return Fail("the frame must be 0..100000");
        } else if (!std::strcmp(argv[i], "--flash") && hasValue) {
            flash = std::atoi(argv[++i]);
            if (flash < 0 || flash > 4) return Fail("the flash level must be 0..4");
        } else if (!std::strcmp(argv[i], "--sheet")) {
            sheet = true;
        } else if (!std::strcmp(argv[i], "--loading-screen")) {
            loading = true;
        } else if (argv[i][0] != '-' && name.empty()) {
            name = argv[i];
        } else {
            std::fprintf(stderr, "halcyone-tool picture: bad argument '%s' (see --help)\n", argv[i]);
            return 2;
        }
    }
    if (out.empty() || int(sheet) + int(loading) + int(!scene.empty()) + int(!name.empty()) != 1) {
        std::fprintf(
            stderr,
            "halcyone-tool picture: give one NAME, --sheet, --loading-screen or --preview, and -o (see --help)\n");
        return 2;
    }

    std::string error;
    RgbImage image;
    std::vector<uint8_t> bytes;
    if (!scene.empty()) {
        const EntryReader read = [&](const std::string& entry, std::vector<uint8_t>& bytes) {
            std::string ignored;
            return ReadEntryFile(InFolder(folder, entry), bytes, ignored);
        };
        const bool drawn = scene == "sunset" ? SunsetPreview(read, frame, image, error)
                                             : GlowPreview(read, scene, std::min(frame, 1064), flash, image, error);
        if (!drawn) return Fail(error);
    } else if (sheet) {
        std::vector<std::pair<std::string, RgbImage>> pictures;
        for (const ManifestEntry& entry : Manifest()) {
            const std::string path = InFolder(folder, entry.name);
            if (!std::filesystem::exists(path)) continue;
            if (!ReadEntry(entry, path, bytes, error)) return Fail(error);
            std::vector<uint8_t> palette;
            if (entry.palette && !ReadEntryFile(InFolder(folder, entry.palette), palette, error)) palette.clear();
            const int fit = std::max(1, std::min(320 / entry.width, 200 / entry.height));
            pictures.emplace_back(entry.name,
                                  RenderEntry(entry, bytes, palette.size() >= 768 ? palette.data() : nullptr,
                                              entry.kind == EntryKind::Font ? 2 : fit));
        }
        if (pictures.empty()) return Fail("no data entries in " + folder);
        image = ContactSheet(pictures, error);
        if (!error.empty()) return Fail(error);
    } else {
        const ManifestEntry* entry = ManifestFind(loading ? "font.raw" : name);
        if (!entry) return Fail("'" + name + "' is not a data entry of the show");
        if (!ReadEntry(*entry, from.empty() ? InFolder(folder, entry->name) : from, bytes, error)) return Fail(error);
        if (loading) {
            image = LoadingScreen(bytes);
        } else {
            std::vector<uint8_t> palette;
            const std::string chosen = !paletteName.empty() ? paletteName : (entry->palette ? entry->palette : "");
            if (!chosen.empty()) {
                const std::string path = std::filesystem::exists(chosen) ? chosen : InFolder(folder, chosen);
                if (!ReadEntryFile(path, palette, error)) {
                    if (!paletteName.empty()) return Fail(error);
                    palette.clear();  // the usual palette is only a preference
                } else if (palette.size() < 768) {
                    return Fail(path + " is too short to be a palette");
                }
            }
            image = RenderEntry(*entry, bytes, palette.empty() ? nullptr : palette.data(), scale);
        }
    }
    if (!WritePng(out, image, error)) return Fail(error);
    return 0;
}
