// The loader data file: archives packed by the tool's writer and appended to a
// stand-in program, read back by name, by range and as streams; damaged files
// and entries; the plain-file fallback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/archive.h"
#include "data/loader.h"
#include "data/memlib.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the characters only, with no terminating zero, so Text("first") is five bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The show's messages go to standard output; a death test matches standard
// error, so the child joins the two first.
#define EXPECT_SHOW_EXIT(statement, code, message)   \
    EXPECT_EXIT(                                     \
        {                                            \
            dup2(STDERR_FILENO, STDOUT_FILENO);      \
            PlatformInit(PlatformBackend::Headless); \
            statement;                               \
        },                                           \
        testing::ExitedWithCode(code), message)

// Gives each test its own empty folder below the test temp directory, emptied when it is made and
// removed with the object.
class TempFolder {
public:
    // Needs a running test, since the folder is named from its suite and test name; it cannot be
    // built outside a test body or fixture.
    TempFolder() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        // Parameterised names carry slashes ("Modes/LoaderArchive", "LoadsRanges/Lz"), which would
        // otherwise become nested folders.
        for (char& c : name)
            if (c == '/') c = '-';
        // The process id keeps two processes running the same test from sharing, and removing, one
        // folder.
        path_ = (fs::path(testing::TempDir()) / ("loader-" + name + "-" + std::to_string(getpid()))).string();
        // Clears whatever an earlier run under the same name and process id left behind.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A failed ASSERT here ends only this helper; the calling test goes on.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::string error;
    ASSERT_TRUE(WriteFileBytes(path, bytes, error)) << error;
}

// Palette bytes run 0..63; pixel i is (i * 7) / 320 cut to a byte, so i = 768 gives 5376 / 320 =
// 16.
Bytes Picture() {  // a 768-byte palette block, then 320 x 200 pixels
    Bytes bytes(64768);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = i < 768 ? uint8_t(i % 64) : uint8_t((i * 7) / 320);
    return bytes;
}

// Index 2 is an empty entry, and indices 3 and 4 share a name, so lookups can show that the first
// match wins.
const std::vector<ArchiveInput> kEntries = {
    {"pic.raw", Picture()},     {"font.raw", Text("0123456789")}, {"empty.dat", {}},
    {"dup.dat", Text("first")}, {"dup.dat", Text("second one")},
};

// A stand-in program image followed by the archive.
Bytes ProgramWith(const Bytes& archive) {
    // The archive ends with its directory records and a 4-byte size word, which lets the loader
    // find it from the file's end past any bytes in front.
    Bytes file = Text("MZ this is the program image, the loader never reads it");
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

// Gives an empty vector both for a missing name and for an empty entry; tests that must tell them
// apart call LoaderLoad directly.
Bytes Load(const char* name) {
    void* block = LoaderLoad(name);
    if (!block) return {};
    Bytes bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + LoaderLastSize);
    MemFree(block);
    return bytes;
}

// The loader is global state, so each test opens the file in SetUp and closes it in TearDown;
// every test runs once per pack mode.
class LoaderArchive : public testing::TestWithParam<PackMode> {
protected:
    void SetUp() override {
        // The folder member is already built when SetUp runs, because members are constructed
        // before it.
        WriteFile(folder.File("program"), ProgramWith(PackArchive(kEntries, GetParam())));
        ASSERT_EQ(LoaderOpen(folder.File("program").c_str()), 1);
    }
    void TearDown() override { LoaderClose(); }
    TempFolder folder;
};

TEST_P(LoaderArchive, LoadsEveryEntryByExactNameFirstMatchFirst) {
    ASSERT_EQ(LoaderEntryCount(), 5);
    EXPECT_EQ(Load("pic.raw"), Picture());
    EXPECT_EQ(LoaderLastSize, 64768u);
    EXPECT_EQ(Load("font.raw"), Text("0123456789"));
    // Matching is exact: case, a trailing space and a prefix each miss, giving -1.
    EXPECT_EQ(LoaderFind("Font.raw"), -1);
    EXPECT_EQ(LoaderFind("font.raw "), -1);
    EXPECT_EQ(LoaderFind("font.ra"), -1);
    EXPECT_EQ(LoaderLoad("missing.raw"), nullptr);
    EXPECT_EQ(LoaderFind("dup.dat"), 3);
    EXPECT_EQ(Load("dup.dat"), Text("first"));
    // An empty entry still gives a block, so null alone means "not found"; LoaderLastSize becomes
    // 0.
    void* empty = LoaderLoad("empty.dat");
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(LoaderLastSize, 0u);
    MemFree(empty);
}

