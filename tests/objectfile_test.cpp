// Object files: trees written by the forge's object writer and read back,
// streams that end early or claim more than they hold, material preparation
// (fillers, phong textures, texture pictures) and its fatal errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "common/archive.h"
#include "data/loader.h"
#include "data/memlib.h"
#include "engine/objectfile.h"
#include "engine_fixture.h"
#include "forge/object_writer.h"
#include "raster/environment.h"
#include "raster/flat.h"
#include "raster/overlay.h"
#include "raster/phong.h"
#include "raster/phong_texture.h"
#include "raster/texture.h"
#include "reader_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Point i is (i·65536, −3i, 7i), with one corner normal per point and one face normal per polygon;
// polygon i takes points i, i+1 and i+2 modulo the point count, face normal i and material i % 2,
// so every index stays inside the node when points > 0.
MeshNode Node(int points, int polygons, uint32_t flags) {
    MeshNode node;
    for (int i = 0; i < points; i++) {
        node.points.push_back({i * 65536, -i * 3, 7 * i});
        node.cornerNormals.push_back({0, 256, -i});
    }
    for (int i = 0; i < polygons; i++) {
        DefPolygon p{};
        p.material = i % 2;
        p.normal = i;
        p.point[0] = i % points;
        p.point[1] = (i + 1) % points;
        p.point[2] = (i + 2) % points;
        p.uv[2][1] = 1000 + i;
        node.polygons.push_back(p);
        node.faceNormals.push_back({i, 0, 256});
    }
    // The polygons use materials 0 and 1.
    if (polygons > 0) node.materials = {MakeDefMaterial(0x00, 0, 1, 32, 32), MakeDefMaterial(0x00, 0, 1, 64, 32)};
    node.flags = flags;
    return node;
}

// The position scales with x and the first angle grows with the frame, so ExpectSameNode can tell
// the keys of a list apart.
Keyframe Key(int frame, float x) {
    Keyframe k{};
    k.frame = frame;
    k.position = {x, 2 * x, -x};
    k.angles = {0.1f * float(frame), 0, 6.2f};
    k.rotation[4] = 1;
    return k;
}

// A root with two children; the first child has a child of its own, the
// second carries keyframes and materials.
std::vector<MeshNode> SampleTree() {
    // The root's flags, angles (100 and 4095) and two materials differ from the children's, so a
    // node read into the wrong place fails the comparison.
    MeshNode root = Node(4, 3, 0x246);
    root.position = {1, 2, 3};
    root.angles[0] = 100;
    root.angles[2] = 4095;
    root.materials = {MakeDefMaterial(0x02, 256, 2.5f, 64, 64), MakeDefMaterial(0x00, 0, 1, 32, 32)};
    MeshNode first = Node(3, 1, 0x20E);
    first.children.push_back(Node(5, 2, 0x20A));
    MeshNode second = Node(0, 0, 0x20A);
    for (int f = 0; f <= 30; f += 10) second.keyframes.push_back(Key(f, float(f) * 0.5f));
    second.materials.push_back(MakeDefMaterial(0x03, 128, 8, 0, 128, "D:\\ART\\PATTRN2.PIC", 256, 96));
    second.baseMatrix.m[9] = 123456;
    root.children = {first, second};
    return {root};
}

// One parse: the status, the root the reader built (null after a failure, as the tests check) and
// how many bytes of the stream it read.
struct Parsed {
    ObjectReadStatus status;
    Object* root;
    uint32_t consumed;
};

// The stream points into the vector, which outlives the parse; verbose output is switched off so
// the parse prints nothing.
Parsed Parse(std::vector<uint8_t> bytes) {
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    Parsed p{ObjectReadStatus::Ok, nullptr, 0};
    p.status = ParseObjectTree(&stream, &p.root);
    p.consumed = stream.position;
    return p;
}

