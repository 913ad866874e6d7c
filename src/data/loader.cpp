/*
 * Reads named entries from an archive appended to a file, using a directory loaded into memory
 * once, and falls back to plain files in the current folder when no archive is attached. The state
 * is global: the open file, the directory, the count and the file-size and data-end offsets are
 * set together by LoaderAttach and cleared together by LoaderClose, and every lookup, check and
 * decode reads them. A load runs from LoaderFind to LoaderCheckEntry, which tests bounds and size
 * plausibility without decoding, and then to LoaderDecodeEntry, which copies a stored entry or
 * feeds a crunch decoder through a file refill. The reporting wrappers turn statuses into messages
 * and exits.
 */
#include "data/loader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "data/crunch.h"
#include "data/entry_size.h"
#include "data/memlib.h"
#include "display/gu.h"
#include "display/vga.h"
#include "platform/platform.h"

// Set by a successful plain read, by LoaderLoad once its block is allocated (even if decoding then
// fails), and by a whole-range part load. A range part load leaves it unchanged.
uint32_t LoaderLastSize = 0;

namespace {

// Owned once attached: LoaderClose closes it. LoaderFind leaves it positioned at the found entry's
// start.
std::FILE* g_file = nullptr;
LoaderEntry* g_directory = nullptr;
int g_count = 0;
// True only after a fully successful attach. The public loaders test it to choose between the
// archive and plain files.
bool g_open = false;
int64_t g_fileSize = 0;
int64_t g_dataEnd = 0;  // where the directory begins

// The packed bytes of one entry, read through a buffer of our own: one load
// runs at a time, so one buffer serves them all.
uint8_t g_readBuffer[1 << 16];

// remaining starts at g_dataEnd minus the entry's start, so a decode never takes directory bytes
// as packed data.
struct FileSource {
    std::FILE* file;
    uint64_t remaining;  // bytes before the directory
};

// Reads min(remaining, 65536) bytes into the shared buffer and makes them the new window; a short
// read just gives a smaller window. A count of zero (remaining used up, end of file or read error)
// returns false, which ends the decoder's input. Example: remaining 70000 gives a window of 65536
// bytes, then one of 4464, then false.
bool RefillFromFile(CrunchInput& input) {
    auto* source = static_cast<FileSource*>(input.source);
    const size_t want = size_t(std::min<uint64_t>(source->remaining, sizeof g_readBuffer));
    const size_t got = want ? std::fread(g_readBuffer, 1, want, source->file) : 0;
    if (got == 0) return false;
    source->remaining -= got;
    input.cursor = g_readBuffer;
    input.end = g_readBuffer + got;
    return true;
}

// A distance larger than the file gives a negative start, which callers treat as damaged or skip.
int64_t EntryStart(const LoaderEntry& entry) { return g_fileSize - int64_t(entry.distance); }

// Also false while no archive is attached, because g_count is 0 then.
bool ValidIndex(int index) { return index >= 0 && index < g_count; }

// Reads the directory name, so index must be valid. It sets video mode 3 before printing, then
// exits with 1.
[[noreturn]] void FailDamaged(int index) {
    SetVideoMode(3);
    std::printf("Damaged entry '%s' in the loader data file\n", LoaderEntryName(g_directory[index]).c_str());
    PlatformExit(1);
}

[[noreturn]] void FailUnableToLoad(const char* name) {
    SetVideoMode(3);
    std::printf("Unable to load '%s'\n", name);
    PlatformExit(1);
}

// Decodes with the messages and exits of the loader; the status tells the
// caller whether the destination now holds the entry.
LoaderStatus ReadEntryReporting(int index, void* destination) {
    // With a valid index, the span below is sized to unpackedSize, so LoaderDecodeEntry's size
    // check passes by construction.
    if (!ValidIndex(index)) return LoaderStatus::NotFound;
    const LoaderEntry& entry = g_directory[index];
    const LoaderStatus status = LoaderDecodeEntry(index, {static_cast<uint8_t*>(destination), entry.unpackedSize});
    // Lzh exits here and Damaged exits through FailDamaged. UnknownMode only prints; it and any
    // other status (such as NoMemory) reach the caller with the destination unchanged.
    switch (status) {
        case LoaderStatus::Lzh: std::printf("lzh not supported yet!\n"); PlatformExit(1);
        case LoaderStatus::UnknownMode: std::printf("Unknown crunch-mode %d\n", entry.crunchMode); break;
        case LoaderStatus::Damaged: FailDamaged(index);
        default: break;
    }
    return status;
}

enum class PlainFailure { None, Open, Length, Memory, Read };

// The whole plain file in a MemAlloc block, or null and what went wrong.
void* ReadPlainFile(const char* name, PlainFailure& failure) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        failure = PlainFailure::Open;
        return nullptr;
    }
    int64_t length = -1;
    if (fseeko(file, 0, SEEK_END) == 0) length = ftello(file);
    void* block = nullptr;
    // Keeps the length within the 32-bit range of LoaderLastSize. A failed seek back to the start
    // also counts as a length failure.
    if (length < 0 || length > UINT32_MAX || fseeko(file, 0, SEEK_SET) != 0) {
        failure = PlainFailure::Length;
    } else if (!(block = MemAlloc(length ? size_t(length) : 1))) {
        failure = PlainFailure::Memory;
    } else if (std::fread(block, 1, size_t(length), file) != size_t(length)) {
        failure = PlainFailure::Read;
        // A short read frees the block, so a failure does not leak it.
        MemFree(block);
        block = nullptr;
    } else {
        failure = PlainFailure::None;
        LoaderLastSize = uint32_t(length);
    }
    std::fclose(file);
    return block;
}

