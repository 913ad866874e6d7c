// halcyone-tool object: prints an object file's tree: per node its counts,
// flags, bounds, materials (with the filler each gets) and keyframes; with
// --png also draws it from several directions by the show's own engine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive.h"
#include "common/entry_view.h"
#include "common/fail.h"
#include "common/headless_show.h"
#include "common/object_view.h"
#include "data/loader.h"
#include "data/memlib.h"
#include "display/blend_table.h"
#include "engine/objectfile.h"
#include "raster/phong_texture.h"

namespace {

// Prints the help text and returns 0, so --help counts as success; CommandObject returns it as
// soon as it meets --help.
int Usage() {
    std::printf(
        "usage: halcyone-tool object NAME [--program FILE | --file PATH] [--polygons]\n"
        "                            [--png OUT.png [--angles N] [--frame F] [--palette ENTRY]]\n"
        "Prints the tree of the object file NAME (an entry of the loader data file of\n"
        "the halcyone next to this tool, or of FILE; or the plain file PATH), in\n"
        "pre-order with each node's depth: counts, flags, bounds of the stored points,\n"
        "materials with the filler each gets, keyframes. --polygons also prints each\n"
        "polygon: its point indices in corner order, its face normal and material.\n"
        "--png draws the object as the show does (materials prepared as the show\n"
        "prepares them, textures from the program's data, scaled to engine units)\n"
        "from N directions round it (default 8, 1..32), one sheet of 320 x 200\n"
        "views; --frame poses an animated tree at keyframe frame F (default 0);\n"
        "--palette takes the colours from a data entry (a palette file, or a\n"
        "picture that starts with its palette), else each material's colour range\n"
        "becomes a ramp of its own. Shading rows climb each material's range.\n");
    return 0;
}

// Indexed by flag bit: entry 0 is empty because PrintNode starts at bit 1, and the names run to
// bit 14; any other set bit shows only in the hex value.
const char* const kFlagNames[] = {nullptr,          "ZNormals",        "NoBackSideCull", "SortMidPoint",
                                  "RelMapCoords",   "FlipPoly",        "SortMaxPoint",   "NoViewConeTest",
                                  "ZCornerNormals", "XYCornerNormals", "BiasBackwards",  "BiasForwards",
                                  "Hidden",         "FarCullPolygons", "NormalsAsPoints"};

// Walks the siblings in the loop and recurses into each node's children with depth plus one, so
// the output is pre-order: a node, then its whole subtree, then its next sibling.
void PrintNode(Object* node, int depth, bool polygons) {
    for (; node; node = node->next) {
        int keyframes = 0;
        // Keyframes form a singly linked list, counted by walking it; the same list is walked
        // again below to print each one.
        for (const Keyframe* k = node->keyframes; k; k = k->Next) keyframes++;
        // Two spaces per level, so a grandchild's lines start four spaces in.
        const std::string indent(size_t(2 * depth), ' ');
        std::printf(
            "%snode, depth %d: %d points, %d polygons, %d face normals, %d corner normals, %d materials, "
            "%d keyframes\n",
            indent.c_str(), depth, node->Point_Collection.n, node->Polygon_Collection.n, node->Normal_Collection.n,
            node->CornerNormal_Collection.n, node->DefMaterial_Collection.n, keyframes);
        std::printf("%s  flags 0x%x", indent.c_str(), node->flags);
        for (int bit = 1; bit < 15; bit++)
            if (node->flags & (1u << bit)) std::printf(" %s", kFlagNames[bit]);
        std::printf("\n");
        // The bounds are computed here rather than read, before DrawViews scales the tree, which
        // is why they are in stored units.
        ComputeObjectBounds(node);
        const int32_t* b = node->bounds;
        std::printf("%s  bounds x %d..%d, y %d..%d, z %d..%d (stored units)\n", indent.c_str(), b[0], b[1], b[2], b[3],
                    b[4], b[5]);
        for (int32_t i = 0; i < node->DefMaterial_Collection.n; i++) {
            const DefMaterial& d = node->DefMaterial_Collection.m[i];
            const std::string texture = TextureEntryName(d);
            // The filler depends on whether the material's texture resolves to an entry name; an
            // empty name from TextureEntryName counts as untextured.
            const MaterialFiller filler = SelectFiller(d, !texture.empty());
            std::printf("%s  material %d: flags 0x%02x, specularity %d, exponent %g, colours %d..%d", indent.c_str(), i,
                        d.flags, d.specularity, double(d.specular_exponent), d.color, d.color + d.rangesize - 1);
            if (!texture.empty())
                std::printf(", texture \"%.*s\" -> %s (%d x %d)", int(DefMaterialTextureName(d).size()),
                            DefMaterialTextureName(d).data(), texture.c_str(), d.texture_width, d.texture_height);
            std::printf(" -> %s%s\n", filler.name,
                        filler.choice == FillerChoice::UnknownMapType ? " (warning: unknown map type)" : "");
        }
        for (const Keyframe* k = node->keyframes; k; k = k->Next)
            std::printf("%s  keyframe %d: position (%g, %g, %g), angles (%g, %g, %g)\n", indent.c_str(), k->frame,
                        double(k->position.x), double(k->position.y), double(k->position.z), double(k->angles.x),
                        double(k->angles.y), double(k->angles.z));
        if (polygons)
            for (int32_t i = 0; i < node->Polygon_Collection.n; i++) {
                const DefPolygon& p = node->Polygon_Collection.p[i];
                std::printf("%s  polygon %d: %d %d %d normal %d material %d\n", indent.c_str(), i, p.point[0],
                            p.point[1], p.point[2], p.normal, p.material);
            }
        if (node->child) PrintNode(node->child, depth + 1, polygons);
    }
}

// Keeps the program's loader data file open while the views are drawn, so
// that material preparation finds the textures.
struct LoaderGuard {
    // Set only when LoaderAttach succeeded, so the destructor closes only what was attached, on
    // every return path of DrawViews.
    bool open = false;
    ~LoaderGuard() {
        if (open) LoaderClose();
    }
};

bool ParseCount(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Refuses an empty string, trailing characters and values outside low..high: with 1..32, "8"
    // gives 8, while "8x", "" and "40" fail and leave out unchanged.
    if (end == text || *end || value < low || value > high) return false;
    out = int(value);
    return true;
}

// The tree drawn from several directions into a PNG; the tree is prepared,
// scaled and posed on the way (it is not printed afterwards).
int DrawViews(Object* root, const std::string& program, const std::string& paletteEntry, int views, int frame,
              const std::string& png) {
    LoaderGuard loader;
    // A program that cannot be opened or carries no loader data does not stop the command here;
    // loader.open stays false and the checks below report it.
    if (std::FILE* file = std::fopen(program.c_str(), "rb")) loader.open = LoaderAttach(file) == LoaderStatus::Ok;
    // The tree is checked before anything is allocated; when the data could not be read the
    // message names the unreadable program as well.
    const std::string fault = ObjectPreparationFault(root);
    if (!fault.empty())
        return Fail("object", fault + (loader.open ? "" : " (no data: " + program + " cannot be read)"));
    std::vector<uint8_t> palette;
    if (!paletteEntry.empty()) {
        // A palette entry can only be found in open data; without it the lookup counts as missing.
        const int index = loader.open ? LoaderFind(paletteEntry.c_str()) : -1;
        if (index < 0) return Fail("object", "the data has no entry '" + paletteEntry + "' for the palette");
        std::vector<uint8_t> bytes(LoaderEntryAt(index).unpackedSize);
        // The entry is decoded whole and only its first 768 bytes are kept, so a picture that
        // starts with its palette serves like a palette file; a shorter entry is refused.
        if (bytes.size() < 768 || LoaderDecodeEntry(index, bytes) != LoaderStatus::Ok)
            return Fail("object", "'" + paletteEntry + "' holds no palette");
        palette.assign(bytes.begin(), bytes.begin() + 768);
        // Every kept byte must be 0..63; a single larger byte rejects the entry.
        for (uint8_t v : palette)
            if (v > 63) return Fail("object", "'" + paletteEntry + "' does not start with a palette of 6-bit colours");
    } else {
        // Without --palette the palette is built from the materials' colour ranges.
        palette = MaterialRampPalette(root);
    }
    int32_t length = 0;
    // The tree's length is the longest of its nodes' animation lengths, counted in 1/256 frame: a
    // length of 5120 covers frames 0..20.
    ForEachNode(root, [&length](Object* o) { length = std::max(length, AnimationLength(o)); });
    // Frame 0 always passes, even with no keyframes; with length 5120, frame 20 (5120) passes and
    // frame 21 (5376) fails.
    if (frame > 0 && (frame << 8) > length)
        return Fail("object", "--frame " + std::to_string(frame) + " lies outside the keyframes (0.." +
                                  std::to_string(length >> 8) + ")");
    // What preparation and drawing allocate (material tables, phong and
    // texture pictures, the world) goes with one sweep, as after a position.
    MemTrackBegin();
    PrepareMaterials(root);
    // Object files keep points 65,536 times and translations 256 times too large.
    ScaleObjectPoints(root, 1);
    ScaleObjectPoints(root, 1);
    ScaleObjectTranslations(root, 1);
    // A node whose keyframes end earlier holds its last pose.
    ForEachNode(root, [frame](Object* o) {
        // Nodes with no keyframe or a single one keep their stored pose; the others are posed at
        // the frame, clamped to their own length.
        if (o->keyframes && o->keyframes->Next) AnimateObject(o, std::min(frame << 8, AnimationLength(o)));
    });
    // Built once the tree is prepared, scaled and posed, and before the views are drawn through
    // the same palette.
    BuildViewShadeTable(root, palette.data(), BlendTable);
    // One image per view; the loop below takes frames[v] for each of them.
    const std::vector<RgbImage> frames = DrawObjectViews(root, palette.data(), views);
    // The sweep follows the drawing, once the views exist as images, and the phong texture cache
    // is reset after it.
    MemTrackSweep();
    ResetPhongTextureCache();
    std::vector<std::pair<std::string, RgbImage>> cells;
    for (int v = 0; v < views; v++)
        cells.push_back({"turned " + std::to_string(360 * v / views) + " degrees", frames[size_t(v)]});
    std::string error;
    const RgbImage sheet = ContactSheet(cells, error);
    // ContactSheet reports through error; a non-empty error or a failed WritePng ends the command
    // with that message.
    if (!error.empty() || !WritePng(png, sheet, error)) return Fail("object", error);
    std::printf("%s: %d views\n", png.c_str(), views);
    return 0;
}

}  // namespace

