/*
 * Reads a TDDD IFF object file into a tree of TdddDesc records, then turns that tree into engine
 * Object records holding points, triangles, normals, materials, a base matrix and keyframes.
 * Inside the unnamed namespace every error goes through Fail, which throws a Failure. ParseTddd
 * and ConvertTddd catch it and hand back an ImportFault, dropping the partial tree or freeing the
 * partial objects. ImportTddd runs both in turn, looks up brushes in the file's own folder, and
 * passes any fault to FatalError, GUError or AssertionFailed. Converter walks sibling lists
 * recursively and combines each object's named options with the caller's conversion flags.
 */
#include "import/tddd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/memlib.h"
#include "display/gu.h"
#include "engine/fatal.h"
#include "engine/objectfile.h"
#include "import/iff.h"

// Turns on printf tracing of every reading and conversion step in this file.
bool TdddVerbose = false;

namespace {

// Distinct face normals per object.
constexpr size_t kMaxNormals = 2000;
// A FRACT as a real number, as the modeller's files are read.
constexpr double kFractUnit = 65535.0;

// The only thing Fail throws. It is caught only in ParseTddd and ConvertTddd, so every Fail call
// must run beneath one of them.
struct Failure {
    ImportFault fault;
};

// Never returns. Unwinding frees vectors and strings, but MemAlloc blocks are released only by the
// FreeObjectTree call in ConvertTddd.
[[noreturn]] void Fail(ImportFault::Kind kind, const std::string& message) { throw Failure{{kind, message}}; }

// ---- reading -----------------------------------------------------------------

void PrintFract(const FractVector& v) {
    std::printf("(%5.3lf %5.3lf %5.3lf)\n", v[0] / kFractUnit, v[1] / kFractUnit, v[2] / kFractUnit);
}

// Holds the cursor over the whole file. Description reads chunk headers from it in sequence, and
// each data chunk is parsed from its own sub-source, so a chunk that is too short cannot read into
// the next one.
struct Reader {
    IffSource source;

    // The outer cursor's offset, which lies just past the header that was last read.
    std::string Where() const { return " at byte " + std::to_string(source.position); }

    static void Fract(IffSource& chunk, FractVector& v, const std::string& id) {
        for (int32_t& c : v)
            if (!chunk.S32(c)) Fail(ImportFault::Fatal, "the " + id + " chunk is cut short");
    }

    // Checks that count × elementBytes bytes remain before the caller resizes a vector to the
    // count. For example, a PNTS count of 100 needs 1200 more bytes. The EDGE and FACE element
    // reads below do not test their results and rely on this check.
    static uint16_t Count(IffSource& chunk, const std::string& id, size_t elementBytes) {
        uint16_t n;
        if (!chunk.U16(n) || !chunk.Has(size_t(n) * elementBytes))
            Fail(ImportFault::Fatal, "the " + id + " chunk holds fewer elements than its count");
        return n;
    }

    // Reads chunks until TOBJ, recursing into each DESC at depth + 1. The root enters at depth 0,
    // so kMaxObjectTreeDepth levels of nesting below it are still accepted.
    void Description(TdddDesc& desc, int depth) {
        // Deeper descriptions are refused instead of exhausting the stack.
        if (depth > kMaxObjectTreeDepth)
            Fail(ImportFault::Fatal, "objects nest deeper than " + std::to_string(kMaxObjectTreeDepth) + " levels");
        for (;;) {
            std::string id;
            uint32_t size;
            // A description must end with its own TOBJ, so running out of data here is an error,
            // even at the root.
            if (!source.Left())
                Fail(ImportFault::Fatal, "the file ends inside the description of '" + desc.name + "' (no TOBJ)");
            if (!source.Id(id) || !source.U32(size))
                Fail(ImportFault::Fatal, "the file ends inside a chunk header" + Where());
            // The size words of TOBJ and of a child's DESC are not used: the
            // child's chunks follow, up to its own TOBJ.
            if (id == "TOBJ") {
                if (TdddVerbose) std::printf("tobj (end of subobj)\n");
                break;
            }
            if (id == "DESC") {
                if (TdddVerbose) std::printf("New desc (child object)\n");
                TdddDesc child;
                Description(child, depth + 1);
                desc.children.push_back(std::move(child));
                continue;
            }
            // The size is checked against the remaining bytes before the subspan is taken, so the
            // chunk view always lies inside the file.
            if (!source.Has(size))
                Fail(ImportFault::Fatal, "the " + PrintableId(id) + " chunk (" + std::to_string(size) + " bytes)" +
                                             Where() + " runs past the end of the file");
            IffSource chunk{source.bytes.subspan(source.position, size)};
            source.position += size;
            // IFF data is padded to an even length, so the next header starts on an even offset.
            // The result of Skip is not tested.
            if (source.position & 1) source.Skip(1);
            // Chunk ignores ids it does not know, so such chunks are passed over by their size
            // alone.
            Chunk(id, chunk, desc);
        }
        // Children are pushed in file order, so after this the child read last sits at index 0.
        std::reverse(desc.children.begin(), desc.children.end());  // the newest child first
        // Runs after every chunk of this description has been read, so the indices are checked
        // whatever the order of PNTS, EDGE and FACE in the file.
        CheckIndices(desc);
    }