// Compares what the writer stores: flags, point x and z, polygons and materials byte for byte,
// corner normal z, base matrix, position z and angles, then walks the keyframes through their Next
// links, which must end right after the last expected key.
void ExpectSameNode(const MeshNode& m, const Object* o) {
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(m.flags, o->flags);
    ASSERT_EQ(int(m.points.size()), o->Point_Collection.n);
    for (size_t i = 0; i < m.points.size(); i++) {
        EXPECT_EQ(m.points[i].x, o->Point_Collection.v[i].x);
        EXPECT_EQ(m.points[i].z, o->Point_Collection.v[i].z);
    }
    ASSERT_EQ(int(m.polygons.size()), o->Polygon_Collection.n);
    for (size_t i = 0; i < m.polygons.size(); i++)
        EXPECT_EQ(0, std::memcmp(&m.polygons[i], &o->Polygon_Collection.p[i], sizeof(DefPolygon)));
    ASSERT_EQ(int(m.faceNormals.size()), o->Normal_Collection.n);
    ASSERT_EQ(int(m.cornerNormals.size()), o->CornerNormal_Collection.n);
    for (size_t i = 0; i < m.cornerNormals.size(); i++)
        EXPECT_EQ(m.cornerNormals[i].z, o->CornerNormal_Collection.v[i].z);
    ASSERT_EQ(int(m.materials.size()), o->DefMaterial_Collection.n);
    for (size_t i = 0; i < m.materials.size(); i++)
        EXPECT_EQ(0, std::memcmp(&m.materials[i], &o->DefMaterial_Collection.m[i], sizeof(DefMaterial)));
    EXPECT_EQ(0, std::memcmp(&m.baseMatrix, &o->baseMatrix, sizeof(FixedMatrix)));
    EXPECT_EQ(m.position.z, o->position.z);
    for (int i = 0; i < 3; i++) EXPECT_EQ(m.angles[i], o->angles[i]);
    const Keyframe* k = o->keyframes;
    for (const Keyframe& expected : m.keyframes) {
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(expected.frame, k->frame);
        EXPECT_EQ(expected.position.y, k->position.y);
        EXPECT_EQ(expected.angles.z, k->angles.z);
        EXPECT_EQ(expected.rotation[4], k->rotation[4]);
        k = k->Next;
    }
    EXPECT_EQ(nullptr, k);
}

}  // namespace

// The stream starts with the root; in the built tree the first child hangs from the root's child
// link, the second from the first child's next link, and the first child's own child under it.
TEST(ObjectFile, WriterAndReaderRoundTripATree) {
    const std::vector<MeshNode> tree = SampleTree();
    const std::vector<uint8_t> bytes = WriteObjectTree(tree);
    const Parsed p = Parse(bytes);
    ASSERT_EQ(ObjectReadStatus::Ok, p.status);
    EXPECT_EQ(bytes.size(), p.consumed);
    const MeshNode& root = tree[0];
    ExpectSameNode(root, p.root);
    EXPECT_EQ(nullptr, p.root->next);
    const Object* first = p.root->child;
    ExpectSameNode(root.children[0], first);
    ExpectSameNode(root.children[0].children[0], first->child);
    EXPECT_EQ(nullptr, first->child->child);
    ExpectSameNode(root.children[1], first->next);
    EXPECT_EQ(nullptr, first->next->next);
    EXPECT_EQ(nullptr, first->next->child);
    // Collections of count 0 have no array.
    EXPECT_EQ(nullptr, first->next->Point_Collection.v);
    FreeObjectTree(p.root);
}

TEST(ObjectFile, SiblingSubtreeComesBeforeTheChildSubtree) {
    // Root R with children A (with child C) and B: R, A, B, C in the stream.
    MeshNode r = Node(1, 0, 1), a = Node(1, 0, 2), b = Node(1, 0, 3), c = Node(1, 0, 4);
    a.children = {c};
    r.children = {a, b};
    const std::vector<uint8_t> bytes = WriteObjectTree({r});
    // A node with one point and nothing else: 180 header bytes, then each count with its elements
    // in the order points (4 + 12), polygons (4), face normals (4), corner normals (4 + 12) and
    // materials (4), 224 bytes in all.
    const size_t nodeBytes = 180 + 4 + 12 + 4 + 4 + 4 + 12 + 4;
    ASSERT_EQ(4 * nodeBytes, bytes.size());
    // Byte 132 of each node holds the low byte of its flags, here 1 to 4, which shows the order R,
    // A, B, C.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(i + 1, bytes[i * nodeBytes + 132]) << i;
}

