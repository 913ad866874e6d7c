// The forged camera paths of the scenes built in code, played by the show
// itself: at every frame of a path the camera keeps its distance from every
// surface drawn at that frame, with the objects posed as that frame shows
// them, and stands inside no closed solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/headless_show.h"
#include "engine/world.h"
#include "forge/camera_path.h"
#include "positions/intro/shadow_scene.h"
#include "positions/main/cloth.h"
#include "positions/main/end_scene.h"
#include "positions/main/hall.h"
#include "positions/main/mirror.h"

namespace {

// The least distance from any surface: 300 units in the big scenes, 100 in
// the cloth's room (about 1,100 units across, 530 high).
constexpr double kClearance = 300, kRoomClearance = 100;

Vec3 ToVec3(VectorLong v) { return {double(v.x), double(v.y), double(v.z)}; }

// The triangles of one node in view space (the camera at the origin), three
// corners each, given the node's own matrix.
std::vector<Vec3> NodeTriangles(const Object* o, const FloatMatrix& transform) {
    FixedMatrix m;
    FloatToFixedMatrix(transform, m);
    std::vector<Vec3> corners;
    for (int32_t j = 0; j < o->Polygon_Collection.n; j++)
        for (int32_t point : o->Polygon_Collection.p[j].point)
            corners.push_back(ToVec3(ApplyFixedMatrix(m, o->Point_Collection.v[point])));
    return corners;
}

// A node's surface is closed when each of its edges joins exactly two triangles.
bool Closed(const Object* o) {
    std::map<std::pair<int32_t, int32_t>, int> edges;
    for (int32_t j = 0; j < o->Polygon_Collection.n; j++) {
        const int32_t* p = o->Polygon_Collection.p[j].point;
        for (int k = 0; k < 3; k++) edges[std::minmax(p[k], p[(k + 1) % 3])]++;
    }
    return !edges.empty() && std::all_of(edges.begin(), edges.end(), [](const auto& e) { return e.second == 2; });
}

struct Nearest {
    double distance = 1e30;
    bool insideSolid = false;
};

// Over every drawn node of every tree of the world.
void Measure(const Object* o, const FloatMatrix& parent, Nearest& nearest) {
    for (; o; o = o->next) {
        FloatMatrix transform;
        ObjectTransform(o, parent, transform);
        if (!(o->flags & OBJ_Hidden) && o->Polygon_Collection.n > 0) {
            const std::vector<Vec3> corners = NodeTriangles(o, transform);
            for (size_t i = 0; i < corners.size(); i += 3) {
                const double d = TriangleDistance({}, corners[i], corners[i + 1], corners[i + 2]);
                nearest.distance = std::min(nearest.distance, d);
            }
            if (Closed(o) && InsideSurface({}, corners)) nearest.insideSolid = true;
        }
        if (o->child) Measure(o->child, transform, nearest);
    }
}

struct Scene {
    const char* name;
    int position;
    std::function<World*()> world;
    std::function<bool()> playing;  // the camera plays its recording in this frame
    bool timedByMusic = true;       // its path's events come from the main module's sync points
    double clearance = kClearance;
};

struct PathRun {
    std::map<uint32_t, Nearest> frames;  // by frame of the scene's recording
};

// Runs one position and measures every frame in which its camera plays
// back; `extra` sees each of those frames too.
PathRun Fly(const Scene& scene, const std::function<void(uint32_t, World*)>& extra = {}) {
    PathRun run;
    const int32_t first = PositionStartIndex[scene.position];
    const bool mainPart = scene.position >= 7;  // positions 0..6 keep the intro module's entries
    bool started = false, ended = false;
    uint32_t start = 0;
    std::map<int32_t, uint32_t> reached;  // the sync entries of the position's part, by index
    ShowEvents events;
    events.sync = [&](bool mainTable, uint32_t index, const SyncPoint&, uint32_t frame) {
        if (mainTable != mainPart) return;
        reached[int32_t(index)] = frame;
        if (int32_t(index) == first) started = true, start = frame;
    };
    events.position = [&](int position, bool end, uint32_t) {
        if (position == scene.position && end) ended = true;
    };
    events.frame = [&](uint32_t frame, const uint8_t*, const uint8_t*) {
        World* world = scene.world();
        if (!started || ended || !world || !scene.playing()) return;
        Nearest nearest;
        Measure(WorldObjectList.child, world->viewMatrix, nearest);
        run.frames[frame - start] = nearest;
        if (extra) extra(frame - start, world);
    };
    const std::string p = std::to_string(scene.position);
    EXPECT_EQ(0, RunShowHeadless({"/s" + p, "/q" + p}, std::string(HALCYONE_BINARY_DIR) + "/halcyone", events));
    // The forge times the path's events by the music: the show reaches them then.
    EXPECT_TRUE(reached.count(first)) << scene.name;
    for (int32_t k = 1; scene.timedByMusic && reached.count(first + k); k++)
        EXPECT_NEAR(double(reached[first + k] - reached[first]), MainSyncFrame(scene.position, k), 2)
            << scene.name << " entry " << first + k;
    return run;
}

// The frames that come too near, as ranges "a-b (nearest d)".
std::string TooNear(const PathRun& run, double clearance) {
    std::string out;
    uint32_t from = 0, previous = 0;
    double least = 1e30;
    bool open = false;
    auto close = [&] {
        out += " " + std::to_string(from) + "-" + std::to_string(previous) + " (" + std::to_string(int(least)) + ")";
    };
    for (const auto& [frame, n] : run.frames) {
        const bool bad = n.distance < clearance || n.insideSolid;
        if (bad && open && frame == previous + 1) {
            least = std::min(least, n.insideSolid ? 0 : n.distance);
        } else if (bad) {
            if (open) close();
            open = true, from = frame, least = n.insideSolid ? 0 : n.distance;
        } else if (open) {
            close();
            open = false;
        }
        if (bad) previous = frame;
    }
    if (open) close();
    return out;
}

}  // namespace