    // Each branch reads from the chunk's own cursor. A repeated NAME, AXIS, POSI, PNTS, EDGE, FACE
    // or PRP2 replaces the earlier value, while each BRS5 and ANID appends another brush or cell.
    static void Chunk(const std::string& id, IffSource& chunk, TdddDesc& desc) {
        if (id == "NAME") {
            // NAME is a fixed 18-byte field, and the name ends at its first NUL or at 18
            // characters.
            if (!chunk.Has(18)) Fail(ImportFault::Fatal, "the NAME chunk is shorter than 18 characters");
            const char* text = reinterpret_cast<const char*>(chunk.bytes.data());
            desc.name.assign(text, strnlen(text, 18));
            if (TdddVerbose) std::printf("Name: %s\n", desc.name.c_str());
        } else if (id == "AXIS") {
            // The three vectors are the x, y and z axes, in that order.
            for (FractVector& axis : desc.axes) Fract(chunk, axis, id);
            if (TdddVerbose)
                for (const FractVector& axis : desc.axes) PrintFract(axis);
        } else if (id == "POSI") {
            Fract(chunk, desc.position, id);
            if (TdddVerbose) PrintFract(desc.position);
        } else if (id == "PNTS") {
            desc.points.resize(Count(chunk, id, 12));
            for (FractVector& p : desc.points) Fract(chunk, p, id);
            if (TdddVerbose)
                for (size_t i = 0; i < desc.points.size() && i < 3; i++) PrintFract(desc.points[i]);
        } else if (id == "EDGE") {
            desc.edges.resize(Count(chunk, id, 4));
            // The comma operator makes the two reads run left to right, into e[0] and then e[1].
            for (auto& e : desc.edges) chunk.U16(e[0]), chunk.U16(e[1]);
        } else if (id == "FACE") {
            desc.faces.resize(Count(chunk, id, 6));
            for (auto& f : desc.faces) chunk.U16(f[0]), chunk.U16(f[1]), chunk.U16(f[2]);
        } else if (id == "PRP2") {
            if (!chunk.Has(8)) Fail(ImportFault::Fatal, "the PRP2 chunk is shorter than 8 bytes");
            // Only byte 6 of the chunk is used, as the Phong flag; the other bytes are ignored.
            desc.phong = chunk.bytes[6] != 0;
            if (TdddVerbose) std::printf("Phong   = %s\n", desc.phong ? "Yes" : "No");
        } else if (id == "BRS5") {
            TdddBrush brush;
            uint8_t length;
            if (!chunk.U16(brush.type) || !chunk.U16(brush.wrap))
                Fail(ImportFault::Fatal, "the BRS5 chunk is cut short");
            Fract(chunk, brush.origin, id);
            for (FractVector& axis : brush.axes) Fract(chunk, axis, id);
            Fract(chunk, brush.size, id);
            if (!chunk.Skip(70) || !chunk.U8(length) || !chunk.Has(length))
                Fail(ImportFault::Fatal, "the BRS5 chunk is cut short");
            // The name begins right after the length byte. Has(length) above keeps it inside the
            // chunk, and strnlen cuts it at a NUL.
            const char* text = reinterpret_cast<const char*>(chunk.bytes.data() + chunk.position);
            brush.name.assign(text, strnlen(text, length));
            if (TdddVerbose)
                std::printf("READ_BRS5:Brushname = %s, brushtype = $%lx, wrap = $%lx\n", brush.name.c_str(),
                            static_cast<unsigned long>(brush.type), static_cast<unsigned long>(brush.wrap));
            desc.brushes.push_back(std::move(brush));
        } else if (id == "ANID") {
            // One cell per ANID chunk: a frame number, then origin, axes and size. Each cell
            // becomes one keyframe, in file order.
            TdddCell cell;
            if (!chunk.S32(cell.number)) Fail(ImportFault::Fatal, "the ANID chunk is cut short");
            Fract(chunk, cell.origin, id);
            for (FractVector& axis : cell.axes) Fract(chunk, axis, id);
            Fract(chunk, cell.size, id);
            if (TdddVerbose) {
                std::printf("Read CellNo=%d :", cell.number);
                PrintFract(cell.origin);
            }
            desc.cells.push_back(cell);
        }
    }

