// halcyone-tool render and bench as other programs see them: standard output
// that holds only what the command promises, and what --out makes of a path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"

namespace {

// The tool's standard output alone; its standard error is dropped.
CommandResult ToolStdout(const std::string& arguments) {
    return RunCommand(std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool " + arguments + " 2>/dev/null");
}

struct Folder {
    std::filesystem::path path =
        std::filesystem::path(HALCYONE_BINARY_DIR) / ("render-test-" + std::to_string(getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

}  // namespace

// The show prints its own lines ("Using no sound", ...) while it runs inside
// the tool; they belong on standard error.
TEST(RenderOutput, StandardOutputHoldsOnlyWhatIsPromised) {
    const struct {
        const char* arguments;
        const char* line;    // every line of standard output matches
        const char* needed;  // and at least one line starts so
    } cases[] = {
        {"render /s8 /q8 --frames 0:3 --hash", "[0-9]+ [0-9a-f]{16}", "3 "},
        {"render /s2 /q2 --timeline", "sync (intro|main)( [0-9]+){4}|position [0-9]+ [a-z0-9_]+ [0-9]+ [0-9]+",
         "position 2 "},
        {"render /s8 /q8 --frames 0:1 --hash --timeline",
         "[0-9]+ [0-9a-f]{16}|sync (intro|main)( [0-9]+){4}|position [0-9]+ [a-z0-9_]+ [0-9]+ [0-9]+", "1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult run = ToolStdout(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        const std::regex line(c.line);
        std::istringstream lines(run.output);
        bool found = false;
        for (std::string text; std::getline(lines, text);) {
            EXPECT_TRUE(std::regex_match(text, line)) << "unpromised line: " << text;
            found = found || text.rfind(c.needed, 0) == 0;
        }
        EXPECT_TRUE(found) << run.output;
    }
}

TEST(RenderOutput, BenchJsonParses) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const CommandResult run =
        RunCommand(std::string(HALCYONE_BINARY_DIR) +
                   "/halcyone-tool bench /s2 /q2 --json 2>/dev/null | python3 -c "
                   "'import json, sys; d = json.load(sys.stdin); print(d[\"total\"][\"frames\"])'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_GT(std::atoi(run.output.c_str()), 0) << run.output;
}

// A folder only when the path ends with '/' or names one; otherwise the
// extension chooses the format, and an unknown one is refused before the show
// runs, with the list of what --out takes.
TEST(RenderOutput, PathChoosesFolderOrFormat) {
    Folder folder;
    std::filesystem::create_directories(folder.path / "existing");
    const struct {
        const char* out;
        int exitCode;
        const char* made;  // "folder", "file" or "nothing"
    } cases[] = {
        {"frames/", 0, "folder"},   {"existing", 0, "folder"}, {"music.WAV", 0, "file"},
        {"show.avi", 2, "nothing"}, {"show", 2, "nothing"},    {"show.mp4.txt", 2, "nothing"},
        {"show.gif", 2, "nothing"},  // a GIF wants a --frames range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::filesystem::path out = folder.path / c.out;
        const std::string frames = std::string(c.made) == "nothing" ? "" : " --frames 0:1";
        const CommandResult run = RunTool("render /s8 /q8" + frames + " --out " + out.string());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        const std::string made = c.made;
        if (made == "folder") {
            EXPECT_TRUE(std::filesystem::is_regular_file(out / "000000.png"));
            EXPECT_TRUE(std::filesystem::is_regular_file(out / "000001.png"));
        } else if (made == "file") {
            EXPECT_TRUE(std::filesystem::is_regular_file(out));
        } else {
            EXPECT_FALSE(std::filesystem::exists(out));
            const char* reason = std::string(c.out) == "show.gif" ? "--frames" : ".mp4, .mkv, .webm, .gif, .wav";
            EXPECT_NE(run.output.find(reason), std::string::npos) << run.output;
        }
    }
}

namespace {

std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

// The same stretch rendered twice gives the same sound, byte for byte: in the
// WAV, and in the sound stream of a video (the encoder is deterministic, so
// only the mixer can make them differ).
TEST(RenderOutput, SoundIsTheSameOnEveryRun) {
    Folder folder;
    const struct {
        const char* name;
        const char* extract;  // a command that prints the sound stream of "%s"; empty: the file itself
    } cases[] = {
        {"music.wav", ""},
        {"show.mkv", "ffmpeg -v error -i %s -map 0:a -c copy -f flac -"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.extract && std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        std::string sound[2];
        for (int run = 0; run < 2; run++) {
            const std::filesystem::path out = folder.path / (std::to_string(run) + c.name);
            const CommandResult render = RunTool("render /s2 /q2 --frames 0:209 --out " + out.string());
            ASSERT_EQ(render.exitCode, 0) << render.output;
            if (!*c.extract) {
                sound[run] = FileBytes(out);
                continue;
            }
            char command[512];
            std::snprintf(command, sizeof command, c.extract, out.c_str());
            const CommandResult extract = RunCommand(command);
            ASSERT_EQ(extract.exitCode, 0);
            sound[run] = extract.output;
        }
        // Three seconds of 16-bit stereo (less for the compressed stream), not silence.
        EXPECT_GT(sound[0].size(), *c.extract ? 4000u : 210u * 630 * 4);
        EXPECT_NE(sound[0].find_first_not_of('\0', 44), std::string::npos);
        const auto differ = std::mismatch(sound[0].begin(), sound[0].end(), sound[1].begin(), sound[1].end());
        EXPECT_TRUE(sound[0] == sound[1]) << "first differing byte " << differ.first - sound[0].begin();
    }
}