TEST_P(LoaderArchive, LoadsRanges) {
    const Bytes picture = Picture();
    Bytes pixels(64000);
    LoaderLoadPart("pic.raw", pixels.data(), 768, 64000);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), picture.begin() + 768));

    Bytes palette(768);
    // Set to 1 as a marker: a 768-byte range leaves it, while the whole-entry range below leaves
    // 64768.
    LoaderLastSize = 1;
    LoaderLoadPart("pic.raw", palette.data(), 0, 768);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), picture.begin()));
    EXPECT_EQ(LoaderLastSize, 1u) << "a range leaves the last size alone";

    Bytes whole(picture.size());
    LoaderLoadPart("pic.raw", whole.data(), 0, uint32_t(whole.size()));
    EXPECT_EQ(whole, picture);
    EXPECT_EQ(LoaderLastSize, 64768u);

    // Past the end of the entry nothing is copied.
    Bytes tail(8, 0xEE);
    // font.raw holds 10 bytes; from offset 7 only three remain, so the last five bytes keep 0xEE.
    LoaderLoadPart("font.raw", tail.data(), 7, 8);
    EXPECT_EQ(tail, (Bytes{'7', '8', '9', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // An offset of 100 lies past the entry: nothing is copied, and tail[0] still holds '7' from
    // before.
    LoaderLoadPart("font.raw", tail.data(), 100, 8);
    EXPECT_EQ(tail[0], '7');
}

// Reads count whole items as fread does: 4 x 2 asks for 8 bytes and returns 2.
TEST_P(LoaderArchive, StreamsCountWholeItems) {
    LoaderStream* stream = LoaderStreamOpen("font.raw", "rb");
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[16] = {};
    EXPECT_EQ(LoaderStreamRead(buffer, 4, 2, stream), 2u);
    EXPECT_EQ(std::memcmp(buffer, "01234567", 8), 0);
    // Two bytes are left: they are copied, but they are no whole item.
    EXPECT_EQ(LoaderStreamRead(buffer, 4, 1, stream), 0u);
    EXPECT_EQ(std::memcmp(buffer, "89", 2), 0);
    EXPECT_EQ(LoaderStreamRead(buffer, 1, 1, stream), 0u);
    EXPECT_EQ(LoaderStreamRead(buffer, 0, 1, stream), 0u);
    LoaderStreamClose(stream);
}

// Each way of reading a missing name ends the process with code 1 and the same message.
TEST_P(LoaderArchive, MissingNamesEndTheProgram) {
    EXPECT_SHOW_EXIT(LoaderLoadOrDie("nope.raw"), 1, "^Unable to load 'nope.raw'\n$");
    EXPECT_SHOW_EXIT(LoaderLoadPart("nope.raw", nullptr, 0, 1), 1, "^Unable to load 'nope.raw'\n$");
    EXPECT_SHOW_EXIT(LoaderStreamOpen("nope.raw", "rb"), 1, "^Unable to load 'nope.raw'\n$");
}

// Looks the name up by the enum's integer value, so this list must follow the order of PackMode's
// values.
std::string ModeName(const testing::TestParamInfo<PackMode>& info) {
    const char* names[] = {"Auto", "Stored", "Lz", "Huffman"};
    return names[int(info.param)];
}

// The order of the values here matters only for the run order; the names come from ModeName.
INSTANTIATE_TEST_SUITE_P(Modes, LoaderArchive,
                         testing::Values(PackMode::Stored, PackMode::Lz, PackMode::Huffman, PackMode::Auto), ModeName);

// ---- damaged files and entries ----

Bytes SizeWord(uint32_t value) {
    // Little-endian: 0x01020304 becomes 04 03 02 01.
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Every case prints "damaged", opens nothing and leaves no entries.
TEST(LoaderOpen, RefusesFilesWithoutAUsableDirectory) {
    TempFolder folder;
    const Bytes image = Text("program image");
    struct Case {
        const char* what;
        Bytes file;
    };
    auto withSize = [&](uint32_t size) {
        Bytes file = image;
        const Bytes word = SizeWord(size);
        file.insert(file.end(), word.begin(), word.end());
        return file;
    };
    // "program image" is 13 bytes, so with the word the file is 17 and a size of 18 reaches past
    // it. Sizes 0 and 3 are below the 4 the word itself takes.
    const Case cases[] = {
        {"empty file", {}},
        {"shorter than the size word", {4, 0, 0}},
        {"directory size 0", withSize(0)},
        {"directory size 3", withSize(3)},
        {"directory size beyond the file", withSize(uint32_t(image.size()) + 5)},
        {"directory size far beyond the file", withSize(0xFFFFFFFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(folder.File("bad"), c.file);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoaderOpen(folder.File("bad").c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loader-data-file damaged\n");
        EXPECT_FALSE(LoaderIsOpen());
        EXPECT_EQ(LoaderEntryCount(), 0);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoaderOpen(folder.File("absent").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loader-data-file not found\n");
}

TEST(LoaderOpen, EmptyDirectoryOpensAndFindsNothing) {
    TempFolder folder;
    // A size of 4 covers only the word itself: a valid directory with no entries, with or without
    // a program in front.
    for (const Bytes& file : {ProgramWith(SizeWord(4)), SizeWord(4)}) {
        WriteFile(folder.File("program"), file);
        ASSERT_EQ(LoaderOpen(folder.File("program").c_str()), 1);
        EXPECT_TRUE(LoaderIsOpen());
        EXPECT_EQ(LoaderEntryCount(), 0);
        EXPECT_EQ(LoaderFind("font.raw"), -1);
        EXPECT_EQ(LoaderLoad("font.raw"), nullptr);
        LoaderClose();
        EXPECT_FALSE(LoaderIsOpen());
    }
    LoaderClose();  // closing twice does nothing
}

// An archive of two entries (the second one last before the directory), one
// record of it changed.
struct EntryDamage {
    const char* what;
    PackMode mode;
    int entry;
    std::function<void(LoaderEntry&)> change;
    // The check before loading catches faulty sizes and positions; data that ends early shows only
    // in decoding, where check is Ok and decode is Damaged.
    LoaderStatus check;   // what the check before loading finds
    LoaderStatus decode;  // what decoding finds
};

// Lets gtest print the case's description instead of its bytes.
void PrintTo(const EntryDamage& c, std::ostream* out) { *out << c.what; }

class LoaderDamagedEntry : public testing::TestWithParam<EntryDamage> {
protected:
    void SetUp() override {
        const EntryDamage& c = GetParam();
        Bytes archive =
            PackArchive({{"a.dat", Bytes(3000, 'a')}, {"b.dat", Text("bbbbbbbbbbbbbbbbbbbbbbbbb-end")}}, c.mode);
        LoaderEntry entry;
        // Records sit just before the last 4 bytes, so entry 1 begins at size - 4 -
        // sizeof(LoaderEntry) and entry 0 one record earlier.
        const size_t at = archive.size() - 4 - 2 * sizeof(LoaderEntry) + size_t(c.entry) * sizeof(LoaderEntry);
        // memcpy reads and writes the record whatever the alignment of its bytes in the vector.
        std::memcpy(&entry, archive.data() + at, sizeof entry);
        c.change(entry);
        std::memcpy(archive.data() + at, &entry, sizeof entry);
        WriteFile(folder.File("program"), ProgramWith(archive));
        ASSERT_EQ(LoaderOpen(folder.File("program").c_str()), 1);
    }
    void TearDown() override { LoaderClose(); }
    TempFolder folder;
};

TEST_P(LoaderDamagedEntry, IsFoundOutBeforeAnyReadOutsideTheFile) {
    const EntryDamage& c = GetParam();
    EXPECT_EQ(LoaderCheckEntry(c.entry), c.check);
    const uint32_t size = LoaderEntryAt(c.entry).unpackedSize;
    // Cases such as 0xFFFFFFF0 would ask for gigabytes; decoding is tried only below 1 MiB.
    if (size < (1u << 20)) {  // a destination for the sizes that are not absurd
        Bytes destination(size);
        EXPECT_EQ(LoaderDecodeEntry(c.entry, destination), c.decode);
    }
}

TEST_P(LoaderDamagedEntry, LoadingReportsItAsTheLoaderDoes) {
    const EntryDamage& c = GetParam();
    const LoaderEntry& entry = LoaderEntryAt(c.entry);
    const std::string name = LoaderEntryName(entry);
    // An unknown mode is printed once by LoaderReadEntry and once by LoaderLoadOrDie, which still
    // returns a block of unpackedSize zero bytes.
    if (c.decode == LoaderStatus::UnknownMode) {
        // Reported, not loaded, and the show goes on.
        testing::internal::CaptureStdout();
        Bytes destination(entry.unpackedSize, 0xEE);
        LoaderReadEntry(c.entry, destination.data());
        void* block = LoaderLoadOrDie(name.c_str());
        const std::string message = "Unknown crunch-mode " + std::to_string(entry.crunchMode) + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message + message);
        EXPECT_EQ(destination, Bytes(entry.unpackedSize, 0xEE)) << "the destination is left as it was";
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + entry.unpackedSize),
                  Bytes(entry.unpackedSize, 0));
        MemFree(block);
        return;
    }
    // Modes 3 and 6 end with the lzh message; any other damage names the entry.
    const std::string message = c.decode == LoaderStatus::Lzh
                                    ? "^lzh not supported yet!\n$"
                                    : "^Damaged entry '" + name + "' in the loader data file\n$";
    EXPECT_SHOW_EXIT(LoaderLoadOrDie(name.c_str()), 1, message);
    // Ends the process before the null destination is written to, even for a 1-byte range.
    EXPECT_SHOW_EXIT(LoaderLoadPart(name.c_str(), nullptr, 1, 1), 1, message);
}

// Each case changes one record field and pairs it with what the check and the decoder should
// report; the entry index picks which of the two records.
const EntryDamage kDamage[] = {
    {"data beyond the start of the file", PackMode::Lz, 0, [](LoaderEntry& e) { e.distance = 0xFFFFFF00; },
     LoaderStatus::Damaged, LoaderStatus::Damaged},
    {"data inside the directory", PackMode::Stored, 1, [](LoaderEntry& e) { e.distance = 30; }, LoaderStatus::Damaged,
     LoaderStatus::Damaged},
    {"stored sizes differ", PackMode::Stored, 0, [](LoaderEntry& e) { e.packedSize += 1; }, LoaderStatus::Damaged,
     LoaderStatus::Damaged},
    {"stored data runs into the directory", PackMode::Stored, 1,
     [](LoaderEntry& e) { e.packedSize = e.unpackedSize = e.unpackedSize + 1; }, LoaderStatus::Damaged,
     LoaderStatus::Damaged},
    {"method 1 size far beyond its data", PackMode::Lz, 0, [](LoaderEntry& e) { e.unpackedSize = 0xFFFFFFF0; },
     LoaderStatus::Damaged, LoaderStatus::Damaged},
    {"method 1 data ends early", PackMode::Lz, 1, [](LoaderEntry& e) { e.unpackedSize += 40; }, LoaderStatus::Ok,
     LoaderStatus::Damaged},
    {"method 5 size far beyond its data", PackMode::Huffman, 1, [](LoaderEntry& e) { e.unpackedSize = 100000; },
     LoaderStatus::Damaged, LoaderStatus::Damaged},
    {"method 5 data ends early", PackMode::Huffman, 1, [](LoaderEntry& e) { e.unpackedSize += 50; }, LoaderStatus::Ok,
     LoaderStatus::Damaged},
    {"crunch mode 3", PackMode::Stored, 0, [](LoaderEntry& e) { e.crunchMode = 3; }, LoaderStatus::Lzh,
     LoaderStatus::Lzh},
    {"crunch mode 6", PackMode::Stored, 0, [](LoaderEntry& e) { e.crunchMode = 6; }, LoaderStatus::Lzh,
     LoaderStatus::Lzh},
    {"crunch mode 5", PackMode::Stored, 0, [](LoaderEntry& e) { e.crunchMode = 5; }, LoaderStatus::UnknownMode,
     LoaderStatus::UnknownMode},
    {"crunch mode 200", PackMode::Stored, 0, [](LoaderEntry& e) { e.crunchMode = 200; }, LoaderStatus::UnknownMode,
     LoaderStatus::UnknownMode},
};

// Turns the description into a test name, e.g. "crunch mode 3" into "crunch_mode_3", since gtest
// names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LoaderDamagedEntry, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<EntryDamage>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; c++)
                                 name += std::isalnum(uint8_t(*c)) ? *c : '_';
                             return name;
                         });

// ---- without the loader data file ----

class LoaderPlainFiles : public testing::Test {
protected:
    // Closing first leaves no archive open, so reads fall back to files in the current folder; the
    // working directory is process-wide and is restored in TearDown.
    void SetUp() override {
        LoaderClose();
        WriteFile(folder.File("pic.raw"), Picture());
        WriteFile(folder.File("font.raw"), Text("0123456789"));
        previous = fs::current_path();
        fs::current_path(folder.Path());
    }
    void TearDown() override { fs::current_path(previous); }
    TempFolder folder;
    fs::path previous;
};

TEST_F(LoaderPlainFiles, LoadFromTheCurrentFolder) {
    void* block = LoaderLoadOrDie("pic.raw");
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 64768), Picture());
    EXPECT_EQ(LoaderLastSize, 64768u);
    MemFree(block);

    Bytes pixels(64000);
    LoaderLoadPart("pic.raw", pixels.data(), 768, 64000);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), Picture().begin() + 768));

    LoaderStream* stream = LoaderStreamOpen("font.raw", "rb");
    uint8_t buffer[12];
    // Twelve bytes are asked for and 10 exist: all 10 are copied, but only three 3-byte items are
    // whole.
    EXPECT_EQ(LoaderStreamRead(buffer, 3, 4, stream), 3u);
    EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);
    LoaderStreamClose(stream);
    // Without the archive a missing name still yields a stream, one that reads nothing, rather
    // than ending the process.
    LoaderStream* absent = LoaderStreamOpen("absent.raw", "rb");
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(LoaderStreamRead(buffer, 1, 1, absent), 0u);
    LoaderStreamClose(absent);
}