    // Every edge must name points below the point count, and every face must name edges below the
    // edge count. For example, with 4 points, an edge naming point 4 fails. Polygons and Normals
    // then index without checks.
    static void CheckIndices(const TdddDesc& desc) {
        const std::string object = "object '" + desc.name + "'";
        for (size_t i = 0; i < desc.edges.size(); i++)
            for (uint16_t p : desc.edges[i])
                if (p >= desc.points.size())
                    Fail(ImportFault::Fatal, "edge " + std::to_string(i) + " of " + object + " names point " +
                                                 std::to_string(p) + " of " + std::to_string(desc.points.size()));
        for (size_t i = 0; i < desc.faces.size(); i++)
            for (uint16_t e : desc.faces[i])
                if (e >= desc.edges.size())
                    Fail(ImportFault::Fatal, "face " + std::to_string(i) + " of " + object + " names edge " +
                                                 std::to_string(e) + " of " + std::to_string(desc.edges.size()));
    }
};

// Each object, then its children ("sub of"), then its next sibling ("next of").
void PrintTree(const std::vector<TdddDesc>& list) {
    for (size_t i = 0; i < list.size(); i++) {
        const TdddDesc& d = list[i];
        if (i > 0) std::printf("next of %s:\n", list[i - 1].name.c_str());
        std::printf("obj: %s\n", d.name.c_str());
        if (!d.children.empty()) {
            std::printf("sub of %s:\n", d.name.c_str());
            PrintTree(d.children);
        }
    }
}

// ---- frames ---------------------------------------------------------------------

// A frame: columns x, y, z axes and the origin, in real units.
struct Frame {
    double axis[3][3];
    double origin[3];
};

Frame IdentityFrame() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}; }

Frame MakeFrame(const FractVector (&axes)[3], const FractVector& origin) {
    Frame f;
    for (int a = 0; a < 3; a++)
        for (int i = 0; i < 3; i++) f.axis[a][i] = axes[a][i] / kFractUnit;
    for (int i = 0; i < 3; i++) f.origin[i] = origin[i] / kFractUnit;
    return f;
}

// The determinant of the axis matrix. It is the same for the transpose, so the column-first
// storage does not change the result.
double Determinant(const Frame& f) {
    const auto& a = f.axis;
    return a[0][0] * (a[1][1] * a[2][2] - a[2][1] * a[1][2]) - a[1][0] * (a[0][1] * a[2][2] - a[2][1] * a[0][2]) +
           a[2][0] * (a[0][1] * a[1][2] - a[1][1] * a[0][2]);
}

// The inverse of a frame; a frame whose axes span no volume is refused.
Frame Inverse(const Frame& f, const std::string& what) {
    const double det = Determinant(f);
    // Written as a negated comparison so that a NaN determinant is refused as well.
    if (!(std::fabs(det) > 1e-12)) Fail(ImportFault::Fatal, "the axes of " + what + " span no volume");
    const auto& a = f.axis;  // a[column][row]
    // m(row, column) reads the matrix in the usual row, column order from the column-first array.
    auto m = [&](int row, int column) { return a[column][row]; };
    Frame inv;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            // inverse(r, c) = cofactor(c, r) / det
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv.axis[c][r] = (m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1)) / det;
        }
    // The inverse origin is −A⁻¹·o, so Apply(Inverse(f), Apply(f, p)) gives back p.
    for (int r = 0; r < 3; r++) {
        inv.origin[r] = 0;
        for (int c = 0; c < 3; c++) inv.origin[r] -= inv.axis[c][r] * f.origin[c];
    }
    return inv;
}

// out = axes·p + origin. The result goes into a temporary first, so out may be the same array as
// p.
void Apply(const Frame& f, const double p[3], double out[3]) {
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = f.axis[0][i] * p[0] + f.axis[1][i] * p[1] + f.axis[2][i] * p[2] + f.origin[i];
    std::memcpy(out, r, sizeof r);
}

// a · b (b applied first).
Frame Product(const Frame& a, const Frame& b) {
    Frame out;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 3; i++)
            out.axis[c][i] = a.axis[0][i] * b.axis[c][0] + a.axis[1][i] * b.axis[c][1] + a.axis[2][i] * b.axis[c][2];
    // The origin becomes A·b.origin + a.origin, so applying the product equals applying b and then
    // a.
    Apply(a, b.origin, out.origin);
    return out;
}

void PrintFrame(const Frame& f) {
    // Prints the x, y and z axes, then the origin, one per line.
    for (const auto& axis : f.axis) std::printf("(%5.3lf %5.3lf %5.3lf)\n", axis[0], axis[1], axis[2]);
    std::printf("(%5.3lf %5.3lf %5.3lf)\n", f.origin[0], f.origin[1], f.origin[2]);
}

// A real value in a 32-bit word, truncated; a value the word cannot hold is
// refused rather than wrapped.
int32_t ToWord(double value, const std::string& what) {
    // This open interval holds exactly the reals whose truncation toward zero fits in int32. For
    // example, 2147483647.9 becomes 2147483647, while 2147483648.0 is refused. The negated test
    // refuses NaN too.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        Fail(ImportFault::Fatal, what + " lies outside the 32-bit range of the object file");
    return int32_t(value);
}