int CommandObject(int argc, char** argv) {
    EntrySource source{"", DefaultDataFile(), ""};
    std::string png, paletteEntry;
    int views = 8, frame = 0;
    bool polygons = false;
    for (int i = 0; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        // --help is looked for before anything else in each argument, so it works wherever it
        // stands unless an earlier argument was already refused.
        if (!std::strcmp(argv[i], "--help")) return Usage();
        // The entry source sees each argument first; what it takes is not looked at again.
        if (source.TakeArgument(argc, argv, i)) continue;
        if (!std::strcmp(argv[i], "--polygons")) {
            polygons = true;
        } else if (!std::strcmp(argv[i], "--png") && hasValue) {
            png = argv[++i];
        } else if (!std::strcmp(argv[i], "--palette") && hasValue) {
            paletteEntry = argv[++i];
        } else if (!std::strcmp(argv[i], "--angles") && hasValue) {
            if (!ParseCount(argv[++i], 1, 32, views)) return Fail("object", "--angles takes a count from 1 to 32");
        } else if (!std::strcmp(argv[i], "--frame") && hasValue) {
            // The upper limit keeps frame << 8 in DrawViews within int.
            if (!ParseCount(argv[++i], 0, 1 << 20, frame)) return Fail("object", "--frame takes a frame number");
        } else {
            return Fail("object", std::string("bad argument '") + argv[i] + "' (see --help)");
        }
    }
    // Faults the source found in the arguments are reported only after all of them have been read.
    if (!source.Fault().empty()) return Fail("object", source.Fault());
    std::vector<uint8_t> bytes;
    std::string error;
    if (!source.Read(bytes, error)) return Fail("object", error);
    const std::string label = source.Label();

    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Object* root = nullptr;
    const ObjectReadStatus read = ParseObjectTree(&stream, &root);
    // Running out of memory is reported without the "(load error)" note that every other failed
    // read gets.
    if (read == ObjectReadStatus::NoMemory) return Fail("object", label + ": " + ObjectReadFault(read));
    if (read != ObjectReadStatus::Ok) return Fail("object", label + ": " + ObjectReadFault(read) + " (load error)");
    std::printf("%s: %zu bytes\n", label.c_str(), bytes.size());
    PrintNode(root, 0, polygons);
    // Parsing stops at the end of the tree; any bytes left in the buffer are counted but not read.
    if (stream.position != stream.size) std::printf("%u bytes follow the tree\n", stream.size - stream.position);
    // The tree is printed before DrawViews because drawing scales and poses it; whatever DrawViews
    // returns becomes the command's status once the tree is freed.
    const int status = png.empty() ? 0 : DrawViews(root, source.program, paletteEntry, views, frame, png);
    FreeObjectTree(root);
    return status;
}
