// halcyone-tool brush and import: the modeller's IFF brushes as PNG pictures,
// and its TDDD objects as the show's object files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive.h"
#include "common/fail.h"
#include "common/png_io.h"
#include "engine/objectfile.h"
#include "forge/object_writer.h"
#include "import/brush.h"
#include "import/iff.h"
#include "import/objopts.h"
#include "import/tddd.h"

namespace {

// Prints the help to stdout and returns 0, so `--help` ends the command as a success and stops
// reading any further arguments.
int BrushUsage() {
    std::printf(
        "usage: halcyone-tool brush FILE -o OUT.png\n"
        "Reads an IFF ILBM or PBM picture (a brush of the modeller) and writes it as an\n"
        "8-bit indexed PNG: the pixel indices are the bytes read, the palette is the\n"
        "CMAP (entries beyond it black). Prints \"WIDTHxHEIGHT, P planes, C colours,\n"
        "grab X,Y\".\n");
    return 0;
}

int ImportUsage() {
    std::printf(
        "usage: halcyone-tool import FILE [--options OPTFILE] [--brushes DIR] [--verbose] -o OUT.eob\n"
        "Converts a TDDD object file of the modeller into the show's object file: points\n"
        "in each object's own frame, triangles with a consistent winding, face and\n"
        "corner normals (always made), base matrices, keyframes and materials. OPTFILE\n"
        "gives per-object options, flips and transparency among them (lines such as\n"
        "'spider.obj_opts.O1F_NoBackSideCull: yes'); brushes are\n"
        "looked up by name in DIR (default: the folder of FILE) and written beside\n"
        "OUT.eob as the show's texture entries (NAME.raw: a 768-byte palette of 6-bit\n"
        "values, then the rows). --verbose prints the importer's progress.\n");
    return 0;
}

// The fault's message on one line (its own line breaks become spaces).
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    // By this point the leading and trailing newlines and spaces have been removed. Each remaining
    // line break becomes a space, so "\nbad chunk\nat 12\n" comes out as "bad chunk at 12".
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// The stream of a converted tree: each node and its arrays as a mesh node.
MeshNode ToMeshNode(const Object* o) {
    // Each array is copied through its collection's count n, so a collection with n of 0 gives an
    // empty vector.
    MeshNode node;
    node.points.assign(o->Point_Collection.v, o->Point_Collection.v + o->Point_Collection.n);
    node.polygons.assign(o->Polygon_Collection.p, o->Polygon_Collection.p + o->Polygon_Collection.n);
    node.faceNormals.assign(o->Normal_Collection.v, o->Normal_Collection.v + o->Normal_Collection.n);
    node.cornerNormals.assign(o->CornerNormal_Collection.v,
                              o->CornerNormal_Collection.v + o->CornerNormal_Collection.n);
    node.materials.assign(o->DefMaterial_Collection.m, o->DefMaterial_Collection.m + o->DefMaterial_Collection.n);
    // Keyframes form a list linked through Next and are copied in list order.
    for (const Keyframe* k = o->keyframes; k; k = k->Next) node.keyframes.push_back(*k);
    node.baseMatrix = o->baseMatrix;
    node.position = o->position;
    // The angles are an array, which cannot be assigned, so they are copied as bytes, and the byte
    // count is taken from node.angles.
    std::memcpy(node.angles, o->angles, sizeof node.angles);
    node.flags = o->flags;
    // Recurses depth-first over the children in their sibling order along next, so the mesh tree
    // has the same shape as the object tree.
    for (const Object* c = o->child; c; c = c->next) node.children.push_back(ToMeshNode(c));
    return node;
}

}  // namespace

int CommandBrush(int argc, char** argv) {
    std::string file, out;
    for (int i = 0; i < argc; i++) {
        if (!std::strcmp(argv[i], "--help")) return BrushUsage();
        // A `-o` with no value after it falls through to the last branch, because it starts with
        // '-', and is reported as a bad argument.
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
        } else if (argv[i][0] != '-' && file.empty()) {
            file = argv[i];
        } else {
            return Fail("brush", std::string("bad argument '") + argv[i] + "' (see --help)", kExitBadArguments);
        }
    }
    if (file.empty() || out.empty()) {
        return Fail("brush", "give FILE and -o OUT.png (see --help)", kExitBadArguments);
    }
    std::vector<uint8_t> bytes;
    BrushHeader brush;
    std::string error;
    // The steps run in order (read, parse, write the PNG) and each one stops at its first failure.
    // The summary is printed only after the PNG is written.
    if (!ReadWholeFile(file.c_str(), bytes)) {
        return Fail("brush", file + ": cannot be read");
    }
    if (!ParseBrush(bytes, brush, error)) {
        return Fail("brush", file + ": " + error);
    }
    if (!WriteIndexedPng(out, brush.width, brush.height, brush.pixels, brush.palette, error)) {
        return Fail("brush", error);
    }
    std::printf("%dx%d, %d planes, %d colours, grab %d,%d\n", brush.width, brush.height, brush.planes, brush.colours,
                brush.grabX, brush.grabY);
    return 0;
}