TEST(ObjectFile, ANodeWithoutNextAndChildEndsItsBranch) {
    std::vector<uint8_t> bytes = WriteObjectTree({Node(2, 1, 0x246)});
    const size_t length = bytes.size();
    // The reader must stop at the end of the single node and leave the 500 padding bytes unread,
    // as the consumed length checks.
    bytes.resize(length + 500, 0xFF);  // whatever follows is not read
    const Parsed p = Parse(bytes);
    ASSERT_EQ(ObjectReadStatus::Ok, p.status);
    EXPECT_EQ(length, p.consumed);
    EXPECT_EQ(nullptr, p.root->next);
    EXPECT_EQ(nullptr, p.root->child);
    FreeObjectTree(p.root);
}

TEST(ObjectFile, EveryEarlyEndIsALoadErrorAndFreesWhatWasRead) {
    const std::vector<uint8_t> bytes = WriteObjectTree(SampleTree());
    MemTrackBegin();
    // Every proper prefix, the empty one included, must fail as Short, return no root and free
    // each block it allocated before running out.
    for (size_t length = 0; length < bytes.size(); length++) {
        const Parsed p = Parse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length)));
        EXPECT_EQ(ObjectReadStatus::Short, p.status) << length;
        EXPECT_EQ(nullptr, p.root);
        ASSERT_EQ(0, MemTrackCount()) << "blocks left after a stream of " << length << " bytes";
    }
    MemTrackOff();
}

TEST(ObjectFile, CountsBeyondTheStreamAreRefusedBeforeAllocating) {
    // Offsets of the point, polygon and material counts of a bare node.
    const std::vector<uint8_t> node = WriteObjectTree({Node(0, 0, 0)});
    const struct {
        size_t offset;
        uint32_t count;
    } cases[] = {
        {180, 0x7FFFFFFF}, {180, 0x80000000}, {180, 1},          {184, 0x15555556},
        {184, 0xFFFFFFFF}, {188, 2},          {196, 0x00FFFFFF},
    };
    // In a bare node of 200 bytes the counts sit at 180 (points), 184 (polygons), 188 (face
    // normals), 192 (corner normals) and 196 (materials); each case overwrites one, little-endian,
    // with a count larger than the node supplies, and the reader must report Short without leaving
    // any tracked allocation.
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = node;
        for (int i = 0; i < 4; i++) bytes[c.offset + i] = uint8_t(c.count >> (8 * i));
        MemTrackBegin();
        const Parsed p = Parse(bytes);
        EXPECT_EQ(ObjectReadStatus::Short, p.status) << c.offset << " " << c.count;
        EXPECT_EQ(0, MemTrackCount());
        MemTrackOff();
    }
}

TEST(ObjectFile, PolygonIndicesOutsideTheirNodeAreRefused) {
    // materials: how many the node stores; without any, the renderer would
    // have no table to draw the polygons with.
    const struct {
        int32_t type, point, normal, material, materials;
        ObjectReadStatus status;
    } cases[] = {
        {0, 3, 0, 0, 1, ObjectReadStatus::Ok},          {0, 4, 0, 0, 1, ObjectReadStatus::BadIndex},
        {0, -1, 0, 0, 1, ObjectReadStatus::BadIndex},   {0, 0, -1, 0, 1, ObjectReadStatus::Ok},
        {0, 0, 2, 0, 1, ObjectReadStatus::BadIndex},    {0, 0, -2, 0, 1, ObjectReadStatus::BadIndex},
        {1, 3, 1, 0, 1, ObjectReadStatus::Ok},          {1, 9, 1, 0, 1, ObjectReadStatus::BadIndex},
        {0, 0, 0, 1, 2, ObjectReadStatus::Ok},          {0, 0, 0, 2, 2, ObjectReadStatus::BadIndex},
        {0, 0, 0, -1, 2, ObjectReadStatus::BadIndex},   {1, 0, 0, 5, 1, ObjectReadStatus::BadIndex},
        {0, 0, 0, 0, 0, ObjectReadStatus::NoMaterials}, {0, 0, 0, 7, 0, ObjectReadStatus::NoMaterials},
    };
    // Node(4, 2, 0) has 4 points and 2 face normals, so point 3 and normal 1 are the highest valid
    // indices and normal −1 is also accepted; polygon 0 keeps material 0, so polygon 1 alone
    // decides, and with no materials the result is NoMaterials whatever its index.
    for (const auto& c : cases) {
        MeshNode node = Node(4, 2, 0);
        node.polygons[0].material = 0;
        node.polygons[1].type = c.type;
        node.polygons[1].point[0] = c.point;
        node.polygons[1].normal = c.normal;
        node.polygons[1].material = c.material;
        node.materials.assign(size_t(c.materials), MakeDefMaterial(0x00, 0, 1, 32, 32));
        if (c.type == 1) node.polygons[1].point[2] = 99;  // a point polygon uses its first index only
        MemTrackBegin();
        const Parsed p = Parse(WriteObjectTree({node}));
        EXPECT_EQ(c.status, p.status) << c.type << " " << c.point << " " << c.normal << " " << c.material << "/"
                                      << c.materials;
        FreeObjectTree(p.root);
        // Either outcome must leave no tracked block: a refused tree is released by the reader, an
        // accepted one by FreeObjectTree above.
        EXPECT_EQ(0, MemTrackCount());
        MemTrackOff();
    }
}

