// halcyone-tool data, run as a user runs it: pack, list, extract and append,
// and the errors for bad names and bad archives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/archive.h"
#include "common/crunch_encode.h"
#include "data/loader.h"
#include "data/memlib.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct ToolRun {
    int code;
    std::string out, err;
};

// Reads the whole file in binary mode. The stdout and stderr files it reads here are always
// created by the shell redirection in Tool, so they exist even when the tool prints nothing.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DataTool : public testing::Test {
protected:
    // The folder name joins the test name and the process id, so different tests and concurrent
    // runs never share a folder. remove_all first clears anything left by an earlier run that got
    // the same pid.
    void SetUp() override {
        root = fs::path(testing::TempDir()) /
               ("data-tool-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "in");
    }
    void TearDown() override { fs::remove_all(root); }

    // limits: shell commands run before the tool (a ulimit).
    ToolRun Tool(const std::string& arguments, const std::string& limits = "") {
        // limits goes first in the same shell command, so a prefix such as "ulimit -v 1000000; "
        // limits the tool itself. Each call overwrites the stdout and stderr files.
        const std::string command = limits + std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool data " + arguments +
                                    " >" + (root / "stdout").string() + " 2>" + (root / "stderr").string();
        const int status = std::system(command.c_str());
        // A tool killed by a signal reports -1, so a crash can never match an expected exit code
        // of 0, 1 or 2.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(root / "stdout"), Slurp(root / "stderr")};
    }

    // This is a fatal assertion inside a void helper: on failure it returns from Put only, and the
    // test goes on.
    void Put(const std::string& name, const Bytes& bytes) {
        std::string error;
        ASSERT_TRUE(WriteFileBytes((root / "in" / name).string(), bytes, error)) << error;
    }

    std::string At(const std::string& relative) const { return (root / relative).string(); }

    fs::path root;
};

// The seed is fixed, so equal n always gives equal bytes. RandomBytes(100) at 209 and at 210
// produce the same data. Each byte is the low 8 bits of one generator output.
Bytes RandomBytes(size_t n) {
    std::mt19937 random(5);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

Bytes Repeated(const std::string& text, int times) {
    Bytes bytes;
    for (int i = 0; i < times; i++) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST_F(DataTool, PackListExtractRoundTrip) {
    // "pattern 01 02 " is 14 characters, and 90 copies make the 1260 bytes listed at 92.
    const Bytes noise = RandomBytes(700), text = Repeated("pattern 01 02 ", 90), run(2000, 'z');
    Put("b_noise.raw", noise);
    Put("a_text.dat", text);
    Put("c_run.col", run);
    Put("empty", {});
    fs::create_directories(root / "in" / "sub");  // folders are not entries
    ASSERT_EQ(Tool("pack " + At("in") + " -o " + At("data.bin")).code, 0);

    const ToolRun list = Tool("list " + At("data.bin"));
    ASSERT_EQ(list.code, 0) << list.err;
    // Each line of list gives name, mode, original size and stored size. The lines are sorted by
    // name, not by the order the files were written. Noise keeps 700 of 700 bytes in mode 0. The
    // 2000-byte run drops to 2 bytes in mode 2.
    EXPECT_EQ(list.out, "a_text.dat 1 1260 " + std::to_string(CrunchEncodeLz(text).size()) +
                            "\n"
                            "b_noise.raw 0 700 700\n"
                            "c_run.col 2 2000 2\n"
                            "empty 0 0 0\n");

    ASSERT_EQ(Tool("extract " + At("data.bin") + " -o " + At("out")).code, 0);
    for (const char* name : {"a_text.dat", "b_noise.raw", "c_run.col", "empty"})
        EXPECT_EQ(Slurp(root / "out" / name), Slurp(root / "in" / name)) << name;

    // Naming an entry extracts that entry only, so the new folder holds exactly one file.
    ASSERT_EQ(Tool("extract " + At("data.bin") + " -o " + At("one") + " c_run.col").code, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "one"), fs::directory_iterator()), 1);
    EXPECT_EQ(Slurp(root / "one" / "c_run.col"), std::string(2000, 'z'));

    // An unknown entry name exits with 1 and names the missing entry on stderr.
    const ToolRun missing = Tool("extract " + At("data.bin") + " -o " + At("two") + " nope.raw");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("nope.raw"), std::string::npos);
}

