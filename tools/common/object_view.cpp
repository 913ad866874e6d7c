/*
 * Checks and draws object trees with the show's own engine. ObjectPreparationFault walks every
 * node's materials and reports the first one that preparation or the fillers could not handle.
 * MaterialRampPalette and BuildViewShadeTable both take their colour indices from MaterialRanges,
 * so the palette's ramps and the shade table's climbing columns cover the same entries.
 * DrawObjectViews builds a world round the tree, sets the camera on a circle round the centre that
 * TreeExtent finds, and renders each view through the offscreen buffer. It clears
 * WorldObjectList.child before destroying that world.
 */
#include "common/object_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/loader.h"
#include "display/palette.h"
#include "display/vga.h"
#include "engine/objectfile.h"
#include "engine/world.h"
#include "forge/camera_path.h"
#include "forge/colour.h"
#include "forge/procedural.h"

namespace {

// A texture picture: its palette block, then 256 x 256 texels (the fillers
// address every row of 256, whatever the stored height).
constexpr uint32_t kTextureEntryBytes = 768 + 256 * 256;

}  // namespace

std::string ObjectPreparationFault(Object* tree) {
    std::string fault;
    ForEachNode(tree, [&](Object* node) {
        // The `fault.empty()` test stops the scan at the first fault. ForEachNode still visits the
        // remaining nodes, but their loops end at once. The index in the message counts materials
        // within one node, not across the tree.
        for (int32_t i = 0; i < node->DefMaterial_Collection.n && fault.empty(); i++) {
            const DefMaterial& d = node->DefMaterial_Collection.m[i];
            // An empty name is a material without a texture, which has nothing to check.
            const std::string texture = TextureEntryName(d);
            if (texture.empty()) continue;
            const int entry = LoaderFind(texture.c_str());
            // The tests run in this order because LoaderEntryAt may only be asked once `entry` is
            // known to be valid. The size test needs 768 + 65,536 = 66,304 bytes, whatever the
            // width claims.
            if (entry < 0)
                fault = "material " + std::to_string(i) + " needs the texture '" + texture + "', which the data lacks";
            else if (LoaderEntryAt(entry).unpackedSize < kTextureEntryBytes)
                fault = "material " + std::to_string(i) + ": the texture '" + texture + "' holds " +
                        std::to_string(LoaderEntryAt(entry).unpackedSize) +
                        " bytes, less than a palette and 256 rows of 256 texels, which the fillers may read";
            else if (d.texture_width != 256)
                fault = "material " + std::to_string(i) + ": a texture must be 256 texels wide, not " +
                        std::to_string(d.texture_width);
            else if (SelectFiller(d, true).choice == FillerChoice::UnknownMapping)
                fault = "material " + std::to_string(i) + ": a texture without a known mapping (flags 0x" +
                        std::to_string(d.flags) + ")";
        }
    });
    return fault;
}

namespace {

// The colour ranges of every stored material of the tree.
struct Range {
    // `first` is kept within 0..255, and `first + count` never passes 256.
    int first, count;
};

// Each node's stored materials are listed in tree order, so ranges can repeat or overlap. Clamping
// makes a colour of 250 with rangesize 20 into {250, 6}, and a rangesize of 0 into a count of 1.
std::vector<Range> MaterialRanges(Object* tree) {
    std::vector<Range> ranges;
    ForEachNode(tree, [&](Object* node) {
        for (int32_t i = 0; i < node->DefMaterial_Collection.n; i++) {
            const DefMaterial& d = node->DefMaterial_Collection.m[i];
            const int first = std::clamp(d.color, 0, 255);
            const int count = std::clamp(d.rangesize, 1, 256 - first);
            ranges.push_back({first, count});
        }
    });
    return ranges;
}

}  // namespace

std::vector<uint8_t> MaterialRampPalette(Object* tree) {
    std::vector<uint8_t> palette(768);
    // The grey base runs from 0.05 at index 0 to 0.55 at index 255, with blue 0.01 higher. Entries
    // no material covers keep this grey.
    for (int i = 0; i < 256; i++)
        SetEntry(palette, i, {0.05 + 0.5 * i / 255, 0.05 + 0.5 * i / 255, 0.06 + 0.5 * i / 255});
    // Set before the material loop, so a material range that starts at 0 replaces this background.
    SetEntry(palette, 0, {0.08, 0.09, 0.12});  // the background of the views
    const Colour hues[] = {{1.0, 0.72, 0.30}, {0.45, 0.75, 1.0}, {0.55, 1.0, 0.50},
                           {1.0, 0.45, 0.50}, {0.85, 0.60, 1.0}, {0.95, 0.95, 0.55}};
    int n = 0;
    for (const Range& r : MaterialRanges(tree)) {
        // Hues repeat every six materials: the seventh material gets the first material's hue.
        // Where ranges overlap, the later one's colours overwrite the earlier one's.
        const Colour hue = hues[n++ % 6];
        for (int k = 0; k < r.count; k++) {
            // For a range of 5 entries, t runs 0, 0.25, 0.5, 0.75, 1. The first four entries scale
            // the hue from 0.08 up to 0.94. The last mixes it 70% towards white. A single-entry
            // range gets t = 1, the highlight.
            const double t = r.count > 1 ? double(k) / (r.count - 1) : 1.0;
            // Dark to the hue, then towards white for the highlights.
            const Colour c =
                t < 0.8 ? Scale(hue, 0.08 + 0.92 * t / 0.8) : MixColour(hue, {1, 1, 1}, (t - 0.8) / 0.2 * 0.7);
            SetEntry(palette, r.first + k, c);
        }
    }
    return palette;
}