namespace {

// Trees the renderer could not draw, and trees only the stack would limit.
struct TreeCase {
    const char* what;
    std::vector<uint8_t> bytes;
    // The status the parse must return; fault is the text ObjectReadFault gives for it.
    ObjectReadStatus status;
    std::string fault;  // empty: read whole
    int nodes;          // read in the good cases
};

// Nodes are numbered from 0 in stream order, so in the second case the parent is 0, its first
// child 1 and the bare sibling 2. The deep chains mark the limit: 257 nodes, 256 levels below the
// root, are read, while 258 or more are refused naming node 256.
std::vector<TreeCase> TreeCases() {
    MeshNode bare = Node(3, 1, 0);
    bare.materials.clear();
    MeshNode parent = Node(3, 1, 0);
    parent.children = {Node(3, 1, 0), bare};  // in the stream: parent, its child, the child's sibling
    return {
        {"a node with polygons and no materials", WriteObjectTree({bare}), ObjectReadStatus::NoMaterials,
         "node 0 has polygons but no materials", 0},
        {"the third node without materials", WriteObjectTree({parent}), ObjectReadStatus::NoMaterials,
         "node 2 has polygons but no materials", 0},
        {"100,000 siblings", EmptyObjectChain(100000, 0), ObjectReadStatus::Ok, "", 100000},
        {"children 256 levels deep", EmptyObjectChain(257, 4), ObjectReadStatus::Ok, "", 257},
        {"children 257 levels deep", EmptyObjectChain(258, 4), ObjectReadStatus::TooDeep,
         "node 256 has children deeper than 256 levels", 0},
        {"children 100,000 levels deep", EmptyObjectChain(100000, 4), ObjectReadStatus::TooDeep,
         "node 256 has children deeper than 256 levels", 0},
    };
}

}  // namespace

TEST(ObjectFile, TreesTheRendererCannotTakeAreRefusedAndLongListsRead) {
    for (const TreeCase& c : TreeCases()) {
        MemTrackBegin();
        const Parsed p = Parse(c.bytes);
        EXPECT_EQ(c.status, p.status) << c.what;
        EXPECT_EQ(c.fault, ObjectReadFault(p.status)) << c.what;
        // A refused tree leaves no root and no tracked block; an accepted one must consume every
        // byte and hold the expected number of nodes, as counted by ForEachNode.
        if (p.status != ObjectReadStatus::Ok) {
            EXPECT_EQ(nullptr, p.root) << c.what;
            EXPECT_EQ(0, MemTrackCount()) << c.what << ": blocks left";
        } else {
            EXPECT_EQ(c.bytes.size(), p.consumed) << c.what;
            int nodes = 0;
            ForEachNode(p.root, [&nodes](Object*) { nodes++; });
            EXPECT_EQ(c.nodes, nodes) << c.what;
        }
        // Tracking stops before the tree is freed; FreeObjectTree then releases an accepted tree
        // and receives null for a refused one.
        MemTrackOff();
        FreeObjectTree(p.root);
    }
}

TEST(ObjectFile, TheWriterTakesAListOfSiblingsAsOneStream) {
    // As many siblings as would exhaust the stack one call each.
    const std::vector<MeshNode> siblings(100000);
    // Writing 100,000 default nodes as one sibling list must give exactly the bytes of
    // EmptyObjectChain with 0, the form the test above reads back as siblings.
    EXPECT_EQ(EmptyObjectChain(siblings.size(), 0), WriteObjectTree(siblings));
}

