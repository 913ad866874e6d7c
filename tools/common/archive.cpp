/*
 * Packs named entries into an archive and reads them back. Each entry's bytes are stored raw or
 * crunched and concatenated. They are followed by one LoaderEntry record per entry and a 4-byte
 * little-endian count of the directory's bytes, so a reader can find the directory from the end.
 * AppendArchive places such an archive after a copy of the program, and ReadProgramEntry finds an
 * entry there again through the loader. EntrySource chooses between an entry carried by a program
 * and a plain file, taking its choice from command-line arguments.
 */
#include "common/archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/crunch_encode.h"
#include "data/loader.h"

namespace fs = std::filesystem;

namespace {

// std::strchr also matches the string's terminating zero, so this is true for '\0';
// ArchiveNameError tests for '\0' separately for that reason.
bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c);
}

// Little-endian, least significant byte first.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

}  // namespace

// Checks 8.3-style names and returns a message on the first rule broken, or no message when the
// name passes. A name without a dot needs no extension. For "a.b.c" the base is "a" and the
// extension "b.c", which is short enough but holds a dot. "A.TXT" fails on its capitals.
std::string ArchiveNameError(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return "the name before the dot must have 1 to 8 characters";
    if (dot != std::string::npos && (extension.empty() || extension.size() > 3))
        return "the extension must have 1 to 3 characters";
    if (extension.find('.') != std::string::npos) return "only one dot is allowed";
    for (char c : name)
        if (c != '.' && (c == '\0' || !NameCharacter(c)))
            return "only lower-case letters, digits and !#$%&'()-@^_`{}~ are allowed";
    return "";
}

std::vector<uint8_t> PackArchive(const std::vector<ArchiveInput>& entries, PackMode mode) {
    std::vector<uint8_t> out;
    std::vector<LoaderEntry> directory;
    std::vector<uint64_t> starts;
    for (const ArchiveInput& input : entries) {
        // Any bad name or any entry over UINT32_MAX bytes fails the whole archive with an empty
        // result.
        if (!ArchiveNameError(input.name).empty() || input.data.size() > UINT32_MAX) return {};
        std::vector<uint8_t> packed;
        int crunchMode = 0;
        // Forced Lz or Huffman keeps the crunched bytes even when they are larger than the input.
        if (mode == PackMode::Lz || mode == PackMode::Huffman) {
            crunchMode = mode == PackMode::Lz ? 1 : 2;
            packed = crunchMode == 1 ? CrunchEncodeLz(input.data) : CrunchEncodeHuffman(input.data);
        } else if (mode == PackMode::Auto) {
            std::vector<uint8_t> lz = CrunchEncodeLz(input.data), huffman = CrunchEncodeHuffman(input.data);
            // Auto takes LZ only if it is strictly smaller than the input and no larger than
            // Huffman. Otherwise it takes Huffman if smaller than the input, and otherwise stores
            // raw. With 100 raw bytes and both coders at 60, LZ wins.
            if (lz.size() < input.data.size() && lz.size() <= huffman.size()) {
                crunchMode = 1;
                packed = std::move(lz);
            } else if (huffman.size() < input.data.size()) {
                crunchMode = 2;
                packed = std::move(huffman);
            }
        }
        const std::vector<uint8_t>& data = crunchMode == 0 ? input.data : packed;
        LoaderEntry entry{};
        // The entry is zero-initialized first, so a name shorter than the field is padded with
        // zeros.
        std::memcpy(entry.name, input.name.data(), input.name.size());
        entry.crunchMode = uint8_t(crunchMode);
        entry.unpackedSize = uint32_t(input.data.size());
        entry.packedSize = uint32_t(data.size());
        directory.push_back(entry);
        starts.push_back(out.size());
        out.insert(out.end(), data.begin(), data.end());
    }
    // The 4 counts the trailing size word itself.
    const uint64_t directoryBytes = directory.size() * sizeof(LoaderEntry) + 4;
    const uint64_t total = out.size() + directoryBytes;
    if (total > UINT32_MAX) return {};
    // Distance counts back from the archive's end to the entry's start. Example: with entries of
    // 10 and 20 bytes, the first distance is total and the second total - 10.
    for (size_t i = 0; i < directory.size(); i++) directory[i].distance = uint32_t(total - starts[i]);
    const size_t at = out.size();
    // Resizing zero-fills the tail; the directory is then copied in and the size word written
    // last.
    out.resize(size_t(total));
    std::memcpy(out.data() + at, directory.data(), directory.size() * sizeof(LoaderEntry));
    PutWord(out, size_t(total) - 4, uint32_t(directoryBytes));
    return out;
}