void BuildViewShadeTable(Object* tree, const uint8_t* palette, uint8_t* table) {
    std::vector<int> rangeOf(256, -1);
    const std::vector<Range> ranges = MaterialRanges(tree);
    for (size_t r = 0; r < ranges.size(); r++)
        for (int k = 0; k < ranges[r].count; k++) rangeOf[size_t(ranges[r].first + k)] = int(r);
    for (int row = 0; row < 256; row++) {
        // The table is 256 x 256 bytes, but rows 128..255 repeat row 127, so `table` must hold
        // 65,536 bytes.
        const int level = std::min(row, 127);
        for (int c = 0; c < 256; c++) {
            int index;
            if (rangeOf[size_t(c)] >= 0) {
                const Range& r = ranges[size_t(rangeOf[size_t(c)])];
                // For a range {16, 8}, column 16 moves 64 · 7 / 127 = 3 entries at row 64, to 19,
                // and reaches 23 at row 127. Column 20 at row 127 would reach 27, so it is held at
                // the range's last entry, 23.
                index = std::min(c + level * (r.count - 1) / 127, r.first + r.count - 1);
            } else {
                // The factor `f` runs from 0.25 at row 0 to 1.0 at row 127, and the dimmed colour
                // is matched against the whole palette.
                const double f = 0.25 + 0.75 * level / 127;
                const uint8_t* p = palette + 3 * c;
                index = NearestColour(palette, int(p[0] * f), int(p[1] * f), int(p[2] * f));
            }
            table[row * 256 + c] = uint8_t(index);
        }
    }
}

void TreeExtent(Object* tree, VectorLong& low, VectorLong& high) {
    // The corners start inverted so that the first point sets both of them.
    low = {INT32_MAX, INT32_MAX, INT32_MAX};
    high = {INT32_MIN, INT32_MIN, INT32_MIN};
    struct Walk {
        VectorLong& low;
        VectorLong& high;
        // Siblings are followed through `next`. Children are visited with the product of their
        // parent's accumulated matrix and their own base matrix, so every point is placed through
        // its whole chain.
        void Visit(Object* list, const FixedMatrix& parent) {
            for (Object* o = list; o; o = o->next) {
                FixedMatrix m;
                FixedMatrixProduct(parent, o->baseMatrix, m);
                for (int32_t i = 0; i < o->Point_Collection.n; i++) {
                    const VectorLong p = ApplyFixedMatrix(m, o->Point_Collection.v[i]);
                    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
                }
                if (o->child) Visit(o->child, m);
            }
        }
    };
    Walk{low, high}.Visit(tree, kFixedIdentity);
    // A tree without points leaves low above high; both corners then become the origin.
    if (low.x > high.x) low = high = {0, 0, 0};
}

std::vector<RgbImage> DrawObjectViews(Object* tree, const uint8_t* palette, int views) {
    int32_t points = 0, polygons = 0, normals = 0;
    ForEachNode(tree, [&](Object* o) {
        points += o->Point_Collection.n;
        polygons += o->Polygon_Collection.n;
        normals += o->Normal_Collection.n;
    });
    // Clipping at the near plane adds points and polygons.
    World* world = CreateWorld(0, 2 * points + 64, 2 * polygons + 64, normals + 64);
    // The capacities above are doubled plus 64 because clipping at the near plane adds points and
    // polygons.
    SetClipType(world, 3);
    AddObject(world, tree);
    ComputeWorldBounds(world);
    BuildRowOffsetTable();
    UseOffscreenBuffer();

    VectorLong low, high;
    TreeExtent(tree, low, high);
    // A radius of 850 gives a distance of 850 · 256 / 85 = 2,560.
    const Vec3 centre{(low.x + high.x) / 2.0, (low.y + high.y) / 2.0, (low.z + high.z) / 2.0};
    const double radius =
        std::max(1.0, Length(Vec3{double(high.x - low.x), double(high.y - low.y), double(high.z - low.z)}) / 2);
    // A radius of 85 pixels on the screen: x · 256 / z.
    const double distance = radius * 256 / 85;
    const double elevation = 20 * kPi / 180;
    std::vector<RgbImage> frames;
    for (int v = 0; v < views; v++) {
        const double around = 2 * kPi * v / views;
        const Vec3 eye =
            centre + Vec3{Sin(around) * Cos(elevation), Sin(elevation), -Cos(around) * Cos(elevation)} * distance;
        double angleX, angleY;
        LookAngles(eye, centre, angleX, angleY);
        SetCameraPosition(world, int32_t(std::lround(eye.x)), int32_t(std::lround(eye.y)), int32_t(std::lround(eye.z)));
        // Both angles are packed into one 32-bit value: angleX in the low 16 bits, angleY in the
        // high 16.
        SetCameraAngles(world, int32_t((uint32_t(std::lround(angleX)) & 0xFFFF) | uint32_t(std::lround(angleY)) << 16),
                        0);
        // Clearing to index 0 fills each view with entry 0, the background colour that
        // MaterialRampPalette sets.
        std::memset(OffscreenBuffer, 0, sizeof OffscreenBuffer);
        RenderWorld(world);
        // At 320 x 200, RenderScreen maps the buffer's pixels one for one.
        frames.push_back(RenderScreen(OffscreenBuffer, palette, 320, 200));
    }
    WorldObjectList.child = nullptr;
    DestroyWorld(world);
    return frames;
}
