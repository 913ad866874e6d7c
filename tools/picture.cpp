// halcyone-tool picture: draws a data entry (picture, texture, stamp, mask,
// font, palette, table) as a PNG, or all entries as one contact sheet. The
// scenes themselves are drawn by the show: halcyone-tool render.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "common/entry_view.h"
#include "common/fail.h"
#include "common/png_io.h"
#include "data/loader.h"
#include "forge/manifest.h"

namespace {

// Entries are small; anything larger is refused rather than read.
constexpr uint64_t kLargestEntry = 16u << 20;

// Deleter that lets unique_ptr close the file on every return of ReadEntryFile.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Reads a plain file whole into bytes; its size is checked first, so a file above kLargestEntry
// (16,777,216 bytes) is refused without being opened.
bool ReadEntryFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    // The error_code form of file_size reports a missing or unreadable file through code instead
    // of throwing.
    const auto size = std::filesystem::file_size(path, code);
    if (code) {
        error = "cannot read " + path + ": " + code.message();
        return false;
    }
    if (size > kLargestEntry) {
        error = path + " is too large to be a data entry";
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    // bytes is resized before the read, so after a short read it still has the full size; callers
    // must go by the return value.
    bytes.resize(size);
    if (!file || std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

// Where the entries come from: the loader data file at the end of a program
// (or a bare one), or a folder of plain files.
struct Source {
    std::string archive;
    std::string folder;
    // The archive path when one is set, else the folder; used in error messages.
    std::string Describe() const { return archive.empty() ? folder : archive; }
};

// Keeps the archive's directory open while the command runs.
struct ArchiveOpen {
    // True only once LoaderAttach succeeded, so the destructor closes the loader only then.
    bool open = false;
    ~ArchiveOpen() {
        if (open) LoaderClose();
    }
};

// On success the loader stays attached for all later LoaderFind and LoaderDecodeEntry calls, and
// the guard closes it when the command ends; error is set only on failure.
bool OpenArchive(const std::string& path, ArchiveOpen& guard, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    if (LoaderAttach(file) != LoaderStatus::Ok) {
        error = path + " carries no loader data file";
        return false;
    }
    guard.open = true;
    return true;
}

// A folder source reads the file of the entry's name inside the folder; an archive source looks
// the name up among the attached loader's entries.
bool ReadNamed(const Source& source, const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    if (source.archive.empty())
        return ReadEntryFile((std::filesystem::path(source.folder) / name).string(), bytes, error);
    const int index = LoaderFind(name.c_str());
    if (index < 0) {
        error = source.archive + " has no entry '" + name + "'";
        return false;
    }
    const uint32_t size = LoaderEntryAt(index).unpackedSize;
    // The size limit and LoaderCheckEntry are tested before memory is reserved; a failure here
    // reads "cannot be read", while one during decoding reads "damaged".
    if (size > kLargestEntry || LoaderCheckEntry(index) != LoaderStatus::Ok) {
        error = source.archive + ": the entry '" + name + "' cannot be read";
        return false;
    }
    bytes.resize(size);
    if (LoaderDecodeEntry(index, bytes) != LoaderStatus::Ok) {
        error = source.archive + ": the entry '" + name + "' is damaged";
        return false;
    }
    return true;
}

bool HasNamed(const Source& source, const std::string& name) {
    // In an archive, presence is a successful lookup; in a folder, an error while checking counts
    // as absent.
    if (!source.archive.empty()) return LoaderFind(name.c_str()) >= 0;
    std::error_code code;
    return std::filesystem::exists(std::filesystem::path(source.folder) / name, code);
}

// The entry's bytes, checked against its manifest size.
bool CheckSize(const ManifestEntry& entry, const std::string& where, const std::vector<uint8_t>& bytes,
               std::string& error) {
    // The size must match exactly: 64000 bytes against a manifest size of 64768 fails, naming both
    // numbers.
    if (bytes.size() == entry.size) return true;
    error = where + ": " + std::to_string(bytes.size()) + " bytes, but " + entry.name + " has " +
            std::to_string(entry.size);
    return false;
}

// The show beside this tool when it carries its data, else the data folder
// beside the tool, else the current folder.
Source DefaultSource(ArchiveOpen& guard) {
    // Uses the /proc/self/exe link, which exists on Linux, to find the tool's own folder.
    std::error_code code;
    const auto beside = std::filesystem::read_symlink("/proc/self/exe", code).parent_path();
    std::string ignored;
    // A program named halcyone beside the tool is used only if it opens and carries loader data;
    // otherwise its error is dropped and the data folder is tried.
    if (!code && std::filesystem::exists(beside / "halcyone", code) &&
        OpenArchive((beside / "halcyone").string(), guard, ignored))
        return {(beside / "halcyone").string(), ""};
    // The same code serves both checks: if checking for the program itself reported an error, the
    // data folder is skipped as well and the current folder is used.
    if (!code && std::filesystem::is_directory(beside / "data", code)) return {"", (beside / "data").string()};
    return {"", "."};
}

// Returns 0 so that --help exits successfully.
int Usage() {
    std::printf(
        "usage: halcyone-tool picture NAME -o OUT.png [--palette NAME] [--scale N] [SOURCE]\n"
        "       halcyone-tool picture --sheet -o OUT.png [SOURCE]\n"
        "Draws the data entry NAME by the layout the manifest gives it: pixels through\n"
        "a palette (--palette: a palette entry, or a file; else the palette the show\n"
        "draws the entry through, or the entry's own palette block; else a grey ramp\n"
        "over its values), a palette as a swatch, the font as its glyphs, a flow table\n"
        "as a map of its offsets, a table of values as a curve.\n"
        "  --sheet           every entry found, with its name, on one sheet\n"
        "SOURCE: --archive FILE (the loader data file at the end of a program, or a\n"
        "bare one), --dir DIR (plain files), or --from FILE (NAME itself as a plain\n"
        "file). Default: the show beside this tool, else the data folder beside it,\n"
        "else the current folder.\n");
    return 0;
}

}  // namespace

int CommandPicture(int argc, char** argv) {
    std::string name, out, paletteName, from, folder, archive;
    bool sheet = false;
    int scale = 1;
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
        } else if (!std::strcmp(argv[i], "--archive") && hasValue) {
            archive = argv[++i];
        } else if (!std::strcmp(argv[i], "--scale") && hasValue) {
            // atoi turns a non-number into 0, which the range check refuses like any scale outside
            // 1..16.
            scale = std::atoi(argv[++i]);
            if (scale < 1 || scale > 16) return Fail("picture", "the scale must be 1..16");
        } else if (!std::strcmp(argv[i], "--sheet")) {
            sheet = true;
        } else if (argv[i][0] != '-' && name.empty()) {
            name = argv[i];
        } else {
            return Fail("picture", std::string("bad argument '") + argv[i] + "' (see --help)", kExitBadArguments);
        }
    }
    // Exactly one of NAME and --sheet: both make the sum 2, neither makes it 0; -o is always
    // required, and --dir and --archive exclude each other.
    if (out.empty() || int(sheet) + int(!name.empty()) != 1 || (!folder.empty() && !archive.empty())) {
        return Fail("picture", "give one NAME or --sheet, -o, and at most one of --dir and --archive (see --help)",
                    kExitBadArguments);
    }