TEST(ObjectTool, RefusedTreesGiveOneLineAndLongListsRead) {
    // The process id keeps the temporary names apart from other runs of the suite.
    const std::string path = testing::TempDir() + "/tree-" + std::to_string(getpid()) + ".eob";
    const std::string png = testing::TempDir() + "/tree-" + std::to_string(getpid()) + ".png";
    for (const TreeCase& c : TreeCases()) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, file);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::fclose(file);
        // Each tree goes through the tool twice, once as a plain listing and once asked to render
        // a PNG; both runs must refuse the same trees.
        for (const std::string& view : {std::string(), " --png " + png}) {
            // The listing of a long tree is long: standard output is dropped.
            const CommandResult run = RunCommand(std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool object --file " +
                                                 path + view + " 2>&1 >/dev/null");
            // Standard error is joined to the captured output while standard output goes to
            // /dev/null, so the output holds only diagnostics: none for a good tree, and for a
            // refused one exactly one line ending in (load error), with exit code 1.
            if (c.fault.empty()) {
                EXPECT_EQ(0, run.exitCode) << c.what << view << "\n" << run.output;
                EXPECT_EQ("", run.output) << c.what << view;
            } else {
                EXPECT_EQ(1, run.exitCode) << c.what << view;
                EXPECT_EQ("halcyone-tool object: " + path + ": " + c.fault + " (load error)\n", run.output)
                    << c.what << view;
            }
        }
    }
    std::remove(path.c_str());
    std::remove(png.c_str());
}

TEST(ObjectFile, ReadObjectTreeReportsLoadError) {
    std::vector<uint8_t> bytes = WriteObjectTree(SampleTree());
    bytes.resize(bytes.size() - 1);
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = false;
    // Dropping the last byte cuts the last node in stream order; SampleTree streams the root, the
    // first child, the second child and then the first child's child, so the fault names node 3.
    // ReadObjectTree ends the program with the message instead of returning a status.
    EXPECT_ENGINE_EXIT(ReadObjectTree(&stream), "GUError: load error: node 3 reaches past the end of the file\n");
}

TEST(ObjectFile, VerboseReaderPrintsItsProgress) {
    MeshNode node = Node(2, 1, 0);
    node.keyframes = {Key(0, 0), Key(10, 1)};
    std::vector<uint8_t> bytes = WriteObjectTree({node});
    LoaderStream stream{bytes.data(), uint32_t(bytes.size()), 0, nullptr};
    ObjectReaderVerbose = true;
    testing::internal::CaptureStdout();
    Object* root = ReadObjectTree(&stream);
    const std::string text = testing::internal::GetCapturedStdout();
    // The messages follow the stream order: points, polygons, face normals, corner normals and
    // materials, then one line per keyframe.
    EXPECT_EQ(
        "Read Object\nRead VectorLongCollection\n2 vectors\nRead DefPolygonCollection\n1 polys\n"
        "Read VectorLongCollection\n1 vectors\nRead VectorLongCollection\n2 vectors\nRead Material Coll.\n"
        "Read Keyframe\nRead Keyframe\n",
        text);
    FreeObjectTree(root);
}

TEST(ObjectFile, TextureEntryNameIsTheBaseNameWithRaw) {
    const struct {
        const char* path;
        const char* entry;
    } cases[] = {
        {"C:\\GFX\\TEXTURES\\pattrn2.pic", "pattrn2.raw"},
        {"dh0:art/wood.iff", "wood.raw"},
        {"stone", "stone.raw"},
        {"a.b.c", "a.b.raw"},
        {"", ""},
    };
    // The entry name is the part after the last backslash or slash, with only its final extension
    // replaced by .raw; a name without an extension gains one, and an empty name stays empty.
    for (const auto& c : cases) EXPECT_EQ(c.entry, TextureEntryName(MakeDefMaterial(1, 0, 0, 0, 0, c.path))) << c.path;
    // A name that fills its field without a NUL ends with the field.
    DefMaterial full = MakeDefMaterial(1, 0, 0, 0, 0);
    std::memset(full.textureName, 'a', sizeof full.textureName);
    // The 256-byte field is read as at most 256 characters, so neither name runs past it.
    EXPECT_EQ(256u, DefMaterialTextureName(full).size());
    EXPECT_EQ(std::string(256, 'a') + ".raw", TextureEntryName(full));
}