// Takes only regular files, sorted by file name so the archive's order does not depend on the
// directory listing. Entries are cleared first; on failure they hold only the files read so far.
bool ReadArchiveInputs(const std::string& folder, std::vector<ArchiveInput>& entries, std::string& error) {
    std::error_code code;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code))
        if (it->is_regular_file()) files.push_back(it->path());
    if (code) {
        error = folder + ": " + code.message();
        return false;
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    entries.clear();
    for (const fs::path& file : files) {
        ArchiveInput input{file.filename().string(), {}};
        if (const std::string why = ArchiveNameError(input.name); !why.empty()) {
            error = file.string() + ": not a valid entry name (" + why + ")";
            return false;
        }
        if (!ReadFileBytes(file.string(), input.data, error)) return false;
        entries.push_back(std::move(input));
    }
    return true;
}

// Reads in 64 KiB chunks until fread returns nothing, then tells end of file from a read error
// with ferror.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    bytes.clear();
    if (file) {
        uint8_t buffer[1 << 16];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        if (!std::ferror(file.get())) return true;
    }
    error = path + ": cannot read (" + std::strerror(errno) + ")";
    return false;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    File file(std::fopen(path.c_str(), "wb"), std::fclose);
    // An empty vector skips fwrite. Releasing the handle before fclose lets a failed close count
    // as a failure without the deleter closing twice.
    if (file && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size()) &&
        std::fclose(file.release()) == 0)
        return true;
    error = path + ": cannot write (" + std::strerror(errno) + ")";
    return false;
}

bool AppendArchive(const std::string& program, const std::vector<uint8_t>& archive, const std::string& output,
                   std::string& error) {
    std::error_code code;
    if (!fs::exists(program, code)) {
        error = program + ": no such file";
        return false;
    }
    // equivalent is consulted only when output exists. When output already is the program, the
    // archive is appended in place without copying.
    if (!fs::exists(output, code) || !fs::equivalent(program, output, code)) {
        fs::copy_file(program, output, fs::copy_options::overwrite_existing, code);
        if (code) {
            error = output + ": cannot copy " + program + " (" + code.message() + ")";
            return false;
        }
    }
    File file(std::fopen(output.c_str(), "ab"), std::fclose);
    if (file && std::fwrite(archive.data(), 1, archive.size(), file.get()) == archive.size() &&
        std::fclose(file.release()) == 0)
        return true;
    error = output + ": cannot append (" + std::strerror(errno) + ")";
    return false;
}

bool ReadProgramEntry(const std::string& program, const std::string& name, std::vector<uint8_t>& bytes,
                      std::string& error) {
    std::FILE* file = std::fopen(program.c_str(), "rb");
    if (!file) {
        error = "cannot open " + program;
        return false;
    }
    if (LoaderAttach(file) != LoaderStatus::Ok) {
        error = program + " carries no loader data file";
        return false;
    }
    const int index = LoaderFind(name.c_str());
    // Only a found entry that passes LoaderCheckEntry is decoded, into a buffer sized to its
    // unpacked length.
    bool ok = index >= 0 && LoaderCheckEntry(index) == LoaderStatus::Ok;
    if (ok) {
        bytes.resize(LoaderEntryAt(index).unpackedSize);
        ok = LoaderDecodeEntry(index, bytes) == LoaderStatus::Ok;
    }
    LoaderClose();
    // The message tells a missing entry from one that could not be read.
    if (!ok) error = program + (index < 0 ? " has no entry '" : ": cannot read the entry '") + name + "'";
    return ok;
}

// Returns true when argv[i] was consumed, advancing i past an option's value. Only the first bare
// argument becomes the name; a second one is refused.
bool EntrySource::TakeArgument(int argc, char** argv, int& i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--program") && hasValue) {
        program = argv[++i];
    } else if (!std::strcmp(argv[i], "--file") && hasValue) {
        path = argv[++i];
    } else if (argv[i][0] != '-' && name.empty()) {
        name = argv[i];
    } else {
        return false;
    }
    return true;
}

std::string EntrySource::Fault() const {
    // Exactly one of an entry name and a file path must be given.
    return name.empty() == path.empty() ? "give an entry name or --file PATH (see --help)" : "";
}

bool EntrySource::Read(std::vector<uint8_t>& bytes, std::string& error) const {
    return path.empty() ? ReadProgramEntry(program, name, bytes, error) : ReadFileBytes(path, bytes, error);
}