// The x, y, z angles (radians, 0..2π) of a rotation built as the engine
// builds keyframe poses: x applied first, then y, then z.
FloatVector Angles(const Frame& f) {
    const auto& a = f.axis;  // a[column][row]
    // For R = Rz·Ry·Rx the entry at row 2, column 0 is −sin y. It is clamped so that rounding just
    // past ±1 does not make asin return NaN.
    const double sy = std::fmax(-1.0, std::fmin(1.0, -a[0][2]));
    double ax, ay = std::asin(sy), az;
    if (std::fabs(sy) < 0.999999) {
        ax = std::atan2(a[1][2], a[2][2]);
        az = std::atan2(a[0][1], a[0][0]);
    } else {
        ax = 0;
        az = std::atan2(-a[1][0], a[1][1]);
    }
    // asin and atan2 return values in [−π, π]. Negative angles are moved up by 2π, so every angle
    // lies in [0, 2π).
    auto wrap = [](double r) { return float(r < 0 ? r + 2 * M_PI : r); };
    return {wrap(ax), wrap(ay), wrap(az)};
}

// ---- conversion -------------------------------------------------------------------

template <typename T>
T* Allocate(size_t count) {
    // A zero count allocates nothing and returns null, so Store leaves an empty collection as
    // count 0 with a null array.
    if (count == 0) return nullptr;
    const size_t bytes = count * sizeof(T);
    void* block = MemAlloc(bytes);
    if (!block) Fail(ImportFault::Fatal, "Out of memory, trying to allocate " + std::to_string(bytes) + " bytes.");
    // Zero-filling means next, child, keyframes and the other links of a new Object start null.
    // List relies on this when it fills them in.
    std::memset(block, 0, bytes);
    return static_cast<T*>(block);
}

// Copies the elements byte for byte, so T must be trivially copyable. The count is narrowed to
// int32.
template <typename T>
void Store(const std::vector<T>& values, int32_t& count, T*& array) {
    array = Allocate<T>(values.size());
    if (!values.empty()) std::memcpy(static_cast<void*>(array), values.data(), values.size() * sizeof(T));
    count = int32_t(values.size());
}

// The unit normal as reals, and its ×255 truncated integer form, which is used both to match
// normals and to store them.
struct Normal {
    double v[3];
    VectorLong stored;
};

// conversion holds flags applied to every object, options is the list searched by object name, and
// brushes loads the header for each BRS5 name.
struct Converter {
    uint32_t conversion;
    const ObjOpts* options;
    const BrushSource& brushes;

    // Converts a list of siblings into objects linked through next, the
    // first being object (already linked into the tree): every sibling
    // before any children, and the children of later siblings first.
    void List(const std::vector<TdddDesc>& list, const TdddDesc* parent, Object* object) {
        // objects[i] is the Object for list[i]. Each one after the first is allocated and linked
        // from its predecessor's next before it is converted.
        std::vector<Object*> objects{object};
        for (size_t i = 0; i < list.size(); i++) {
            if (i > 0) objects.push_back(objects.back()->next = Allocate<Object>(1));
            Convert(list[i], parent, objects[i]);
        }
        // Runs from the last sibling back to the first. Each child list's first Object is hung on
        // child before recursing into it.
        for (size_t i = list.size(); i-- > 0;)
            if (!list[i].children.empty()) {
                objects[i]->child = Allocate<Object>(1);
                List(list[i].children, &list[i], objects[i]->child);
            }
    }

    void Convert(const TdddDesc& desc, const TdddDesc* parent, Object* object) {
        const ObjOpts defaults = DefaultObjOpts();
        // The first options record that is unnamed or matches the name wins. With no such record,
        // the built-in defaults apply.
        const ObjOpts* found = FindObjOpts(options, desc.name);
        const ObjOpts& opts = found ? *found : defaults;
        // The low byte holds convFlags1 and bits 8–15 hold convFlags2, all ORed onto the caller's
        // flags, so options can add bits but never clear them.
        const uint32_t flags = conversion | opts.convFlags1 | uint32_t(opts.convFlags2) << 8;
        object->flags = opts.objectFlags;
        const std::string what = "object '" + desc.name + "'";
        const Frame frame = MakeFrame(desc.axes, desc.position);
        // Maps world points into the object's own frame. Axes that span no volume fail here,
        // before any point is converted.
        const Frame toLocal = Inverse(frame, what);

        if (TdddVerbose) std::printf("\nMake object points..\n");
        std::vector<VectorLong> points(desc.points.size());
        std::vector<std::array<double, 3>> world(desc.points.size());
        for (size_t i = 0; i < points.size(); i++) {
            // World coordinates are kept in reals because Materials projects them into each
            // brush's frame.
            for (int c = 0; c < 3; c++) world[i][c] = desc.points[i][c] / kFractUnit;
            double local[3];
            Apply(toLocal, world[i].data(), local);
            const std::string point = "point " + std::to_string(i) + " of " + what;
            // Local coordinates are stored as 16.16 fixed point, so 1.5 becomes 98304. A
            // coordinate that overflows int32 fails.
            points[i] = {ToWord(local[0] * 65536, point), ToWord(local[1] * 65536, point),
                         ToWord(local[2] * 65536, point)};
        }
        Store(points, object->Point_Collection.n, object->Point_Collection.v);

        // The polygons must be oriented before normals are computed, and Normals and Materials
        // both change them, so they are stored last.
        std::vector<DefPolygon> polygons = Polygons(desc, flags);
        if (flags & (IOF_MakeNormals | IOF_MakeCornerNormals)) Normals(desc, flags, points, polygons, object);
        Materials(desc, opts, flags, world, polygons, object);
        Store(polygons, object->Polygon_Collection.n, object->Polygon_Collection.p);
        FrameAndKeyframes(desc, parent, frame, object);
        if (TdddVerbose) std::printf("\n.. Make object done.\n");
    }