TEST(ObjectFile, FillerChoiceFollowsFlagsSpecularityAndTexture) {
    const struct {
        uint8_t flags;
        int32_t specularity;
        bool textured;
        FillFunction fill;
        bool overlayTable;
        FillerChoice choice;
    } cases[] = {
        {0x00, 0, false, FlatShadeFill, false, FillerChoice::Ok},
        {0x08, 0, false, FlatShadeFill, false, FillerChoice::Ok},
        {0x02, 256, false, PhongMapFill, false, FillerChoice::Ok},
        {0x02, 128, false, PhongBrightFill, false, FillerChoice::Ok},
        {0x02, 0, false, PhongBrightFill, false, FillerChoice::Ok},
        {0x0A, 256, false, NormalOverlayFill, true, FillerChoice::Ok},
        {0x03, 128, true, PhongTextureFill, false, FillerChoice::Ok},
        {0x06, 128, true, EnvironmentPhongFill, false, FillerChoice::Ok},
        {0x02, 256, true, PhongMapFill, false, FillerChoice::UnknownMapType},
        {0x09, 0, true, TextureOverlayFill, true, FillerChoice::Ok},
        {0x05, 0, true, EnvironmentMapFill, false, FillerChoice::Ok},
        {0x01, 0, true, AffineTextureFill, false, FillerChoice::Ok},
        {0x00, 0, true, nullptr, false, FillerChoice::UnknownMapping},
    };
    // The flag bits choose the filler, and specularity decides among the phong ones: untextured
    // 0x02 gives PhongMapFill at 256 and PhongBrightFill below it. Adding 0x08 selects the overlay
    // fillers, which need the second shade table. Textured 0x00 has no filler and reports
    // UnknownMapping, and textured 0x02 at 256 reports UnknownMapType.
    for (const auto& c : cases) {
        const MaterialFiller f = SelectFiller(MakeDefMaterial(c.flags, c.specularity, 1, 0, 32), c.textured);
        EXPECT_EQ(c.fill, f.fill) << int(c.flags) << " " << c.specularity << " " << c.textured;
        EXPECT_EQ(c.overlayTable, f.secondShadeTable) << int(c.flags);
        EXPECT_EQ(c.choice, f.choice) << int(c.flags);
    }
}

namespace {

// The entries of a loader data file written to a temporary file and opened.
class LoaderWith {
public:
    // Packs the entries uncompressed into a temporary data file and opens it for the loader; the
    // destructor closes the loader and deletes the file, so each instance covers one scope.
    explicit LoaderWith(const std::vector<ArchiveInput>& entries) {
        path_ = (fs::path(testing::TempDir()) / ("objectfile-" + std::to_string(getpid()) + ".dat")).string();
        std::string error;
        EXPECT_TRUE(WriteFileBytes(path_, PackArchive(entries, PackMode::Stored), error)) << error;
        EXPECT_EQ(1, LoaderOpen(path_.c_str()));
    }
    ~LoaderWith() {
        LoaderClose();
        fs::remove(path_);
    }

private:
    std::string path_;
};

// A picture of the given number of 256-byte rows after 768 leading bytes; the pattern i·7 makes
// misplaced bytes visible, and only the bytes after the first 768 are expected in a texture.
std::vector<uint8_t> TexturePicture(size_t rows) {
    std::vector<uint8_t> bytes(768 + 256 * rows);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7);
    return bytes;
}

ArchiveInput ObjectEntry(const char* name, const MeshNode& node) { return {name, WriteObjectTree({node})}; }

}  // namespace

