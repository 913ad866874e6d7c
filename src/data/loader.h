// The loader data file: an archive of named entries appended to the program
// file, read from its end.
//
//   ... program image ... | entries' data | directory: N records of 26 bytes | D
//
// D (4 bytes, little-endian) is the size of the directory counting itself. An
// entry's data starts `distance` bytes before the end of the file and is stored
// as its crunch mode produced it: 0 stored, 1 method 1, 2 and 4 method 5;
// 3 and 6 (lzh) are not supported. Lookups are by exact name, first match.
//
// Without an open loader data file (option /l) every load falls back to the
// plain file of the same name in the current folder.
//
// An entry that the show reads at a fixed size (data/entry_size.h) and has
// another size ends the program when it is loaded, whole or in part:
// "GUError: NAME has N bytes instead of M", text mode, exit 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#pragma pack(push, 1)
struct LoaderEntry {
    char name[13];  // 8.3 name, NUL-padded
    uint8_t crunchMode;
    uint32_t unpackedSize;
    uint32_t distance;    // of the first data byte from the end of the file
    uint32_t packedSize;  // read only for stored entries
};
#pragma pack(pop)
static_assert(sizeof(LoaderEntry) == 26);

// A sequential reader over one entry (or over a plain file, without the
// loader data file).
struct LoaderStream {
    uint8_t* data;
    uint32_t size;
    uint32_t position;
    std::FILE* file;
};

// The unpacked size of the entry loaded last.
extern uint32_t LoaderLastSize;

// 1 on success; 0 after printing "Loader-data-file not found", "You really
// need much more memory.." or "Loader-data-file damaged" (the directory size
// is below 4 or beyond the file, or the directory cannot be read).
int LoaderOpen(const char* fileName);
void LoaderClose();
bool LoaderIsOpen();

// Index of the first entry named exactly `name`, or -1.
int LoaderFind(const char* name);
// Decodes entry `index` into a destination that holds its unpacked size.
// Modes 3 and 6 end the program ("lzh not supported yet!", exit 1); an
// undefined mode prints "Unknown crunch-mode %d" and leaves the destination
// as it was; a damaged entry ends the program ("Damaged entry '%s' in the
// loader data file", text mode, exit 1).
void LoaderReadEntry(int index, void* destination);
// A MemAlloc block with the whole entry, or null if the name is missing or
// memory runs out; a damaged entry ends the program as in LoaderReadEntry.
// The block of an entry of an undefined mode comes back cleared. Without the
// loader data file it reads the plain file, null when that cannot be read.
void* LoaderLoad(const char* name);
// Like LoaderLoad, but a missing entry or a lack of memory ends the program:
// "Unable to load '%s'", text mode, exit 1. Without the loader data file it
// reads the plain file, failing through GUError.
void* LoaderLoadOrDie(const char* name);
// Copies bytes offset .. offset + count - 1 of the entry into destination; the
// part of the range beyond the entry's end is left as it was. A missing entry
// ends the program: "Unable to load '%s'", text mode, exit 1; without the
// loader data file, a plain file that cannot be opened or read fails through
// GUError ("Can't open file %s", "File read error").
void LoaderLoadPart(const char* name, void* destination, uint32_t offset, uint32_t count);

// Null if the record cannot be allocated; `mode` is used by the plain-file
// open only.
LoaderStream* LoaderStreamOpen(const char* name, const char* mode);
// The number of whole items read; a partial last item is copied but not counted.
size_t LoaderStreamRead(void* destination, size_t itemSize, size_t itemCount, LoaderStream* stream);
void LoaderStreamClose(LoaderStream* stream);

// The program's own file as the operating system reports it; empty if unknown.
std::string LoaderProgramPath();

// ---- checked access, without messages or exits (tools, tests, fuzzing) ----

enum class LoaderStatus { Ok, NotFound, NoMemory, Damaged, Lzh, UnknownMode };

// Takes over an open file (also on failure) and reads its directory.
LoaderStatus LoaderAttach(std::FILE* file);
int LoaderEntryCount();
const LoaderEntry& LoaderEntryAt(int index);
// The entry's name up to its NUL (at most 13 characters).
std::string LoaderEntryName(const LoaderEntry& entry);
// Damaged when the entry's data lies outside the data part of the file, a
// stored entry's packed and unpacked sizes differ, or the unpacked size is
// beyond what the rest of the data can produce.
LoaderStatus LoaderCheckEntry(int index);
// Checks and decodes the entry into the destination, which must hold its
// unpacked size; Damaged also when the data is malformed or ends early.
LoaderStatus LoaderDecodeEntry(int index, std::span<uint8_t> destination);
