// The relief plane's data: a labyrinth of raised stone ridges on a dark floor
// with round pits (value 0), tiling seamlessly on 256 x 256, its 16 base
// colours from the floor's umber to the ridge tops' pale limestone, and the
// blend rows of its words and its closing flash.
#include "positions/main/relief.h"

#include <algorithm>
#include <cmath>

#include "display/palette.h"
#include "forge/colour.h"
#include "forge/forge.h"
#include "forge/procedural.h"

namespace {

constexpr int kCells = 8, kCell = 32;  // an 8 x 8 maze of 32-texel cells

// Base colour b (1..15) is the height band b x 8 .. b x 8 + 7 of the texture.
Colour BaseColour(int b) {
    return Gradient({{0.0, {0.07, 0.05, 0.09}},
                     {0.2, {0.16, 0.10, 0.10}},
                     {0.5, {0.30, 0.20, 0.14}},
                     {0.8, {0.38, 0.32, 0.22}},
                     {1.0, {0.44, 0.40, 0.32}}},
                    (b - 1) / 14.0);
}

// A perfect maze on a torus (the passages wrap), so the texture tiles: walls
// between neighbouring cells, true where a wall stands to the right of / below
// cell (x, y).
struct Maze {
    bool right[kCells][kCells], below[kCells][kCells];
};

Maze MakeMaze() {
    Maze maze;
    for (auto& row : maze.right) std::fill(std::begin(row), std::end(row), true);
    for (auto& row : maze.below) std::fill(std::begin(row), std::end(row), true);
    bool seen[kCells][kCells] = {};
    Rng rng{0x1AB5};
    std::vector<std::pair<int, int>> stack{{0, 0}};
    seen[0][0] = true;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        int options[4], count = 0;
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int d = 0; d < 4; d++)
            if (!seen[(y + dy[d] + kCells) % kCells][(x + dx[d] + kCells) % kCells]) options[count++] = d;
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int d = options[rng.Below(count)];
        const int nx = (x + dx[d] + kCells) % kCells, ny = (y + dy[d] + kCells) % kCells;
        if (d == 0) maze.right[y][x] = false;
        if (d == 1) maze.right[y][nx] = false;
        if (d == 2) maze.below[y][x] = false;
        if (d == 3) maze.below[ny][x] = false;
        seen[ny][nx] = true;
        stack.push_back({nx, ny});
    }
    return maze;
}

}  // namespace