// What LoaderLoad reads (the textures an object names) falls back to plain
// files too; a file that is not there is null, for the caller to report.
TEST_F(LoaderPlainFiles, LoadReadsThePlainFileOrGivesNull) {
    void* block = LoaderLoad("pic.raw");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 64768), Picture());
    EXPECT_EQ(LoaderLastSize, 64768u);
    MemFree(block);
    EXPECT_EQ(LoaderLoad("absent.raw"), nullptr);
    // A failed load leaves the size of the previous one in place.
    EXPECT_EQ(LoaderLastSize, 64768u);
}

TEST_F(LoaderPlainFiles, MissingFileIsAGUError) {
    EXPECT_SHOW_EXIT(LoaderLoadOrDie("absent.raw"), 1, "^GUError: Can't open file absent.raw\n$");
    Bytes part(4);
    EXPECT_SHOW_EXIT(LoaderLoadPart("absent.raw", part.data(), 0, 4), 1, "^GUError: Can't open file absent.raw\n$");
    // A folder in a file's place opens but cannot be read.
    fs::create_directory("folder.raw");
    EXPECT_SHOW_EXIT(LoaderLoadPart("folder.raw", part.data(), 0, 4), 1, "^GUError: File read error\n$");
}

// The archive is looked for appended to the running program, so the path must name this test
// binary.
TEST(LoaderProgramPath, IsThisProgram) {
    const std::string path = LoaderProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::equivalent(path, fs::path(HALCYONE_BINARY_DIR) / "halcyone-tests"));
}

}  // namespace
