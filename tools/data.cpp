// halcyone-tool data: packs a folder of plain files into a loader data file,
// appends one to a program, lists one, and unpacks its entries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive.h"
#include "common/fail.h"
#include "data/loader.h"

namespace {

// Printed whole for --help.
const char kUsage[] =
    "usage: halcyone-tool data pack DIR -o FILE [--mode auto|0|1|2]\n"
    "       halcyone-tool data append PROGRAM DIR [-o OUT] [--mode auto|0|1|2]\n"
    "       halcyone-tool data list FILE\n"
    "       halcyone-tool data extract FILE -o DIR [NAME...]\n"
    "pack:    one entry per plain file of DIR, in name order (8.3 names in lower\n"
    "         case); --mode stores every entry in crunch mode 0 (stored), 1 or 2,\n"
    "         or each in the smallest of them (auto, the default).\n"
    "append:  packs DIR and appends it to PROGRAM, or to a copy of it named OUT.\n"
    "list:    one line per entry: name, crunch mode, unpacked size, packed size.\n"
    "extract: writes the entries (all, or the NAMEs) as plain files into DIR;\n"
    "         entries whose names could leave DIR (or name no file) are refused\n"
    "         after the others are written.\n";

struct Arguments {
    // The action word is element 0 here, followed by its operands.
    std::vector<std::string> positional;
    std::string output;
    PackMode mode = PackMode::Auto;
    bool help = false;
};

bool ParseArguments(int argc, char** argv, Arguments& args) {
    // Every element of argv is examined. A final "-o" or "--mode" with no value falls through to
    // the dash test and fails. A lone "-" counts as a positional argument. When an option repeats,
    // its last value wins.
    for (int i = 0; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help")) {
            args.help = true;
        } else if (!std::strcmp(argv[i], "-o") && hasValue) {
            args.output = argv[++i];
        } else if (!std::strcmp(argv[i], "--mode") && hasValue) {
            const std::string mode = argv[++i];
            if (mode == "auto")
                args.mode = PackMode::Auto;
            else if (mode == "0")
                args.mode = PackMode::Stored;
            else if (mode == "1")
                args.mode = PackMode::Lz;
            else if (mode == "2")
                args.mode = PackMode::Huffman;
            else
                return false;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return false;
        } else {
            args.positional.push_back(argv[i]);
        }
    }
    return true;
}

bool Pack(const std::string& folder, PackMode mode, std::vector<uint8_t>& archive, std::string& error) {
    std::vector<ArchiveInput> entries;
    if (!ReadArchiveInputs(folder, entries, error)) return false;
    archive = PackArchive(entries, mode);
    // PackArchive signals entries that cannot fit by returning an empty archive.
    if (archive.empty()) error = folder + ": the entries do not fit a loader data file (4 GB at most)";
    return !archive.empty();
}

bool OpenArchive(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    // On success the loader keeps reading from `file`, and the caller ends with LoaderClose.
    switch (LoaderAttach(file)) {
        case LoaderStatus::Ok: return true;
        case LoaderStatus::NoMemory: error = path + ": not enough memory for the directory"; return false;
        default:
            error = path + ": not a loader data file (its directory size is below 4 or beyond the file)";
            return false;
    }
}

int List(const std::string& path) {
    std::string error;
    if (!OpenArchive(path, error)) return Fail("data", error);
    for (int i = 0; i < LoaderEntryCount(); i++) {
        const LoaderEntry& entry = LoaderEntryAt(i);
        // One line per entry, in directory order: name, crunch mode, unpacked size, packed size.
        std::printf("%s %d %u %u\n", LoaderEntryName(entry).c_str(), entry.crunchMode, unsigned(entry.unpackedSize),
                    unsigned(entry.packedSize));
    }
    LoaderClose();
    return 0;
}

// Why an entry's name cannot be a file of the output folder, or empty when it
// can. Any other name (upper case, a long one) is a plain file name there.
std::string UnsafeNameError(const std::string& name) {
    // Only empty and dot names and path separators are refused. Both "/" and "\\" are refused on
    // every platform.
    if (name.empty() || name == "." || name == "..") return "it names no file";
    if (name.find_first_of("/\\") != std::string::npos) return "it could leave the output folder";
    return "";
}