    // True when a is followed by b in the cyclic order p0→p1→p2→p0. For corners (3,5,7), (5,7) and
    // (7,3) are true and (5,3) is false.
    static bool RunsForward(const DefPolygon& p, int32_t a, int32_t b) {
        for (int i = 0; i < 3; i++)
            if (p.point[i] == a && p.point[(i + 1) % 3] == b) return true;
        return false;
    }

    // One triangle per face, its corners the points of its edges, oriented
    // so that every edge shared by two faces runs opposite ways in them.
    static std::vector<DefPolygon> Polygons(const TdddDesc& desc, uint32_t flags) {
        if (TdddVerbose) std::printf("\nMake object polys..\nMk poly 1\n");
        std::vector<DefPolygon> polygons(desc.faces.size());
        for (size_t i = 0; i < polygons.size(); i++) {
            DefPolygon& p = polygons[i];
            p.normal = -1;
            const auto& e0 = desc.edges[desc.faces[i][0]];
            const auto& e1 = desc.edges[desc.faces[i][1]];
            p.point[0] = e0[0];
            p.point[1] = e0[1];
            // The third corner: the point of the second edge that the first lacks.
            p.point[2] = (e1[0] != e0[0] && e1[0] != e0[1]) ? e1[0] : e1[1];
        }
        if (TdddVerbose) std::printf("Mk poly 2\n");
        std::vector<std::vector<uint32_t>> facesOfEdge(desc.edges.size());
        for (size_t i = 0; i < polygons.size(); i++)
            for (uint16_t e : desc.faces[i]) {
                auto& faces = facesOfEdge[e];
                // The back() test stops a face that names the same edge twice in a row from being
                // listed twice.
                if (faces.empty() || faces.back() != i) faces.push_back(uint32_t(i));
                // size == 3 prints once, when the third face arrives. All faces stay listed and
                // take part in orientation.
                if (faces.size() == 3)
                    std::printf("Error, edge %d is connected to more than 2 polys (%d, %d, %d)\n", int(e), faces[0],
                                faces[1], faces[2]);
            }
        if (TdddVerbose) std::printf("Mk poly 3\n");
        std::vector<bool> oriented(polygons.size());
        std::vector<uint32_t> pending;
        // Flood fill over faces joined by shared edges. The first face of each connected group
        // keeps its winding, or has it swapped when flipped polygons are asked for. Each face
        // reached is made to run the shared edge the opposite way.
        for (size_t start = 0; start < polygons.size(); start++) {
            if (oriented[start]) continue;
            oriented[start] = true;
            if (flags & IOF_MakeFlippedPolygons) std::swap(polygons[start].point[0], polygons[start].point[1]);
            pending.push_back(uint32_t(start));
            while (!pending.empty()) {
                // The reference stays valid because polygons is never resized during the fill. The
                // face it names has already been oriented.
                const DefPolygon& f = polygons[pending.back()];
                const uint32_t face = pending.back();
                pending.pop_back();
                for (uint16_t e : desc.faces[face]) {
                    const int32_t a = desc.edges[e][0], b = desc.edges[e][1];
                    const bool forward = RunsForward(f, a, b);
                    for (uint32_t g : facesOfEdge[e]) {
                        // Faces that are already oriented are never changed again, and this
                        // includes the face being expanded.
                        if (oriented[g]) continue;
                        DefPolygon& other = polygons[g];
                        if (forward ? RunsForward(other, a, b) : RunsForward(other, b, a))
                            std::swap(other.point[1], other.point[2]);
                        oriented[g] = true;
                        pending.push_back(g);
                    }
                }
            }
        }
        if (TdddVerbose) std::printf("Mk poly 4\n");
        return polygons;
    }