int CommandImport(int argc, char** argv) {
    std::string file, out, optionsFile, brushDir;
    for (int i = 0; i < argc; i++) {
        // Whether another argument follows; an option that needs a value and comes last is refused
        // by the final branch.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help")) return ImportUsage();
        if (!std::strcmp(argv[i], "-o") && hasValue) {
            out = argv[++i];
        } else if (!std::strcmp(argv[i], "--options") && hasValue) {
            optionsFile = argv[++i];
        } else if (!std::strcmp(argv[i], "--brushes") && hasValue) {
            brushDir = argv[++i];
        } else if (!std::strcmp(argv[i], "--verbose")) {
            // Turns on the progress output of both the TDDD importer and the options parser.
            TdddVerbose = ObjOptsVerbose = true;
        } else if (argv[i][0] != '-' && file.empty()) {
            file = argv[i];
        } else {
            return Fail("import", std::string("bad argument '") + argv[i] + "' (see --help)", kExitBadArguments);
        }
    }
    if (file.empty() || out.empty()) {
        return Fail("import", "give FILE and -o OUT.eob (see --help)", kExitBadArguments);
    }
    auto fail = [](const std::string& where, const std::string& message) {
        return Fail("import", where + ": " + OneLine(message));
    };
    // Stays null without `--options`; in that case the conversion gets no per-object options.
    ObjOpts* options = nullptr;
    if (!optionsFile.empty()) {
        std::vector<uint8_t> text;
        if (!ReadWholeFile(optionsFile.c_str(), text)) return fail(optionsFile, "file " + optionsFile + " not found");
        std::string message;
        if (ParseObjOpts(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &options,
                         message) != ObjOptsFault::None)
            return fail(optionsFile, message);
    }
    // The default brush folder is the folder of FILE: "models/spider.tddd" gives "models", and
    // "spider.tddd" gives ".".
    if (brushDir.empty()) {
        const size_t slash = file.find_last_of('/');
        brushDir = slash == std::string::npos ? "." : file.substr(0, slash);
    }
    std::vector<uint8_t> bytes;
    TdddDesc root;
    ImportFault fault;
    Object* object = nullptr;
    // A missing file becomes a Fatal fault. If parsing fails, object stays null and the fault
    // carries the parser's message. Conversion always asks for both face and corner normals.
    if (!ReadWholeFile(file.c_str(), bytes)) {
        fault = {ImportFault::Fatal, "file " + file + " not found"};
    } else if (ParseTddd(bytes, root, fault)) {
        object = ConvertTddd(root, IOF_MakeNormals | IOF_MakeCornerNormals, options, BrushesInFolder(brushDir), fault);
    }
    // Freed once conversion is over, whether or not it succeeded, because nothing after this uses
    // the options.
    FreeObjOpts(options);
    if (!object)
        return fail(file, fault.kind == ImportFault::Assertion ? "Assertion failed: " + fault.message : fault.message);

    // The show loads an object's textures as "BASE.raw" entries: a 768-byte
    // palette (6-bit values) and the brush's rows; they go beside the object file.
    const std::string outDir = out.find('/') == std::string::npos ? "." : out.substr(0, out.find_last_of('/'));
    // Holds every texture entry that was attempted, including one that failed, so that
    // written.back() names the failing entry. It also lets a texture shared by several materials
    // be written only once.
    std::vector<std::string> written;
    const BrushSource brushes = BrushesInFolder(brushDir);
    bool texturesOk = true;
    ForEachNode(object, [&](Object* o) {
        // After a failure, the `&& texturesOk` test ends the material loop at once on every node
        // that is visited afterwards.
        for (int32_t i = 0; i < o->DefMaterial_Collection.n && texturesOk; i++) {
            const DefMaterial& m = o->DefMaterial_Collection.m[i];
            const std::string entry = TextureEntryName(m);
            if (entry.empty() || std::find(written.begin(), written.end(), entry) != written.end()) continue;
            BrushHeader brush;
            std::string error;
            std::vector<uint8_t> raw(768, 0);
            texturesOk = brushes(std::string(DefMaterialTextureName(m)), brush);
            // Converts each 8-bit palette value to 6 bits, for example 255 becomes 63. At most 768
            // bytes are copied, and any entries the brush lacks stay 0.
            for (size_t c = 0; texturesOk && c < brush.palette.size() && c < 768; c++) raw[c] = brush.palette[c] >> 2;
            // The pixel rows follow directly after the fixed 768-byte palette.
            raw.insert(raw.end(), brush.pixels.begin(), brush.pixels.end());
            // The file is written only if the brush lookup succeeded.
            texturesOk = texturesOk && WriteFileBytes(outDir + "/" + entry, raw, error);
            written.push_back(entry);
        }
    });
    // The converted tree is freed on this error path too, before the failure is reported.
    if (!texturesOk) {
        FreeObjectTree(object);
        return fail(outDir, "cannot write the texture " + written.back());
    }

    std::vector<MeshNode> roots;
    int nodes = 0, points = 0, polygons = 0;
    // The top-level objects form a chain along next; ToMeshNode brings along each one's children.
    for (const Object* o = object; o; o = o->next) roots.push_back(ToMeshNode(o));
    ForEachNode(object, [&](Object* o) {
        nodes++;
        points += o->Point_Collection.n;
        polygons += o->Polygon_Collection.n;
    });
    // Freeing is safe at this point because the mesh nodes hold their own copies of every array.
    // The stream is built from those copies.
    FreeObjectTree(object);
    const std::vector<uint8_t> stream = WriteObjectTree(roots);
    std::string error;
    if (!WriteFileBytes(out, stream, error)) return fail(out, error);
    std::printf("%s: %d objects, %d points, %d polygons, %zu bytes\n", out.c_str(), nodes, points, polygons,
                stream.size());
    // The textures are listed only after the object file itself has been written.
    for (const std::string& entry : written) std::printf("%s/%s: texture\n", outDir.c_str(), entry.c_str());
    return 0;
}
