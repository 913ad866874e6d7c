// Writing the loader data file: entries, their directory and its size, as a
// block that can be appended to any file (the show's program file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveInput {
    std::string name;
    std::vector<uint8_t> data;
};

// Auto stores each entry in whichever of crunch modes 0, 1 and 2 is smallest
// (the lower mode on a tie); the others use one mode for every entry.
enum class PackMode { Auto, Stored, Lz, Huffman };

// Empty when `name` is a valid entry name: an 8.3 name in lower case (base of
// 1..8 characters, optional extension of 1..3), at most 12 characters.
// Otherwise what is wrong with it.
std::string ArchiveNameError(const std::string& name);

// The entries' data in the given order, then the directory, then its size.
// Empty when a name is not valid or the archive would not fit the 32-bit
// sizes of the format.
std::vector<uint8_t> PackArchive(const std::vector<ArchiveInput>& entries, PackMode mode);

// Every plain file of `folder`, in name order, as entries. False, with a
// message naming the file, when a name is not a valid entry name or a file
// cannot be read.
bool ReadArchiveInputs(const std::string& folder, std::vector<ArchiveInput>& entries, std::string& error);

// Writes `program` followed by `archive` to `output` (with the program's
// permissions); `output` may be the program itself.
bool AppendArchive(const std::string& program, const std::vector<uint8_t>& archive, const std::string& output,
                   std::string& error);

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// The unpacked bytes of the entry `name` of the loader data file at the end
// of `program`; false with a reason when the file, its data or the entry
// cannot be read.
bool ReadProgramEntry(const std::string& program, const std::string& name, std::vector<uint8_t>& bytes,
                      std::string& error);

// Where a tool command reads one data entry from: the entry `name` of the
// loader data file at the end of `program` (by default the halcyone next to
// the tool), or the plain file `path`.
struct EntrySource {
    std::string name, program, path;

    // Takes argument i (and its value) if it is --program FILE, --file PATH or
    // the entry's name; false leaves it to the command.
    bool TakeArgument(int argc, char** argv, int& i);
    // Empty when exactly one of a name and a path is given.
    std::string Fault() const;
    std::string Label() const { return path.empty() ? name : path; }
    bool Read(std::vector<uint8_t>& bytes, std::string& error) const;
};