    // Face normals are (c1−c0)×(c2−c0) of the fixed-point local points, normalised, negated when
    // flipped normals are asked for, and scaled by 255. A new normal reuses the first stored one
    // whose components all lie within 4 of it; for example, (255,0,0) and (252,3,0) share one
    // entry.
    static void Normals(const TdddDesc& desc, uint32_t flags, const std::vector<VectorLong>& points,
                        std::vector<DefPolygon>& polygons, Object* object) {
        if (TdddVerbose) std::printf("\nMake object normals..\n");
        std::vector<Normal> normals;
        std::vector<int32_t> normalOf(polygons.size());
        for (DefPolygon& p : polygons) {
            double c[3][3];
            for (int k = 0; k < 3; k++) {
                const VectorLong& v = points[size_t(p.point[k])];
                c[k][0] = v.x / 65536.0, c[k][1] = v.y / 65536.0, c[k][2] = v.z / 65536.0;
            }
            const double u[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
            const double w[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
            Normal n{{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]}, {}};
            const double length = std::sqrt(n.v[0] * n.v[0] + n.v[1] * n.v[1] + n.v[2] * n.v[2]);
            // A zero or non-finite length means a degenerate triangle. It gets a zero normal,
            // which is then matched and shared like any other.
            if (length == 0 || !std::isfinite(length)) {
                std::printf("Warning Normal with length zero!!!! |(%lf,%lf,%lf)|=%lf\n", n.v[0], n.v[1], n.v[2],
                            length);
                n.v[0] = n.v[1] = n.v[2] = 0;
            } else {
                const double sign = (flags & IOF_MakeFlippedNormals) ? -1 : 1;
                for (double& x : n.v) x = sign * x / length;
            }
            n.stored = {int32_t(n.v[0] * 255), int32_t(n.v[1] * 255), int32_t(n.v[2] * 255)};
            int32_t index = -1;
            for (size_t i = 0; i < normals.size() && index < 0; i++) {
                const VectorLong& s = normals[i].stored;
                if (std::abs(s.x - n.stored.x) <= 4 && std::abs(s.y - n.stored.y) <= 4 &&
                    std::abs(s.z - n.stored.z) <= 4)
                    index = int32_t(i);
            }
            if (index < 0) {
                // The limit is checked only when a normal is added, so at most 2000 distinct
                // entries are kept.
                if (normals.size() == kMaxNormals)
                    Fail(ImportFault::Fatal, "object '" + desc.name + "' needs more than 2000 face normals");
                index = int32_t(normals.size());
                normals.push_back(n);
            }
            // The polygon's index is found from its address within the vector.
            normalOf[size_t(&p - polygons.data())] = index;
        }
        // Face normals are stored and given to the polygons only with IOF_MakeNormals. With corner
        // normals alone, the polygons keep normal −1.
        if (flags & IOF_MakeNormals) {
            std::vector<VectorLong> stored;
            for (const Normal& n : normals) stored.push_back(n.stored);
            Store(stored, object->Normal_Collection.n, object->Normal_Collection.v);
            for (size_t i = 0; i < polygons.size(); i++) polygons[i].normal = normalOf[i];
        }
        if (!(flags & IOF_MakeCornerNormals)) return;
        if (TdddVerbose) std::printf("\nMake object c-normals..\n");
        // Per point, the distinct normals of the faces around it: a normal
        // shared by several coplanar faces counts once.
        std::vector<std::vector<int32_t>> normalsOfPoint(points.size());
        for (size_t i = 0; i < polygons.size(); i++)
            for (int32_t p : polygons[i].point) {
                auto& set = normalsOfPoint[size_t(p)];
                if (std::find(set.begin(), set.end(), normalOf[i]) == set.end()) set.push_back(normalOf[i]);
            }
        std::vector<VectorLong> corners(points.size());
        for (size_t i = 0; i < points.size(); i++) {
            double sum[3] = {0, 0, 0};
            for (int32_t n : normalsOfPoint[i])
                for (int c = 0; c < 3; c++) sum[c] += normals[size_t(n)].v[c];
            const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            // A point used by no face, or one whose normals cancel out, keeps the zero vector that
            // its element was built with.
            if (length > 0)
                corners[i] = {int32_t(sum[0] / length * 255), int32_t(sum[1] / length * 255),
                              int32_t(sum[2] / length * 255)};
        }
        Store(corners, object->CornerNormal_Collection.n, object->CornerNormal_Collection.v);
    }

    void Materials(const TdddDesc& desc, const ObjOpts& opts, uint32_t flags,
                   const std::vector<std::array<double, 3>>& world, std::vector<DefPolygon>& polygons, Object* object) {
        if (TdddVerbose) std::printf("\nMake materials...\n");
        // Shading bits: 0x02 for Phong, 0x08 for transparent. Every material of the object carries
        // them.
        const uint8_t shading = uint8_t((desc.phong ? 0x02 : 0) | ((flags & IOF_MakeTransparent) ? 0x08 : 0));
        // Material 0 is the base, untextured material built from the options. Each brush adds a
        // copy of it, so the first brush becomes material 1.
        std::vector<DefMaterial> materials(1);
        DefMaterial& base = materials[0];
        base.flags = shading;
        base.specularity = opts.specularity;
        base.specular_exponent = float(opts.specular_exponent);
        base.rangesize = opts.rangesize;
        base.color = opts.color;
        for (const TdddBrush& b : desc.brushes) {
            // An unnamed brush is reported as a GU fault, while other brush errors here are fatal
            // or assertion faults.
            if (b.name.empty()) Fail(ImportFault::GU, "no brushname");
            BrushHeader brush;
            if (!brushes(b.name, brush)) Fail(ImportFault::Fatal, "brush read error2\n name : " + b.name + " \n");
            if (brush.width != 256) Fail(ImportFault::Assertion, "bh.width==256");
            const int32_t index = int32_t(materials.size());
            DefMaterial m = materials[0];
            // Type 4 brushes get texture bit 0x04; all other types get 0x01.
            m.flags = uint8_t(shading | (b.type == 4 ? 0x04 : 0x01));
            std::memset(m.textureName, 0, sizeof m.textureName);
            // The name is cut to one byte less than the field, which is zeroed first, so the
            // stored name always ends in a NUL.
            std::memcpy(m.textureName, b.name.data(), std::min(b.name.size(), sizeof m.textureName - 1));
            m.texture_width = brush.width;
            m.texture_height = brush.height;
            materials.push_back(m);
            // Brushes are applied in order, so a later brush replaces the material and texture
            // coordinates of polygons that an earlier one covered.
            MapBrush(b, index, brush.height, world, polygons);
        }
        Store(materials, object->DefMaterial_Collection.n, object->DefMaterial_Collection.m);
    }

    // Gives the brush's material to the polygons it covers, with their
    // texture coordinates from the projection into the brush's frame.
    static void MapBrush(const TdddBrush& b, int32_t material, int32_t height,
                         const std::vector<std::array<double, 3>>& world, std::vector<DefPolygon>& polygons) {
        const std::string what = "brush '" + b.name + "'";
        // An environment map sets the material on every polygon and leaves their texture
        // coordinates unchanged.
        if (b.type == 4) {  // an environment map: every polygon
            for (DefPolygon& p : polygons) p.material = material;
            return;
        }
        // The 2 bit without the 1 bit means cylindrical. When both bits are set, no polygon is
        // mapped. Without the 2 bit, the mapping is flat.
        const bool cylindrical = (b.wrap & 2) && !(b.wrap & 1);
        if ((b.wrap & 2) && !cylindrical) return;  // a wrap the importer does not map
        // World corners go into brush space and are divided by the brush size, so the brush covers
        // 0..1 on each axis.
        const Frame toBrush = Inverse(MakeFrame(b.axes, b.origin), what);
        double size[3];
        for (int c = 0; c < 3; c++) {
            size[c] = b.size[c] / kFractUnit;
            if (size[c] == 0) Fail(ImportFault::Fatal, what + " has a size of 0");
        }
        for (DefPolygon& p : polygons) {
            double local[3][3];
            bool inside = true;
            for (int k = 0; k < 3; k++) {
                Apply(toBrush, world[size_t(p.point[k])].data(), local[k]);
                for (int c = 0; c < 3; c++) local[k][c] /= size[c];
                inside = inside && local[k][1] >= 0 && local[k][1] <= 1;
            }
            // A flat brush covers a polygon only when all three corners have y in [0,1]. A
            // cylindrical brush covers every polygon.
            if (!cylindrical && !inside) continue;
            p.material = material;
            for (int k = 0; k < 3; k++) {
                // Flat: u = 256x. Cylindrical: u = 256·atan2(x, y)/2π, which lies in [−128, 128].
                // v = height·(1 − z), so with height 128 and z = 0.25, v is 96.
                const double u =
                    cylindrical ? std::atan2(local[k][0], local[k][1]) / (2 * M_PI) * 256 : local[k][0] * 256;
                p.uv[k][0] = ToWord(u, "a texture coordinate of " + what);
                p.uv[k][1] = ToWord(height * (256 - 256 * local[k][2]) / 256, "a texture coordinate of " + what);
            }
        }
    }

    // Fills twelve words: m[0..8] hold the three axis columns in order and m[9..11] the origin,
    // each ×256 and truncated. An axis component of 1.0 becomes 256.
    static void StoreMatrix(const Frame& f, FixedMatrix& out, const std::string& what) {
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 3; i++) out.m[3 * c + i] = ToWord(f.axis[c][i] * 256, "the frame of " + what);
        for (int i = 0; i < 3; i++) out.m[9 + i] = ToWord(f.origin[i] * 256, "the position of " + what);
    }