TEST_F(DataTool, EveryModeStoresWhatItIsAskedFor) {
    Put("a.dat", Repeated("abcabcabd", 50));
    for (const char* mode : {"0", "1", "2"}) {
        ASSERT_EQ(Tool("pack " + At("in") + " --mode " + mode + " -o " + At("m.bin")).code, 0);
        const ToolRun list = Tool("list " + At("m.bin"));
        // "a.dat " is 6 characters, and the mode digit plus a space make 8. This checks that the
        // mode the archive stores is exactly the one forced.
        EXPECT_EQ(list.out.substr(0, 8), std::string("a.dat ") + mode + " ");
        ASSERT_EQ(Tool("extract " + At("m.bin") + " -o " + At(std::string("out") + mode)).code, 0);
        EXPECT_EQ(Slurp(root / (std::string("out") + mode) / "a.dat"), Slurp(root / "in" / "a.dat"));
    }
    // An unsupported mode exits with 2, not the 1 used for bad input files.
    EXPECT_EQ(Tool("pack " + At("in") + " --mode 3 -o " + At("m.bin")).code, 2);
}

TEST_F(DataTool, NamesThatAreNotLowerCaseEightThreeAreRefused) {
    // Each name breaks the lower-case 8.3 form in one way: upper case, a base longer than eight,
    // two dots, an empty base, a four-letter extension, a space.
    for (const char* name : {"Font.raw", "toolongname.raw", "a.b.c", ".hidden", "name.text", "sp ace.raw"}) {
        // The input folder is rebuilt on every pass, so it holds one valid file and one bad name.
        // A single bad name must fail the whole pack and leave no output.
        fs::remove_all(root / "in");
        fs::create_directories(root / "in");
        Put("ok.raw", {1});
        Put(name, {1, 2, 3});
        const ToolRun run = Tool("pack " + At("in") + " -o " + At("x.bin"));
        EXPECT_EQ(run.code, 1) << name;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(root / "x.bin"));
    }
}

TEST_F(DataTool, AppendMakesAProgramTheLoaderReads) {
    Put("font.raw", Repeated("glyphs", 40));
    const fs::path program = root / "program";
    fs::copy_file("/bin/true", program);
    const std::string original = Slurp(program);

    // With -o the source program must stay byte for byte as it was (143).
    ASSERT_EQ(Tool("append " + program.string() + " " + At("in") + " -o " + At("show")).code, 0);
    EXPECT_EQ(Slurp(program), original);
    EXPECT_EQ(std::system(At("show").c_str()), 0) << "the program still runs";
    // LoaderOpen returns 1 when it finds appended data. LoaderLastSize then holds the size of the
    // block just loaded.
    ASSERT_EQ(LoaderOpen(At("show").c_str()), 1);
    void* block = LoaderLoadOrDie("font.raw");
    EXPECT_EQ(std::string(static_cast<char*>(block), LoaderLastSize), Slurp(root / "in" / "font.raw"));
    MemFree(block);
    LoaderClose();

    // Without -o the program is rewritten in place, and the result must match the -o output
    // exactly.
    ASSERT_EQ(Tool("append " + program.string() + " " + At("in")).code, 0);  // in place
    EXPECT_EQ(Slurp(program), Slurp(root / "show"));
}

// Any name that stays inside the output folder is extracted, upper case
// included; the others are refused after every other entry is written.
TEST_F(DataTool, ExtractRefusesOnlyNamesThatLeaveTheFolder) {
    const struct {
        const char* name;
        bool written;
    } cases[] = {{"FONT.RAW", true}, {"../evil", false}, {"..", false},   {".", false},
                 {"", false},        {"a/b.raw", false}, {"a\\b", false}, {"Mixed~1.Raw", true}};
    std::vector<ArchiveInput> entries;
    // The entries are named e0 to e7, with sizes 10 + i. Each written file can therefore be
    // matched to its own data.
    for (size_t i = 0; i < std::size(cases); i++)
        entries.push_back({"e" + std::to_string(i) + ".raw", RandomBytes(10 + i)});
    Bytes archive = PackArchive(entries, PackMode::Stored);
    for (size_t i = 0; i < std::size(cases); i++) {
        // The entry records sit at the end, followed by 4 trailing bytes. Record i starts (count −
        // i) records before those bytes. With 8 cases, record 0 starts 8 records back.
        uint8_t* record = archive.data() + archive.size() - 4 - (std::size(cases) - i) * sizeof(LoaderEntry);
        // The 13-byte name field is zeroed before the copy, so shorter names end in zeros and ""
        // leaves the field empty.
        std::memset(record, 0, 13);
        std::memcpy(record, cases[i].name, std::strlen(cases[i].name));
    }
    std::string error;
    ASSERT_TRUE(WriteFileBytes(At("names.bin"), archive, error));
    const ToolRun run = Tool("extract " + At("names.bin") + " -o " + At("out/inner"));
    EXPECT_EQ(run.code, 1) << run.err;
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string refusal = "entry " + std::to_string(i) + " has an unsafe name";
        // The refusal message for entry i must appear exactly when that entry is not written.
        EXPECT_EQ(run.err.find(refusal) == std::string::npos, cases[i].written) << cases[i].name << "\n" << run.err;
        if (cases[i].written) {
            EXPECT_EQ(Slurp(root / "out/inner" / cases[i].name),
                      std::string(entries[i].data.begin(), entries[i].data.end()));
        }
    }
    EXPECT_FALSE(fs::exists(root / "out/evil"));
    // "a/b.raw" would have created the folder out/inner/a.
    EXPECT_FALSE(fs::exists(root / "out/inner/a"));
}