int Extract(const std::string& path, const std::string& folder, const std::vector<std::string>& names) {
    std::string error;
    if (!OpenArchive(path, error)) return Fail("data", error);
    // Every NAME is looked up before anything is written, so one unknown name writes no files.
    for (const std::string& name : names)
        if (LoaderFind(name.c_str()) < 0) return Fail("data", path + ": no entry named '" + name + "'");
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) return Fail("data", folder + ": " + code.message());
    std::set<std::string> written;
    int refused = 0;
    for (int i = 0; i < LoaderEntryCount(); i++) {
        const LoaderEntry& entry = LoaderEntryAt(i);
        const std::string name = LoaderEntryName(entry);
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        // A later entry whose name has already been seen is skipped, matching the first-entry
        // lookup. The name is recorded before the safety test, so a second entry with a refused
        // name is reported as a duplicate, not refused again.
        if (!written.insert(name).second) {
            std::fprintf(stderr, "halcyone-tool data: skipping entry %d, a later '%s' (the show loads the first)\n", i,
                         name.c_str());
            continue;
        }
        if (const std::string why = UnsafeNameError(name); !why.empty()) {
            // The other entries are still written; the refusal is the result.
            Fail("data", path + ": entry " + std::to_string(i) + " has an unsafe name ('" + name + "': " + why + ")");
            refused++;
            continue;
        }
        std::vector<uint8_t> data;
        // The entry is checked before its unpacked size is allocated.
        LoaderStatus status = LoaderCheckEntry(i);
        if (status == LoaderStatus::Ok) {
            // A method-5 entry of a few bytes may claim up to 4 GB.
            try {
                // An unpacked size far beyond available memory throws bad_alloc, which is turned
                // into NoMemory.
                data.resize(entry.unpackedSize);
                status = LoaderDecodeEntry(i, data);
            } catch (const std::bad_alloc&) {
                status = LoaderStatus::NoMemory;
            }
        }
        // The first entry that cannot be decoded ends the extract. Files written before it stay in
        // the folder.
        switch (status) {
            case LoaderStatus::Ok: break;
            case LoaderStatus::Lzh:
            case LoaderStatus::UnknownMode:
                return Fail("data", path + ": '" + name + "' has crunch mode " + std::to_string(entry.crunchMode) +
                                        ", which cannot be decoded");
            case LoaderStatus::NoMemory:
                return Fail("data", path + ": not enough memory for '" + name + "' (" +
                                        std::to_string(entry.unpackedSize) + " bytes)");
            default: return Fail("data", path + ": '" + name + "' is damaged");
        }
        if (!WriteFileBytes((std::filesystem::path(folder) / name).string(), data, error)) return Fail("data", error);
    }
    LoaderClose();
    // The exit code is 1 when any name was refused, even though every other entry was written.
    return refused ? 1 : 0;
}

}  // namespace

int CommandData(int argc, char** argv) {
    Arguments args;
    // Parsing runs before the --help test, so a bad argument fails even when --help is also given.
    if (!ParseArguments(argc, argv, args)) return Fail("data", "bad argument (see --help)", kExitBadArguments);
    if (args.help) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (args.positional.empty()) return Fail("data", "missing action (see --help)", kExitBadArguments);
    const std::string action = args.positional[0];
    const std::vector<std::string> rest(args.positional.begin() + 1, args.positional.end());
    std::string error;
    if (action == "pack") {
        if (rest.size() != 1 || args.output.empty())
            return Fail("data", "pack needs DIR and -o FILE (see --help)", kExitBadArguments);
        std::vector<uint8_t> archive;
        if (!Pack(rest[0], args.mode, archive, error) || !WriteFileBytes(args.output, archive, error))
            return Fail("data", error);
        return 0;
    }
    if (action == "append") {
        if (rest.size() != 2) return Fail("data", "append needs PROGRAM and DIR (see --help)", kExitBadArguments);
        std::vector<uint8_t> archive;
        // Without -o, the archive is appended to PROGRAM itself.
        const std::string output = args.output.empty() ? rest[0] : args.output;
        if (!Pack(rest[1], args.mode, archive, error) || !AppendArchive(rest[0], archive, output, error))
            return Fail("data", error);
        return 0;
    }
    if (action == "list") {
        if (rest.size() != 1) return Fail("data", "list needs FILE (see --help)", kExitBadArguments);
        return List(rest[0]);
    }
    if (action == "extract") {
        if (rest.empty() || args.output.empty())
            return Fail("data", "extract needs FILE and -o DIR (see --help)", kExitBadArguments);
        // Any operands after FILE become the NAMEs. With none, every entry is extracted.
        return Extract(rest[0], args.output, std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    return Fail("data", "unknown action (see --help)", kExitBadArguments);
}