void* LoadPlainFile(const char* name) {
    PlainFailure failure;
    // ReadPlainFile sets failure on every path, so the switch never reads an uninitialised value.
    void* block = ReadPlainFile(name, failure);
    switch (failure) {
        case PlainFailure::Open: GUError("Can't open file %s", name);
        case PlainFailure::Length: GUError("file length");
        case PlainFailure::Memory: GUError("Out of memory for file");
        case PlainFailure::Read: GUError("File read error");
        case PlainFailure::None: break;
    }
    return block;
}

// A file that cannot be opened or read ends the program as in LoadPlainFile;
// the part of the range beyond the file's end is left as it was.
void ReadPlainFilePart(const char* name, void* destination, uint32_t offset, uint32_t count) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) GUError("Can't open file %s", name);
    // Only ferror counts as a failure. A failed seek skips the read, and a read that stops at the
    // file's end leaves the rest of the destination unchanged.
    if (fseeko(file, offset, SEEK_SET) == 0) (void)!std::fread(destination, 1, count, file);
    if (std::ferror(file)) GUError("File read error");
    std::fclose(file);
}

// The size of the named entry (or plain file), or -1 when there is none: its
// load reports that.
int64_t EntrySize(const char* name) {
    // With an archive attached, the directory's size is used and the file system is not consulted.
    if (g_open) {
        const int index = LoaderFind(name);
        return index < 0 ? -1 : int64_t(g_directory[index].unpackedSize);
    }
    std::error_code error;
    // The error_code overloads keep file-system failures from throwing, and anything other than a
    // regular file counts as missing.
    if (!std::filesystem::is_regular_file(name, error)) return -1;
    const uintmax_t size = std::filesystem::file_size(name, error);
    return error ? -1 : int64_t(size);
}

// An entry the show reads at a fixed size is refused at any other size,
// before any of it is read.
void RequireEntrySize(const char* name) {
    // A missing entry gives -1 and passes this check, leaving the load's own not-found path to
    // report it. Example: a 64000-byte file listed at 64768 ends the program.
    const uint32_t wanted = RequiredEntrySize(name);
    if (wanted == 0) return;
    const int64_t size = EntrySize(name);
    if (size >= 0 && size != wanted)
        GUError("%s has %lld bytes instead of %u", name, (long long)size, unsigned(wanted));
}

}  // namespace