    // The base matrix: the frame relative to the parent's. The keyframes: each
    // cell relative to the parent's cell at the same place in its list (the
    // parent's frame where it has fewer cells; nothing above the root).
    static void FrameAndKeyframes(const TdddDesc& desc, const TdddDesc* parent, const Frame& frame, Object* object) {
        const std::string what = "object '" + desc.name + "'";
        if (TdddVerbose) std::printf("Fix axis...\n");
        const Frame parentFrame = parent ? MakeFrame(parent->axes, parent->position) : IdentityFrame();
        // relative = parent⁻¹·frame, so applying the parent's frame after relative gives back the
        // object's frame in the file.
        const Frame relative = Product(Inverse(parentFrame, "the parent of " + what), frame);
        if (TdddVerbose) {
            std::printf("Relateive. normal axis is:\n");
            PrintFrame(relative);
        }
        StoreMatrix(relative, object->baseMatrix, what);
        if (desc.cells.empty()) return;
        if (TdddVerbose) std::printf("Making KEYFRAMES..\n");
        // link always points at the last Next field, so each keyframe is appended in cell order
        // without walking the list.
        Keyframe** link = &object->keyframes;
        for (size_t i = 0; i < desc.cells.size(); i++) {
            if (TdddVerbose) std::printf("Make on key\n");
            const TdddCell& cell = desc.cells[i];
            // The root's cells are taken relative to the identity, that is, as they are stored.
            Frame parentCell = IdentityFrame();
            if (parent)
                parentCell =
                    i < parent->cells.size() ? MakeFrame(parent->cells[i].axes, parent->cells[i].origin) : parentFrame;
            const Frame r =
                Product(Inverse(parentCell, "a cell of the parent of " + what), MakeFrame(cell.axes, cell.origin));
            if (TdddVerbose) {
                std::printf("Relateive. Cell %d is:\n", cell.number);
                PrintFrame(r);
            }
            Keyframe* k = Allocate<Keyframe>(1);
            *link = k;
            link = &k->Next;
            k->frame = cell.number;
            for (int c = 0; c < 3; c++)
                for (int j = 0; j < 3; j++) k->rotation[3 * c + j] = float(r.axis[c][j]);
            k->position = {float(r.origin[0]), float(r.origin[1]), float(r.origin[2])};
            k->angles = Angles(r);
        }
    }
};

}  // namespace

