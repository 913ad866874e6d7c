// The show's own messages and exit codes when its data is missing or broken.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "reader_fixtures.h"
#include "xm_fixture.h"

namespace {

struct Folder {
    std::filesystem::path path =
        std::filesystem::path(HALCYONE_BINARY_DIR) / ("show-errors-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

// A copy of the show whose archive is the show's data with one entry replaced
// (or left out, with empty contents).
std::string ShowWith(const Folder& folder, const std::string& name, const std::string& contents) {
    const std::filesystem::path data = folder.path / "data";
    std::filesystem::create_directories(data);
    EXPECT_EQ(RunTool("data extract " + std::string(HALCYONE_BINARY_DIR) + "/halcyone -o " + data.string()).exitCode,
              0);
    std::filesystem::remove(data / name);
    if (!contents.empty()) std::ofstream(data / name, std::ios::binary) << contents;
    const std::string program = (folder.path / "halcyone").string();
    EXPECT_EQ(
        RunTool("data append " + std::string(HALCYONE_BINARY_DIR) + "/halcyone " + data.string() + " -o " + program)
            .exitCode,
        0);
    return program;
}

}  // namespace

TEST(ShowErrors, MissingAndBrokenData) {
    Folder folder;
    const std::string noModule = ShowWith(folder, "quarzen.xm", "");
    struct Case {
        std::string arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"--program " + (folder.path / "nowhere").string(), 1, "Loader-data-file not found\nloader error\n"},
        {"--program /bin/true", 1, "loader error\n"},
        {"--program " + noModule, 1, "Unable to load 'quarzen.xm'\n"},
    };
    for (const Case& c : cases) {
        const CommandResult run = RunTool("render /q0 " + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
    // A module the player cannot read is the sound kit's error.
    std::filesystem::remove_all(folder.path / "data");
    const std::string badModule = ShowWith(folder, "quarzen.xm", std::string(400, 'x'));
    const CommandResult run = RunTool("render /q0 --program " + badModule);
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_NE(run.output.find("MIDAS Error: "), std::string::npos) << run.output;
}

// A module that ends before the sync points the positions wait for: once the
// music is over every sync point counts as reached, so each half plays its
// positions through and the show ends (a run that waited forever would be
// stopped by the time limit).
TEST(ShowErrors, ModulesThatEndEarlyLetTheShowEnd) {
    const XmModule module = SilentModule(16);
    const std::vector<uint8_t> bytes = WriteXm(module);
    const std::string shortModule(bytes.begin(), bytes.end());
    const struct {
        const char* entry;
        const char* options;
        int first, last;  // the positions the run must show
    } cases[] = {{"quarzen.xm", "/i", 0, 6}, {"felsgrat.xm", "/d", 7, 15}};
    for (const auto& c : cases) {
        Folder folder;
        const std::string program = ShowWith(folder, c.entry, shortModule);
        const CommandResult run =
            RunCommand("timeout 600 " + std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool render " + c.options +
                       " --timeline --program " + program + " 2>&1");
        EXPECT_EQ(0, run.exitCode) << c.entry << "\n" << run.output;
        for (int position = c.first; position <= c.last; position++)
            EXPECT_NE(std::string::npos, run.output.find("position " + std::to_string(position) + " "))
                << c.entry << ": position " << position << "\n"
                << run.output;
    }
}

namespace {

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Entries the show cannot use, from the archive and with /l: one line that
// names the entry, and exit code 1.
struct UnusableEntry {
    const char* entry;
    std::string contents;  // empty: the entry is missing
    const char* positions;
    std::string archiveLine, plainLine;
};

std::vector<UnusableEntry> UnusableEntries() {
    return {
        {"logo.eob", AsText(ObjectWithoutMaterials()), "/s1 /q1",
         "GUError: load error: logo.eob: node 0 has polygons but no materials\n",
         "GUError: load error: logo.eob: node 0 has polygons but no materials\n"},
        {"logo.eob", AsText(EmptyObjectChain(300, 4)), "/s1 /q1",
         "GUError: load error: logo.eob: node 256 has children deeper than 256 levels\n",
         "GUError: load error: logo.eob: node 256 has children deeper than 256 levels\n"},
        // Read in part, when the glow credits and the sunset prepare.
        {"gl_pal.col", "", "/s2 /q2", "Unable to load 'gl_pal.col'\n", "GUError: Can't open file gl_pal.col\n"},
        {"su_pal.col", "", "/s8 /q8", "Unable to load 'su_pal.col'\n", "GUError: Can't open file su_pal.col\n"},
    };
}

}  // namespace

// The show's data extracted into a folder, in which one entry at a time is
// replaced by other contents (or taken away) and put back.
struct ExtractedData {
    std::filesystem::path path;
    explicit ExtractedData(const Folder& folder) : path(folder.path / "data") {
        EXPECT_EQ(
            RunTool("data extract " + std::string(HALCYONE_BINARY_DIR) + "/halcyone -o " + path.string()).exitCode, 0);
    }
    struct Swap {
        std::filesystem::path file, kept;
        Swap(const std::filesystem::path& folder, const std::string& name, const std::string& contents)
            : file(folder / name), kept(folder / "kept") {
            std::filesystem::rename(file, kept);
            if (!contents.empty()) std::ofstream(file, std::ios::binary) << contents;
        }
        ~Swap() {
            std::filesystem::remove(file);
            std::filesystem::rename(kept, file);
        }
    };
};

TEST(ShowErrors, EntriesTheShowCannotUseFromTheArchive) {
    Folder folder;
    const ExtractedData data(folder);
    const std::string program = (folder.path / "halcyone").string();
    for (const UnusableEntry& c : UnusableEntries()) {
        {
            const ExtractedData::Swap swap(data.path, c.entry, c.contents);
            // Stored entries: packing is not what this test is about.
            ASSERT_EQ(RunTool("data append " + std::string(HALCYONE_BINARY_DIR) + "/halcyone " + data.path.string() +
                              " -o " + program + " --mode 0")
                          .exitCode,
                      0);
        }
        const CommandResult run = RunTool("render " + std::string(c.positions) + " --program " + program);
        EXPECT_EQ(run.exitCode, 1) << c.entry << "\n" << run.output;
        EXPECT_NE(run.output.find(c.archiveLine), std::string::npos) << c.entry << "\n" << run.output;
    }
}

TEST(ShowErrors, EntriesTheShowCannotUseWithPlainFiles) {
    Folder folder;
    const ExtractedData data(folder);
    for (const UnusableEntry& c : UnusableEntries()) {
        const ExtractedData::Swap swap(data.path, c.entry, c.contents);
        const CommandResult run = RunCommand("cd " + data.path.string() + " && " + std::string(HALCYONE_BINARY_DIR) +
                                             "/halcyone-tool render /l " + c.positions + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << c.entry << "\n" << run.output;
        EXPECT_NE(run.output.find(c.plainLine), std::string::npos) << c.entry << "\n" << run.output;
    }
}