LoaderStatus LoaderAttach(std::FILE* file) {
    // Closes any earlier archive first, so a failure leaves nothing attached. From here the file
    // is owned, and every failure path closes it through LoaderClose.
    LoaderClose();
    if (!file) return LoaderStatus::NotFound;
    g_file = file;
    uint8_t sizeBytes[4];
    int64_t fileSize = -1;
    if (fseeko(file, 0, SEEK_END) == 0) fileSize = ftello(file);
    if (fileSize < 4 || fseeko(file, fileSize - 4, SEEK_SET) != 0 || std::fread(sizeBytes, 1, 4, file) != 4) {
        LoaderClose();
        return LoaderStatus::Damaged;
    }
    // Assembled little-endian by hand, so the result does not depend on the host's byte order.
    const uint32_t directorySize = uint32_t(sizeBytes[0]) | uint32_t(sizeBytes[1]) << 8 | uint32_t(sizeBytes[2]) << 16 |
                                   uint32_t(sizeBytes[3]) << 24;
    // The directory size counts its own 4 bytes, so a value below 4 cannot be valid. A value above
    // the file size would place the directory before the start of the file.
    if (directorySize < 4 || directorySize > fileSize) {
        LoaderClose();
        return LoaderStatus::Damaged;
    }
    // The byte length of the record area. A trailing partial record is read but not counted.
    const size_t records = directorySize - 4;
    // At least one record's worth is allocated, so an empty directory still yields a non-null
    // pointer; null then means only that allocation failed. It is released with MemFreeUntracked
    // in LoaderClose.
    g_directory = static_cast<LoaderEntry*>(MemAllocUntracked(std::max<size_t>(records, sizeof(LoaderEntry))));
    if (!g_directory) {
        LoaderClose();
        return LoaderStatus::NoMemory;
    }
    if (fseeko(file, fileSize - directorySize, SEEK_SET) != 0 || std::fread(g_directory, 1, records, file) != records) {
        LoaderClose();
        return LoaderStatus::Damaged;
    }
    // Example: a directory size of 56 leaves 52 bytes, which is two records of 26.
    g_count = int(records / sizeof(LoaderEntry));
    g_fileSize = fileSize;
    // Entry data must end here. LoaderCheckEntry and RefillFromFile both bound reads by it.
    g_dataEnd = fileSize - directorySize;
    g_open = true;
    return LoaderStatus::Ok;
}

int LoaderOpen(const char* fileName) {
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        std::printf("Loader-data-file not found\n");
        return 0;
    }
    switch (LoaderAttach(file)) {
        case LoaderStatus::Ok: return 1;
        case LoaderStatus::NoMemory: std::printf("You really need much more memory..\n"); return 0;
        default: std::printf("Loader-data-file damaged\n"); return 0;
    }
}

void LoaderClose() {
    // Each release is guarded and every global returns to its empty value, so calling it with
    // nothing attached does nothing harmful.
    if (g_directory) MemFreeUntracked(g_directory);
    if (g_file) std::fclose(g_file);
    g_directory = nullptr;
    g_file = nullptr;
    g_count = 0;
    g_open = false;
    g_fileSize = g_dataEnd = 0;
}

bool LoaderIsOpen() { return g_open; }
int LoaderEntryCount() { return g_count; }
// No bounds check: index must lie in 0 .. LoaderEntryCount() - 1.
const LoaderEntry& LoaderEntryAt(int index) { return g_directory[index]; }