bool MakeReliefTexture(std::vector<uint8_t>& bytes, std::string&) {
    constexpr int kSize = 256;
    bytes.assign(768 + kSize * kSize, 0);
    // The palette block: colours 0..15 are the base colours the show reads
    // (0 black); 16..127 show each texture value as it looks lit at a middle
    // level, for viewing the texture on its own.
    uint8_t base[48] = {};
    for (int b = 1; b < 16; b++) {
        const Colour c = BaseColour(b);
        std::vector<uint8_t> entry(3);
        SetEntry(entry, 0, c);
        std::copy(entry.begin(), entry.end(), base + 3 * b);
    }
    uint8_t lit[768];
    ReliefPalette(base, lit);
    std::copy(base, base + 48, bytes.begin());
    for (int v = 16; v < 128; v++) std::copy(lit + 3 * (6 * 16 + v / 8), lit + 3 * (6 * 16 + v / 8) + 3, &bytes[3 * v]);

    // The walls as lines on the cell borders (posts at every corner).
    const Maze maze = MakeMaze();
    std::vector<uint8_t> wall(kSize * kSize, 0);
    for (int cy = 0; cy < kCells; cy++)
        for (int cx = 0; cx < kCells; cx++) {
            const int x0 = cx * kCell, y0 = cy * kCell;
            wall[y0 * kSize + x0] = 1;
            for (int k = 0; k <= kCell; k++) {
                if (maze.right[cy][cx]) wall[((y0 + k) % kSize) * kSize + (x0 + kCell) % kSize] = 1;
                if (maze.below[cy][cx]) wall[((y0 + kCell) % kSize) * kSize + (x0 + k) % kSize] = 1;
            }
        }
    // Distance to the nearest wall, wrapping, up to the ridge's reach.
    constexpr int kReach = 11;
    std::vector<double> distance(kSize * kSize, kReach + 1.0);
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            if (!wall[y * kSize + x]) continue;
            for (int dy = -kReach; dy <= kReach; dy++)
                for (int dx = -kReach; dx <= kReach; dx++) {
                    double& d = distance[((y + dy + kSize) % kSize) * kSize + (x + dx + kSize) % kSize];
                    d = std::min(d, std::sqrt(double(dx * dx + dy * dy)));
                }
        }
    // Ridges rise over 10 texels to a rounded crest, no steeper than the bump
    // map's bytes can hold; the floor and the stones carry a grain; pits sit in
    // the middle of some cells.
    const Field grain = TilingNoise(kSize, kSize, 32, 32, 2, 0.5, 0x1AB6);
    const Field mottle = TilingNoise(kSize, kSize, 8, 8, 2, 0.5, 0x1AB7);
    Rng rng{0x1AB8};
    bool pit[kCells][kCells];
    for (auto& row : pit)
        for (bool& p : row) p = rng.Below(3) == 0;
    uint8_t* texture = bytes.data() + 768;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const double ridge = Clamp((kReach - distance[y * kSize + x]) / 10.0, 0, 1);
            const double floor = 19 + 6 * mottle.At(x, y) + 2 * grain.At(x, y);
            double h = floor + 90 * Sin(ridge * kPi / 2) + 3 * grain.At(x, y) * ridge;
            const int cx = x / kCell, cy = y / kCell;
            const double px = x % kCell + 0.5 - kCell / 2.0, py = y % kCell + 0.5 - kCell / 2.0;
            if (pit[cy][cx] && px * px + py * py < 10) h = 0;
            texture[y * kSize + x] = uint8_t(std::clamp(int(std::lround(h)), 0, 127));
        }
    return true;
}

bool MakeReliefTable(std::vector<uint8_t>& bytes, std::string&) {
    // Rows 0..31 lead each colour from itself to white, rows 32..63 from
    // itself to black, each step the nearest colour of the plane's palette.
    std::vector<uint8_t> lab;
    std::string error;
    MakeReliefTexture(lab, error);
    uint8_t palette[768];
    ReliefPalette(lab.data(), palette);
    bytes.assign(64 * 256, 0);
    for (int j = 0; j < 32; j++)
        for (int c = 0; c < 256; c++) {
            const double t = j / 31.0;
            const int r = palette[3 * c], g = palette[3 * c + 1], b = palette[3 * c + 2];
            auto toward = [&](int v, int target) { return int(std::lround(v + (target - v) * t)); };
            bytes[j * 256 + c] =
                j == 0 ? uint8_t(c) : uint8_t(NearestColour(palette, toward(r, 63), toward(g, 63), toward(b, 63)));
            bytes[(32 + j) * 256 + c] =
                j == 0 ? uint8_t(c) : uint8_t(NearestColour(palette, toward(r, 0), toward(g, 0), toward(b, 0)));
        }
    return true;
}

std::span<const ForgeEntry> ReliefEntries() {
    static constexpr ForgeEntry kEntries[] = {
        {{"lab5.raw", 66304, EntryKind::Picture, 256, 256, 768, 0, 127, nullptr,
          "palette block (colours 0..15 the base colours), 256 x 256 texture 0..127, 0 = hole, tiling"},
         MakeReliefTexture},
        {{"lab2.lut", 16384, EntryKind::Picture, 256, 64, 0, 0, 255, nullptr,
          "BlendTable rows 0..63: 0..31 identity to bright, 32..63 identity to black"},
         MakeReliefTable},
    };
    return kEntries;
}
