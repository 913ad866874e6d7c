// The layers of src/ include only downwards: a folder that includes from a
// layer above it fails here, naming the file and line, before the cycle it
// starts grows into one that no longer untangles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(HALCYONE_SOURCE_DIR) / "src";

struct Include {
    std::string file;  // relative to src/
    int line;
    std::string path;  // as written between the quotes
};

// Every quoted include of every source and header file below src/<folder>.
std::vector<Include> IncludesBelow(const std::string& folder) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int line = 1; std::getline(in, text); line++) {
            std::smatch match;
            if (std::regex_search(text, match, kInclude))
                includes.push_back({fs::relative(entry.path(), kSource).string(), line, match[1]});
        }
    }
    return includes;
}

// True when the written path names the forbidden folder or file, also through
// a relative path ("../positions/...").
bool Names(const std::string& path, const std::string& forbidden) {
    return path.rfind(forbidden, 0) == 0 || path.find("/" + forbidden) != std::string::npos;
}

struct Rule {
    const char* folder;
    const char* forbidden;
    const char* why;
};

// The display draws pictures without knowing how polygons are filled; the
// rasterisers and the engine serve every position and know none of them;
// fillers see the polygon header of raster/, never the engine's world.
constexpr Rule kRules[] = {
    {"raster", "positions/", "the rasterisers serve every position"},
    {"engine", "positions/", "the engine serves every position"},
    {"display", "raster/", "the display sits below the rasterisers"},
    {"raster", "engine/world.h", "fillers see only raster/polygon.h of the world"},
};

TEST(Layering, NoFolderIncludesFromALayerAboveIt) {
    for (const Rule& rule : kRules) {
        const std::vector<Include> includes = IncludesBelow(rule.folder);
        // A folder that moved or emptied would pass every rule unseen.
        EXPECT_FALSE(includes.empty()) << "no includes found below src/" << rule.folder;
        for (const Include& include : includes)
            EXPECT_FALSE(Names(include.path, rule.forbidden))
                << include.file << ":" << include.line << " includes \"" << include.path << "\": " << rule.why;
    }
}

TEST(Layering, ForbiddenPathsAreFoundHoweverWritten) {
    struct Case {
        const char* path;
        const char* forbidden;
        bool names;
    };
    const Case cases[] = {
        {"positions/main/hall.h", "positions/", true},      {"../positions/shared/effects.h", "positions/", true},
        {"raster/positions_table.h", "positions/", false},  {"engine/world.h", "engine/world.h", true},
        {"engine/world_bounds.h", "engine/world.h", false}, {"display/vga.h", "raster/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.names, Names(c.path, c.forbidden)) << c.path << " / " << c.forbidden;
}

}  // namespace