std::string LoaderEntryName(const LoaderEntry& entry) {
    // strnlen stops at 13, so a name that fills the field without a NUL is read without running
    // past the record.
    return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

// The first matching record wins, so later duplicates can never be reached. As a side effect, the
// file is sought to the entry's start when that start is not negative; the result of the seek is
// not checked.
int LoaderFind(const char* name) {
    const std::string_view wanted(name);
    for (int i = 0; i < g_count; i++) {
        const LoaderEntry& entry = g_directory[i];
        if (std::string_view(entry.name, strnlen(entry.name, sizeof entry.name)) != wanted) continue;
        if (EntryStart(entry) >= 0) fseeko(g_file, EntryStart(entry), SEEK_SET);
        return i;
    }
    return -1;
}

LoaderStatus LoaderCheckEntry(int index) {
    if (!ValidIndex(index)) return LoaderStatus::NotFound;
    const LoaderEntry& entry = g_directory[index];
    const int mode = entry.crunchMode;
    if (mode == 3 || mode == 6) return LoaderStatus::Lzh;
    if (mode != 0 && mode != 1 && mode != 2 && mode != 4) return LoaderStatus::UnknownMode;
    const int64_t start = EntryStart(entry);
    // The start must lie within the data part. A start equal to g_dataEnd is allowed and leaves 0
    // bytes available.
    if (start < 0 || start > g_dataEnd) return LoaderStatus::Damaged;
    const uint64_t available = uint64_t(g_dataEnd - start);
    if (mode == 0) {
        const bool fits = entry.packedSize == entry.unpackedSize && entry.packedSize <= available;
        return fits ? LoaderStatus::Ok : LoaderStatus::Damaged;
    }
    int firstByte = -1;
    // For method-5 modes, the first packed byte is read because its bit 0 marks a single-leaf
    // tree, which can produce any amount. If it cannot be read, -1 gives the ordinary bound. The
    // seek moves the file position, and LoaderDecodeEntry seeks again.
    if (mode != 1 && available > 0 && fseeko(g_file, start, SEEK_SET) == 0) firstByte = std::fgetc(g_file);
    // Example: mode 1 with 10 bytes available allows 10 / 2 * 17 + 1 = 86 bytes. Mode 2 with 10
    // bytes allows 80, unless the first byte is odd.
    const uint64_t limit = CrunchOutputLimit(mode == 1 ? 1 : 5, available, firstByte);
    return entry.unpackedSize <= limit ? LoaderStatus::Ok : LoaderStatus::Damaged;
}

LoaderStatus LoaderDecodeEntry(int index, std::span<uint8_t> destination) {
    const LoaderStatus status = LoaderCheckEntry(index);
    if (status != LoaderStatus::Ok) return status;
    const LoaderEntry& entry = g_directory[index];
    if (destination.size() < entry.unpackedSize) return LoaderStatus::Damaged;
    // An empty entry succeeds without seeking or creating a decoder.
    if (entry.unpackedSize == 0) return LoaderStatus::Ok;
    const int64_t start = EntryStart(entry);
    if (fseeko(g_file, start, SEEK_SET) != 0) return LoaderStatus::Damaged;
    if (entry.crunchMode == 0) {
        const bool read = std::fread(destination.data(), 1, entry.unpackedSize, g_file) == entry.unpackedSize;
        return read ? LoaderStatus::Ok : LoaderStatus::Damaged;
    }
    // Modes 2 and 4 both map to method 5.
    CrunchDecoder* decoder = CrunchCreate(entry.crunchMode == 1 ? 1 : 5);
    if (!decoder) return LoaderStatus::NoMemory;
    // The decoder never reads its input buffer; it gets the destination as a
    // stand-in so that set-up allocates nothing.
    uint8_t* const output = destination.data();
    // Any set-up failure is reported as NoMemory, and the decoder is destroyed first so it does
    // not leak.
    if (CrunchSetup(decoder, output, output, entry.unpackedSize) != 0) {
        CrunchDestroy(decoder);
        return LoaderStatus::NoMemory;
    }
    // The decoder starts with an empty window, so its first byte comes from a refill. That refill
    // reads at the position set by the seek above, and reading stops at the directory.
    FileSource source{g_file, uint64_t(g_dataEnd - start)};
    CrunchInput input;
    input.refill = RefillFromFile;
    input.source = &source;
    const uint32_t produced = CrunchDecodeStream(decoder, input);
    CrunchDestroy(decoder);
    // Producing fewer bytes than the unpacked size means the stream was malformed or ended early.
    return produced == entry.unpackedSize ? LoaderStatus::Ok : LoaderStatus::Damaged;
}

// The status is dropped. Failures either exit inside the reporter or leave the destination as it
// was.
void LoaderReadEntry(int index, void* destination) { ReadEntryReporting(index, destination); }

void* LoaderLoad(const char* name) {
    RequireEntrySize(name);
    if (!g_open) {
        PlainFailure failure;
        return ReadPlainFile(name, failure);
    }
    const int index = LoaderFind(name);
    if (index < 0) return nullptr;
    // The check runs before the allocation, so a damaged entry exits without leaking a block.
    if (LoaderCheckEntry(index) == LoaderStatus::Damaged) FailDamaged(index);
    const uint32_t size = g_directory[index].unpackedSize;
    void* block = MemAlloc(std::max<uint32_t>(size, 1));
    if (!block) return nullptr;
    // A status that returns without Ok, such as an unknown mode or a failed decoder allocation,
    // leaves the block cleared.
    if (ReadEntryReporting(index, block) != LoaderStatus::Ok) std::memset(block, 0, size);
    LoaderLastSize = size;
    return block;
}

void* LoaderLoadOrDie(const char* name) {
    if (!g_open) {
        // LoadPlainFile makes no size check, so it is made here. With an archive attached,
        // LoaderLoad makes it.
        RequireEntrySize(name);
        return LoadPlainFile(name);
    }
    void* block = LoaderLoad(name);
    if (!block) FailUnableToLoad(name);
    return block;
}

void LoaderLoadPart(const char* name, void* destination, uint32_t offset, uint32_t count) {
    RequireEntrySize(name);
    if (!g_open) {
        ReadPlainFilePart(name, destination, offset, count);
        return;
    }
    const int index = LoaderFind(name);
    if (index < 0) FailUnableToLoad(name);
    const uint32_t size = g_directory[index].unpackedSize;
    // A request for the whole entry decodes straight into the destination, with no scratch block.
    if (offset == 0 && count == size) {
        LoaderReadEntry(index, destination);
        LoaderLastSize = size;
        return;
    }
    // A range costs a decode of the whole entry.
    if (LoaderCheckEntry(index) == LoaderStatus::Damaged) FailDamaged(index);
    void* block = MemAlloc(std::max<uint32_t>(size, 1));
    if (!block) FailUnableToLoad(name);
    // Example: with a size of 100, offset 90 and count 20 copy 10 bytes, and an offset of 100 or
    // more copies nothing. A failed decode also copies nothing.
    if (ReadEntryReporting(index, block) == LoaderStatus::Ok && offset < size)
        std::memcpy(destination, static_cast<uint8_t*>(block) + offset, std::min(count, size - offset));
    MemFree(block);
}

LoaderStream* LoaderStreamOpen(const char* name, const char* mode) {
    auto* stream = static_cast<LoaderStream*>(MemAlloc(sizeof(LoaderStream)));
    if (!stream) return nullptr;
    *stream = LoaderStream{};
    if (g_open) {
        // An archive stream holds the whole entry in memory. A missing entry ends the program
        // here.
        stream->data = static_cast<uint8_t*>(LoaderLoadOrDie(name));
        stream->size = LoaderLastSize;
    } else {
        // If fopen fails, file stays null and every read returns 0.
        stream->file = std::fopen(name, mode);
    }
    return stream;
}

size_t LoaderStreamRead(void* destination, size_t itemSize, size_t itemCount, LoaderStream* stream) {
    if (!stream || itemSize == 0) return 0;
    if (!stream->data) return stream->file ? std::fread(destination, itemSize, itemCount, stream->file) : 0;
    if (stream->position >= stream->size) return 0;
    size_t wanted;
    // An overflowing product is clamped, so the copy is limited by the bytes that are left.
    // Example: with 10 bytes left and an item size of 4, all 10 bytes are copied and 2 is
    // returned.
    if (__builtin_mul_overflow(itemSize, itemCount, &wanted)) wanted = SIZE_MAX;
    const size_t n = std::min<size_t>(wanted, stream->size - stream->position);
    std::memcpy(destination, stream->data + stream->position, n);
    stream->position += uint32_t(n);
    return n / itemSize;
}

void LoaderStreamClose(LoaderStream* stream) {
    if (!stream) return;
    if (stream->data) MemFree(stream->data);
    if (stream->file) std::fclose(stream->file);
    MemFree(stream);
}

std::string LoaderProgramPath() {
    std::error_code error;
    // Reads the /proc/self/exe link, which Linux provides. Any error gives an empty string.
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}