// A method-5 entry whose tree is a single leaf makes any size from two bytes:
// one claiming 4 GB beyond what memory holds is a clear error (the limit on
// the address space does not mix with the address sanitizer's shadow memory).
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(DataTool, ExtractBeyondMemoryIsAClearError) {
    std::vector<ArchiveInput> entries{{"huge.raw", Bytes(64, 7)}};
    Bytes archive = PackArchive(entries, PackMode::Huffman);
    uint8_t* record = archive.data() + archive.size() - 4 - sizeof(LoaderEntry);
    // The byte at offset 13 of the record must be 2 before the size is patched.
    ASSERT_EQ(record[13], 2);
    // 0xFFFFFFF0 is 4294967280, the byte count the error message at 203 must quote.
    const uint32_t claimed = 0xFFFFFFF0u;
    std::memcpy(record + 14, &claimed, 4);
    std::string error;
    ASSERT_TRUE(WriteFileBytes(At("huge.bin"), archive, error));
    // ulimit -v takes kilobytes, so the tool gets about 1 GB of address space, and the 4 GB output
    // block cannot be allocated.
    const ToolRun run = Tool("extract " + At("huge.bin") + " -o " + At("out"), "ulimit -v 1000000; ");
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("not enough memory for 'huge.raw' (4294967280 bytes)"), std::string::npos) << run.err;
    // No partial output file may be left behind.
    EXPECT_FALSE(fs::exists(root / "out" / "huge.raw"));
}
#endif

TEST_F(DataTool, BadArchivesAreClearErrors) {
    Put("x.raw", RandomBytes(100));
    std::vector<ArchiveInput> entries{{"x.raw", RandomBytes(100)}};
    Bytes archive = PackArchive(entries, PackMode::Stored);
    std::string error;

    // A name that would leave the output folder.
    Bytes escaping = archive;
    // The copy is 8 bytes: "../evil" and its terminating zero, placed at the start of the only
    // record.
    std::memcpy(escaping.data() + escaping.size() - 4 - sizeof(LoaderEntry), "../evil", 8);
    ASSERT_TRUE(WriteFileBytes(At("escaping.bin"), escaping, error));
    ToolRun run = Tool("extract " + At("escaping.bin") + " -o " + At("out"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("unsafe name"), std::string::npos) << run.err;
    // out/../evil resolves to root/evil.
    EXPECT_FALSE(fs::exists(root / "evil"));

    // Data that lies beyond the start of the file.
    Bytes outside = archive;
    const uint32_t distance = 0x7FFFFFFF;
    // Offset 18 of the record holds the distance that places the entry's data. 0x7FFFFFFF puts it
    // before the start of the file, which must be reported as damage.
    std::memcpy(outside.data() + outside.size() - 4 - sizeof(LoaderEntry) + 18, &distance, 4);
    ASSERT_TRUE(WriteFileBytes(At("outside.bin"), outside, error));
    run = Tool("extract " + At("outside.bin") + " -o " + At("out"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("'x.raw' is damaged"), std::string::npos) << run.err;

    // Four bytes cannot hold an archive. list must print nothing to stdout and explain the error
    // on stderr.
    ASSERT_TRUE(WriteFileBytes(At("short.bin"), {9, 0, 0, 0}, error));
    run = Tool("list " + At("short.bin"));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("not a loader data file"), std::string::npos) << run.err;
}

}  // namespace