TEST(ObjectFile, LoadObjectPreparesEveryMaterial) {
    MeshNode node = Node(3, 1, 0x246);
    node.materials = {
        MakeDefMaterial(0x00, 0, 1, 40, 32),
        MakeDefMaterial(0x02, 128, 1.2f, 128, 64),
        MakeDefMaterial(0x03, 128, 8, 0, 128, "C:\\ART\\pattrn2.pic", 256, 96),
        MakeDefMaterial(0x0A, 256, 3, 10, 32),
    };
    const std::vector<uint8_t> texture = TexturePicture(96);
    // The entry pattrn2.raw is the name TextureEntryName derives from the third material's path.
    LoaderWith loader({ObjectEntry("obj.eob", node), {"pattrn2.raw", texture}});
    ResetPhongTextureCache();
    ObjectReaderVerbose = false;
    // What the load allocates goes with one sweep at the end, as after a
    // position of the show; the cache then forgets the swept textures.
    struct Sweep {
        Sweep() { MemTrackBegin(); }
        // Sitting in a destructor, the sweep and the cache reset also run when an ASSERT below
        // returns early.
        ~Sweep() {
            MemTrackSweep();
            ResetPhongTextureCache();
        }
    } sweep;
    Object* object = LoadObject("obj.eob");
    ASSERT_EQ(4, object->Material_Collection.n);
    const Material* m = object->Material_Collection.m;

    EXPECT_EQ(FlatShadeFill, m[0].filler);
    EXPECT_EQ(nullptr, m[0].secondTexture);
    EXPECT_EQ(40, m[0].baseColour);
    EXPECT_EQ(BlendTable, m[0].shadeTable);
    EXPECT_EQ(32, m[0].brightnessScale);
    EXPECT_EQ(128, m[0].textureWidth);
    EXPECT_EQ(255, m[0].reserved);

    // The phong texture of exponent 1.2, clamps 0..31, scale 32, offset 128.
    EXPECT_EQ(PhongBrightFill, m[1].filler);
    EXPECT_EQ(32, m[1].brightnessScale);
    // The expected texture is built with the same parameters; only the first 128 bytes of each of
    // the 128 rows are compared, and rows are 256 bytes apart.
    uint8_t* expected = MakePhongTexture(1.2, 0, 31, 32.0, 128, 128, 256);
    ASSERT_NE(nullptr, m[1].secondTexture);
    for (int y = 0; y < 128; y++) ASSERT_EQ(0, std::memcmp(expected + 256 * y, m[1].secondTexture + 256 * y, 128)) << y;
    MemFree(expected);

    EXPECT_EQ(PhongTextureFill, m[2].filler);
    EXPECT_EQ(55, m[2].baseColour);
    EXPECT_EQ(256, m[2].textureWidth);
    EXPECT_EQ(96, m[2].textureHeight);
    ASSERT_NE(nullptr, m[2].texture);
    // The texture holds the picture's rows without its 768 leading bytes.
    EXPECT_EQ(0, std::memcmp(texture.data() + 768, m[2].texture, texture.size() - 768));
    // The fillers may address all 256 rows: the rows the picture lacks are there, blank.
    EXPECT_EQ(0, m[2].texture[255 * 256 + 255]);

    EXPECT_EQ(NormalOverlayFill, m[3].filler);
    EXPECT_EQ(OverlayShadeTable, m[3].shadeTable);
    EXPECT_EQ(0, m[3].brightnessScale);
}

TEST(ObjectFile, MaterialFailuresEndTheProgram) {
    MeshNode narrow = Node(3, 1, 0);
    narrow.materials = {MakeDefMaterial(0x01, 0, 1, 0, 32, "x:\\narrow.pic", 128, 128)};
    MeshNode missing = Node(3, 1, 0);
    missing.materials = {MakeDefMaterial(0x01, 0, 1, 0, 32, "x:\\gone.pic", 256, 128)};
    MeshNode unmapped = Node(3, 1, 0);
    unmapped.materials = {MakeDefMaterial(0x00, 0, 1, 0, 32, "narrow.pic", 256, 128)};
    const std::vector<uint8_t> texture = TexturePicture(128);
    const std::vector<ArchiveInput> entries = {ObjectEntry("narrow.eob", narrow),
                                               ObjectEntry("missing.eob", missing),
                                               ObjectEntry("unmap.eob", unmapped),
                                               {"narrow.raw", texture}};
    ObjectReaderVerbose = false;
    // Each block opens its own loader on the same entries. The texture width must be exactly 256,
    // so 128 fails the assertion; an entry missing from the data file fails the picture read;
    // flags 0x00 with a texture name have no mapping; and an absent object entry cannot be loaded.
    EXPECT_ENGINE_EXIT(
        {
            LoaderWith loader(entries);
            LoadObject("narrow.eob");
        },
        "Assertion failed: dm\\[i\\].texture_width==256, file readtddd, line 1724");
    EXPECT_ENGINE_EXIT(
        {
            LoaderWith loader(entries);
            LoadObject("missing.eob");
        },
        "gone.raw\n\nError: brush read error3");
    EXPECT_ENGINE_EXIT(
        {
            LoaderWith loader(entries);
            LoadObject("unmap.eob");
        },
        "GUError: unknown mapping");
    EXPECT_ENGINE_EXIT(
        {
            LoaderWith loader(entries);
            LoadObject("nothere.eob");
        },
        "GUError: Can't load object");
}