    std::string error;
    ArchiveOpen guard;
    Source source;
    if (!archive.empty()) {
        // An archive named with --archive that cannot be opened is fatal, while the default source
        // always yields somewhere to look.
        if (!OpenArchive(archive, guard, error)) return Fail("picture", error);
        source.archive = archive;
    } else if (!folder.empty()) {
        source.folder = folder;
    } else {
        source = DefaultSource(guard);
    }

    RgbImage image;
    std::vector<uint8_t> bytes;
    // The sheet uses neither --from nor --palette; each entry is drawn through the palette the
    // manifest names for it.
    if (sheet) {
        std::vector<std::pair<std::string, RgbImage>> pictures;
        for (const ManifestEntry& entry : Manifest()) {
            // Entries of other kinds and entries the source lacks are skipped, but one that is
            // present and cannot be read, or has the wrong size, ends the whole sheet.
            if (!IsPictureKind(entry.kind) || !HasNamed(source, entry.name)) continue;
            if (!ReadNamed(source, entry.name, bytes, error) || !CheckSize(entry, source.Describe(), bytes, error))
                return Fail("picture", error);
            std::vector<uint8_t> palette;
            // A palette that cannot be read is dropped, and one shorter than 768 bytes is passed
            // as null below, so the entry is still drawn.
            if (entry.palette && !ReadNamed(source, entry.palette, palette, error)) palette.clear();
            // The largest whole factor that fits 320 x 200, at least 1: a 64 x 32 entry gets
            // min(5, 6) = 5, a 640 x 400 one gets 1; fonts are drawn at 2 regardless.
            const int fit = std::max(1, std::min(320 / entry.width, 200 / entry.height));
            pictures.emplace_back(entry.name,
                                  RenderEntry(entry, bytes, palette.size() >= 768 ? palette.data() : nullptr,
                                              entry.kind == EntryKind::Font ? 2 : fit));
        }
        if (pictures.empty()) return Fail("picture", "no data entries in " + source.Describe());
        // A dropped palette may have left a message in error, so it is cleared before ContactSheet
        // reports through it.
        error.clear();
        image = ContactSheet(pictures, error);
        if (!error.empty()) return Fail("picture", error);
    } else {
        // Only names the manifest knows can be drawn, and its entry decides the layout; music,
        // object files and recordings are refused with their own messages.
        const ManifestEntry* entry = ManifestFind(name);
        if (!entry) return Fail("picture", "'" + name + "' is not a data entry of the show");
        if (entry->kind == EntryKind::Module) return Fail("picture", "'" + name + "' is music, not a picture");
        if (entry->kind == EntryKind::Object) return Fail("picture", "'" + name + "' is an object file, not a picture");
        if (entry->kind == EntryKind::Recording)
            return Fail("picture", "'" + name + "' is a motion recording, not a picture");
        const bool read =
            from.empty() ? ReadNamed(source, entry->name, bytes, error) : ReadEntryFile(from, bytes, error);
        if (!read || !CheckSize(*entry, from.empty() ? source.Describe() : from, bytes, error))
            return Fail("picture", error);
        {
            std::vector<uint8_t> palette;
            // --palette wins over the manifest's palette; with neither, no palette is read.
            const std::string chosen = !paletteName.empty() ? paletteName : (entry->palette ? entry->palette : "");
            if (!chosen.empty()) {
                std::error_code code;
                // A chosen name that is a regular file on disk is read as a file, otherwise as an
                // entry of the source.
                const bool found = std::filesystem::is_regular_file(chosen, code)
                                       ? ReadEntryFile(chosen, palette, error)
                                       : ReadNamed(source, chosen, palette, error);
                if (!found) {
                    // A palette that fails to load is fatal only when --palette asked for it.
                    if (!paletteName.empty()) return Fail("picture", error);
                    palette.clear();  // the usual palette is only a preference
                } else if (palette.size() < 768) {
                    return Fail("picture", chosen + " is too short to be a palette");
                }
            }
            // An empty palette is passed as null.
            image = RenderEntry(*entry, bytes, palette.empty() ? nullptr : palette.data(), scale);
        }
    }
    if (!WritePng(out, image, error)) return Fail("picture", error);
    return 0;
}