TEST(CameraClearance, ForgedPathsKeepClearOfEverySurface) {
    const Scene scenes[] = {
        {"shadow scene 1", 3, [] { return ShadowCameraWorld(); }, [] { return true; }, false},
        {"shadow scene 2", 5, [] { return ShadowCameraWorld(); }, [] { return true; }, false},
        {"mirror", 9, [] { return MirrorView().world; }, [] { return true; }},
        {"cloth", 10, [] { return ClothCurrent().world; }, [] { return true; }, false, kRoomClearance},
        {"end scene", 14, [] { return EndSceneWorld(); }, [] { return true; }},
    };
    for (const Scene& scene : scenes) {
        const PathRun run = Fly(scene);
        ASSERT_GT(run.frames.size(), 1000u) << scene.name;
        EXPECT_EQ("", TooNear(run, scene.clearance))
            << scene.name << ": nearer than " << scene.clearance << " in frames";
    }
}

// The hall: the camera comes round the ring, flies in through the wall door
// while it is open and stays inside the first tube with the sculpture.
TEST(CameraClearance, HallPathEntersThroughTheOpenDoorAndKeepsClear) {
    const Scene hall{"hall", 12, [] { return HallState().world; },
                     [] { return HallState().phase == 1 || HallState().phase == 2; }};
    // Inside the first tube: its wall and one winding of each iris door make
    // a closed barrel while the wall door is shut.
    std::map<uint32_t, bool> inside;
    std::map<uint32_t, int32_t> door;
    const PathRun run = Fly(hall, [&](uint32_t frame, World* world) {
        const HallView& view = HallState();
        door[frame] = view.wallDoor;
        if (view.wallDoor) return;
        FloatMatrix transform;
        ObjectTransform(view.ring[0], world->viewMatrix, transform);
        const std::vector<Vec3> all = NodeTriangles(view.ring[0], transform);
        std::vector<Vec3> barrel(all.begin(), all.begin() + 3 * 112);
        for (int t = 144; t < 176; t += 2) barrel.insert(barrel.end(), all.begin() + 3 * t, all.begin() + 3 * t + 3);
        inside[frame] = InsideSurface({}, barrel);
    });
    ASSERT_GT(run.frames.size(), 5000u);
    EXPECT_EQ("", TooNear(run, kClearance)) << "nearer than " << kClearance << " in frames";
    // Outside before the door starts to open, inside from when it has shut on.
    uint32_t opens = 0, shut = 0;
    for (const auto& [frame, counter] : door) {
        if (counter && !opens) opens = frame;
        if (opens && !counter && !shut) shut = frame;
    }
    ASSERT_GT(opens, 0u);
    ASSERT_GT(shut, opens);
    for (const auto& [frame, in] : inside) {
        if (frame < opens) {
            EXPECT_FALSE(in) << frame;
        } else if (frame >= shut) {
            EXPECT_TRUE(in) << frame;
        }
    }
}