// The header must be FORM with a size, TDDD, OBJ with a size, then DESC with a size. These sizes
// are read but not used. The first DESC is the root, read at depth 0.
bool ParseTddd(std::span<const uint8_t> file, TdddDesc& root, ImportFault& fault) {
    root = TdddDesc{};
    fault = {};
    try {
        Reader reader{{file}};
        std::string id;
        uint32_t size;
        IffSource& s = reader.source;
        if (!s.Id(id) || id != "FORM" || !s.U32(size)) Fail(ImportFault::Fatal, "No FORM");
        if (!s.Id(id) || id != "TDDD") Fail(ImportFault::Fatal, "No TDDD");
        if (!s.Id(id) || id != "OBJ " || !s.U32(size)) Fail(ImportFault::Fatal, "No OBJ");
        if (!s.Id(id) || id != "DESC" || !s.U32(size)) Fail(ImportFault::Fatal, "No OBJ");
        reader.Description(root, 0);
        if (TdddVerbose) {
            std::printf("Tree:\n");
            // The braced list builds a temporary one-element vector holding a copy of root.
            PrintTree({root});
            std::printf("\nEnd.\n");
        }
        return true;
    } catch (const Failure& failure) {
        // Reset so that a caller never sees a partly read tree after a fault.
        root = TdddDesc{};
        fault = failure.fault;
        return false;
    }
}

Object* ConvertTddd(const TdddDesc& root, uint32_t conversion, const ObjOpts* options, const BrushSource& brushes,
                    ImportFault& fault) {
    fault = {};
    Object* object = nullptr;
    try {
        object = Allocate<Object>(1);
        Converter converter{conversion, options, brushes};
        // Wraps the root in a one-element sibling list, because List converts whole sibling lists.
        const std::vector<TdddDesc> list{root};
        converter.List(list, nullptr, object);
        return object;
    } catch (const Failure& failure) {
        // Allocate zero-fills each block and List links every block into the tree before it is
        // filled, so the objects made so far can be reached from object.
        FreeObjectTree(object);
        fault = failure.fault;
        return nullptr;
    }
}

BrushSource BrushesInFolder(const std::string& folder) {
    // Captures folder by value, so the returned function does not depend on the caller's string.
    return [folder](const std::string& name, BrushHeader& brush) {
        // The stored name may carry a drive and directories of the modeller's
        // machine ("DH0:brushes/wood.ilbm", "C:\\ART\\WOOD.IFF").
        const size_t cut = name.find_last_of(":/\\");
        // Everything up to the last ':', '/' or '\' is dropped. In folder "models",
        // "DH0:brushes/wood.ilbm" becomes "models/wood.ilbm".
        const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
        const std::string path = (folder.empty() ? std::string(".") : folder) + "/" + base;
        // Only a return value of 1 from ReadBrush counts as success.
        return ReadBrush(path.c_str(), &brush) == 1;
    };
}

Object* ImportTddd(const char* fileName, uint32_t conversion, const ObjOpts* options) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(fileName, bytes)) FatalError("file %s not found", fileName);
    TdddDesc root;
    ImportFault fault;
    Object* object = nullptr;
    if (ParseTddd(bytes, root, fault)) {
        const std::string path(fileName);
        const size_t slash = path.find_last_of('/');
        // Brushes are looked up in the folder of the object file, or in "." when the path has no
        // slash.
        object = ConvertTddd(root, conversion, options,
                             BrushesInFolder(slash == std::string::npos ? "." : path.substr(0, slash)), fault);
    }
    // Passes the fault's message to the reporting routine for its kind. A None fault falls through
    // to PrepareMaterials.
    switch (fault.kind) {
        case ImportFault::None: break;
        case ImportFault::Fatal: FatalError("%s", fault.message.c_str());
        case ImportFault::GU: GUError("%s", fault.message.c_str());
        case ImportFault::Assertion: AssertionFailed(fault.message.c_str(), __FILE__, __LINE__);
    }
    PrepareMaterials(object);
    return object;
}
