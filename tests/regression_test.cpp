// The pictures of every position, frame for frame: the hashes of every
// 64th frame of a headless run of the whole show, against the file kept in
// the repository. A change that alters pictures on purpose writes the file
// anew (HALCYONE_UPDATE_REGRESSION=1) in the same commit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "command.h"
#include "show/driver.h"

namespace {

const std::string kFile = std::string(HALCYONE_SOURCE_DIR) + "/tests/fixtures/regression.txt";

// "position FRAME HASH" for every 64th frame that a position shows, of a run
// in the given folder with the given show options.
std::string CurrentHashes(const std::string& folder = ".", const std::string& options = "") {
    const CommandResult run =
        RunCommand("cd " + folder + " && " + std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool render " + options +
                   " --hash --every 64 --timeline 2>/dev/null");
    if (run.exitCode != 0) return "";
    const std::string& output = run.output;

    std::map<uint32_t, std::string> hashes;
    std::ostringstream lines;
    std::istringstream input(output);
    std::string line;
    while (std::getline(input, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "position") {
            int position;
            std::string name;
            uint32_t start, end;
            words >> position >> name >> start >> end;
            for (const auto& [frame, hash] : hashes)
                if (frame >= start && frame <= end) lines << position << " " << frame << " " << hash << "\n";
        } else if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0])) && line.size() > 17) {
            hashes[uint32_t(std::stoul(first))] = line.substr(line.size() - 16);
        }
    }
    return lines.str();
}

// Line by line against the file, so that a failure names the first frame
// that changed.
void ExpectStoredHashes(const std::string& current) {
    std::ifstream file(kFile);
    ASSERT_TRUE(file) << kFile << " is missing; make it with HALCYONE_UPDATE_REGRESSION=1";
    std::stringstream stored;
    stored << file.rdbuf();
    std::istringstream a(stored.str()), b(current);
    std::string expected, actual;
    int line = 0;
    while (std::getline(a, expected)) {
        line++;
        ASSERT_TRUE(std::getline(b, actual)) << "the run has fewer frames than the file, from line " << line;
        ASSERT_EQ(actual, expected) << "position, frame and hash at line " << line;
    }
    EXPECT_FALSE(std::getline(b, actual)) << "the run has more frames than the file: " << actual;
}

}  // namespace

TEST(Regression, BuiltPositionsDrawWhatTheyDrew) {
    const std::string current = CurrentHashes();
    ASSERT_FALSE(current.empty()) << "the render failed";
    if (const char* update = std::getenv("HALCYONE_UPDATE_REGRESSION"); update && *update == '1') {
        std::ofstream(kFile) << current;
        GTEST_SKIP() << "wrote " << kFile;
    }
    ExpectStoredHashes(current);
}

// The whole show from the plain files that "data extract" writes (/l) draws
// what it draws from its archive: the same file of hashes.
TEST(Regression, PlainFilesDrawWhatTheArchiveDraws) {
    const std::filesystem::path folder =
        std::filesystem::path(HALCYONE_BINARY_DIR) / ("regression-plain-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const CommandResult extract =
        RunTool("data extract " + std::string(HALCYONE_BINARY_DIR) + "/halcyone -o " + folder.string());
    ASSERT_EQ(0, extract.exitCode) << extract.output;
    const std::string current = CurrentHashes(folder.string(), "/l");
    std::filesystem::remove_all(folder);
    ASSERT_FALSE(current.empty()) << "the render from plain files failed";
    ExpectStoredHashes(current);
}