namespace {

// True when the triangle (screen corners) overlaps the rectangle x0..x1, y0..y1:
// no axis of the rectangle or of the triangle's edges separates them.
bool TriangleMeetsRectangle(const int32_t (&x)[3], const int32_t (&y)[3], double x0, double y0, double x1, double y1) {
    if (*std::max_element(x, x + 3) < x0 || *std::min_element(x, x + 3) > x1) return false;
    if (*std::max_element(y, y + 3) < y0 || *std::min_element(y, y + 3) > y1) return false;
    for (int e = 0; e < 3; e++) {
        const double nx = y[(e + 1) % 3] - y[e], ny = x[e] - x[(e + 1) % 3];
        const double side = nx * (x[(e + 2) % 3] - x[e]) + ny * (y[(e + 2) % 3] - y[e]);
        bool separated = true;
        for (double cx : {x0, x1})
            for (double cy : {y0, y1}) separated = separated && (nx * (cx - x[e]) + ny * (cy - y[e])) * side < 0;
        if (separated) return false;
    }
    return true;
}

struct Region {
    double x0, y0, x1, y1;
};

}  // namespace

// The end scene: while each word glows over the middle of the picture, none
// of the frozen sculpture's arms and rods crosses the word's band; after the
// last word, to the scene's end, none crosses the middle of the picture.
TEST(CameraClearance, EndSceneKeepsTheSculptureOffTheWords) {
    const Scene end{"end scene", 14, [] { return EndSceneWorld(); }, [] { return true; }};
    constexpr int kFlashFrames = 95;
    std::string crossed;
    Fly(end, [&](uint32_t frame, World*) {
        int word = 0;
        for (int k = 1; k <= 3; k++)
            if (int(frame) >= MainSyncFrame(14, k) && int(frame) <= MainSyncFrame(14, k) + kFlashFrames) word = k;
        const bool closing = int(frame) > MainSyncFrame(14, 3) + kFlashFrames;
        if (!word && !closing) return;
        // On a beat, the band of the word's letters round the centre. In the
        // closing frames the middle 120 x 80 pixels: a beam through it parts
        // the picture into two halves each at most 220 pixels wide (or 140
        // high) and sits where the eye rests, while the skull, the box and the
        // sculpture framed off the middle may still reach into the picture's
        // outer border.
        const Region region = word ? Region{20, 52, 299, 147} : Region{100, 60, 219, 139};
        std::set<const Object*> sculpture;
        std::function<void(const Object*)> collect = [&](const Object* o) {
            for (; o; o = o->next) sculpture.insert(o), collect(o->child);
        };
        const Object* root = EndSceneSculpture();
        ASSERT_NE(nullptr, root);
        sculpture.insert(root);
        collect(root->child);
        for (int32_t i = 0; i < RenderPolygonCount; i++) {
            const WorldPolygon& polygon = RenderPolygons[i];
            if (!sculpture.count(polygon.object) || polygon.count != 3) continue;
            int32_t x[3], y[3];
            bool projected = true;
            for (int c = 0; c < 3; c++) {
                const WorldPoint& p = RenderPoints[polygon.corner[c].point];
                projected = projected && p.projected && p.z > 0 && std::abs(p.sx) < 4096 && std::abs(p.sy) < 4096;
                x[c] = p.sx, y[c] = p.sy;
            }
            if (projected && TriangleMeetsRectangle(x, y, region.x0, region.y0, region.x1, region.y1)) {
                crossed += " " + std::to_string(frame) + (word ? " (word " + std::to_string(word) + ")" : " (closing)");
                return;
            }
        }
    });
    EXPECT_EQ("", crossed) << "the sculpture crosses the words or the middle in these frames";
}
