/*
 * Turns designed camera keys into one motion sample per frame, and offers the geometry helpers
 * that paths are built with. BuildRecording first checks the keys. It then fits one cubic per
 * channel (position, target or angles, roll) and samples every frame. Aimed frames are turned into
 * angles by LookAngles, and each value is checked for range and for its step from the previous
 * sample against a StepLimit. RecordingBytes encodes the result. MainSyncFrame converts sync
 * entries into frame offsets using the composed main module's order lengths, which are cached on
 * the first call.
 */
#include "forge/camera_path.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "forge/procedural.h"
#include "music/compose.h"
#include "show/sync.h"

namespace {

// The name and frame count of each recording. A path's last key must sit at frame samples − 1 of
// its entry.
constexpr RecordingTarget kTargets[] = {
    {"cl_cam1.rec", 1823}, {"cy_cam1.rec", 2761},  {"hy_cam.rec", 5604},  {"end_cam.rec", 2646},
    {"sh_cam1.rec", 1697}, {"sh_proj1.rec", 1697}, {"sh_cam2.rec", 1193}, {"sh_proj2.rec", 1192},
};

// Engine angle units: 4096 per turn, so one radian is about 651.9 units.
constexpr double kUnitsPerRadian = 4096 / (2 * kPi);

// The cubic through (time[i], value[i]) whose slope at each inner key is the
// slope between its neighbours and 0 at the ends.
struct Curve {
    // A reference to the caller's time vector, which must outlive the curve. BuildRecording keeps
    // time alive for as long as all seven curves exist.
    const std::vector<double>& time;
    std::vector<double> value, slope;

    // slope starts at all zeros, and only inner keys are filled in. For example, keys at times 0,
    // 10 and 30 with values 0, 5 and 25 give slope[1] = 25/30 ≈ 0.83 per frame.
    Curve(const std::vector<double>& t, std::vector<double> v) : time(t), value(std::move(v)), slope(value.size()) {
        for (size_t i = 1; i + 1 < value.size(); i++)
            slope[i] = (value[i + 1] - value[i - 1]) / (time[i + 1] - time[i - 1]);
    }

    // Within segment i (time[i] .. time[i + 1]).
    double At(size_t i, double t) const {
        // s runs from 0 to 1 across the segment. h turns the per-frame slopes into per-segment
        // slopes.
        const double h = time[i + 1] - time[i], s = (t - time[i]) / h;
        const double s2 = s * s, s3 = s2 * s;
        // Hermite basis: it gives value[i] at s = 0 and value[i + 1] at s = 1. At s = 0.5 each
        // value has weight 0.5, and the slopes have weights +0.125h and −0.125h.
        return (2 * s3 - 3 * s2 + 1) * value[i] + (s3 - 2 * s2 + s) * h * slope[i] + (-2 * s3 + 3 * s2) * value[i + 1] +
               (s3 - s2) * h * slope[i + 1];
    }
};

// Rounds halves upward: 2.5 becomes 3 and −2.5 becomes −2. The negated test also rejects NaN.
bool ToSample(double v, int16_t& out) {
    const double r = std::floor(v + 0.5);
    if (!(r >= -32768 && r <= 32767)) return false;
    out = int16_t(r);
    return true;
}

// k runs from 0 to 5 in the order of kComponentNames and of the fields that BuildRecording fills.
int Component(const MotionSample& s, int k) {
    const int16_t values[6] = {s.x, s.y, s.z, s.angleX, s.angleY, s.angleZ};
    return values[k];
}

const char* const kComponentNames[6] = {"x", "y", "z", "angle x", "angle y", "angle z"};

}  // namespace

std::span<const RecordingTarget> RecordingTargets() { return kTargets; }

int RecordingTargetSamples(const std::string& name) {
    for (const RecordingTarget& t : kTargets)
        if (name == t.name) return t.samples;
    return 0;
}

int MainSyncFrame(int position, int offset) {
    // The absolute row at which each order of the main module begins.
    static const std::vector<int> orderStarts = [] {
        const std::vector<uint8_t> bytes = ComposeMainModule();
        std::ostringstream log;
        openmpt::module module(bytes.data(), bytes.size(), log);
        std::vector<int> starts{0};
        for (int order = 0; order < module.get_num_orders(); order++)
            starts.push_back(starts.back() + module.get_pattern_num_rows(module.get_order_pattern(order)));
        return starts;
    }();
    auto frame = [](int index) {
        const SyncPoint& p = MainSyncTable[index];
        // An order beyond the module is clamped to that end entry.
        const int order = std::min(int(p.order), int(orderStarts.size()) - 1);
        // 9.8 frames per row, with integer division: row 10 gives 98, and row 3 gives 147/5 = 29.
        return (orderStarts[size_t(order)] + int(p.row)) * 49 / 5;
    };
    const int first = PositionStartIndex[position];
    // Measured from the position's first sync point, so offset 0 gives 0. Offsets past the table
    // clamp to its last entry.
    return frame(std::min(first + offset, kMainSyncCount - 1)) - frame(first);
}

CameraKey AimedKey(int frame, Vec3 position, Vec3 target, double roll) {
    return {frame, position, true, target, 0, 0, roll};
}

CameraKey TurnedKey(int frame, Vec3 position, double angleX, double angleY, double roll) {
    return {frame, position, false, {}, angleX, angleY, roll};
}

void AddOrbitKeys(std::vector<CameraKey>& keys, int from, int to, Vec3 centre, Vec3 target, double fromTurn,
                  double toTurn, double fromRadius, double toRadius, double fromHeight, double toHeight) {
    // Removing a key that already sits at `from` lets one orbit begin where the previous one ended
    // without breaking BuildRecording's rule that frames must strictly rise.
    if (!keys.empty() && keys.back().frame == from) keys.pop_back();
    // One step per sixteenth of a turn, rounded up: 0 to 0.25 turns gives 4 steps and 5 keys. An
    // orbit with no turn still gets 1 step.
    const int steps = std::max(1, int(std::ceil(std::fabs(toTurn - fromTurn) * 16)));
    for (int i = 0; i <= steps; i++) {
        const double t = double(i) / steps, a = 2 * kPi * Mix(fromTurn, toTurn, t), r = Mix(fromRadius, toRadius, t);
        // Each key's frame is rounded on its own, so the first and last keys land exactly on from
        // and to.
        const int frame = from + int(std::lround((to - from) * t));
        keys.push_back(AimedKey(frame, centre + Vec3{r * Sin(a), Mix(fromHeight, toHeight, t), -r * Cos(a)}, target));
    }
}

void LookAngles(Vec3 position, Vec3 target, double& angleX, double& angleY) {
    // The engine's view turns the world by −y, then −x about the camera:
    // y brings the direction into the y-z plane, x then onto +z (the depth
    // axis of the screen, +y up).
    const Vec3 d = target - position;
    // angleY is 0 when looking along +z and grows towards +x. angleX grows as the target lies
    // further towards −y.
    angleY = Atan2(d.x, d.z) * kUnitsPerRadian;
    angleX = Atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kUnitsPerRadian;
}

Vec3 OffCentreTarget(Vec3 position, Vec3 subject, double dx, double dy) {
    // The camera does not roll: its x axis stays level. In its frame the
    // subject lies along c = (dx, dy, 256). Pitch p brings c to the subject's
    // elevation (world height of c: c.y cos p + c.z sin p), then the turn
    // brings it to the subject's bearing.
    const Vec3 d = Normalised(subject - position), c = Normalised({dx, dy, 256});
    // c's y-z part in polar form. After pitch p, c's world height is r·sin(p + phi); setting that
    // equal to d.y gives the pitch.
    const double r = std::sqrt(c.y * c.y + c.z * c.z), phi = Atan2(c.y, c.z);
    // The clamp keeps asin defined when the subject's height cannot be reached by the off-centre
    // ray.
    const double pitch = std::asin(std::clamp(d.y / r, -1.0, 1.0)) - phi;
    const double ahead = c.z * Cos(pitch) - c.y * Sin(pitch);
    // ahead is c's forward part after pitching. The turn is the subject's bearing minus c's own
    // bearing within the camera.
    const double turn = Atan2(d.x, d.z) - Atan2(c.x, ahead);
    const Vec3 sight{Cos(pitch) * Sin(turn), Sin(pitch), Cos(pitch) * Cos(turn)};
    // The target is placed at the subject's distance along the sight line.
    return position + sight * Length(subject - position);
}

bool BuildRecording(const std::vector<CameraKey>& keys, int samples, const StepLimit& limit,
                    std::vector<MotionSample>& out, std::string& error) {
    out.clear();
    if (keys.size() < 2) {
        error = "a path needs at least two keys";
        return false;
    }
    // Every frame from 0 to samples − 1 must fall inside some segment between keys.
    if (keys.front().frame != 0 || keys.back().frame != samples - 1) {
        error = "the keys must run from frame 0 to frame " + std::to_string(samples - 1) + " (they run from " +
                std::to_string(keys.front().frame) + " to " + std::to_string(keys.back().frame) + ")";
        return false;
    }
    std::vector<double> time;
    for (size_t i = 0; i < keys.size(); i++) {
        if (i > 0 && keys[i].frame <= keys[i - 1].frame) {
            error = "key " + std::to_string(i) + " (frame " + std::to_string(keys[i].frame) +
                    ") does not come after the key before it";
            return false;
        }
        // Channels 3 to 5 hold a target for aimed keys but angles for turned ones, so one path
        // cannot mix the two kinds.
        if (keys[i].aimed != keys[0].aimed) {
            error = "key " + std::to_string(i) + " mixes an aimed camera with a turned one";
            return false;
        }
        time.push_back(keys[i].frame);
    }
    const bool aimed = keys[0].aimed;
    // Per key: position, then target (aimed) or angles x and y, then roll.
    std::vector<Curve> curves;
    // For turned keys, channel 5 is filled with zeros and its sampled value is never read.
    for (int c = 0; c < 7; c++) {
        std::vector<double> v;
        for (const CameraKey& k : keys) {
            const double values[7] = {k.position.x,
                                      k.position.y,
                                      k.position.z,
                                      aimed ? k.target.x : k.angleX,
                                      aimed ? k.target.y : k.angleY,
                                      aimed ? k.target.z : 0,
                                      k.roll};
            v.push_back(values[c]);
        }
        curves.emplace_back(time, std::move(v));
    }
    size_t segment = 0;
    double previousY = 0;
    for (int frame = 0; frame < samples; frame++) {
        while (segment + 2 < keys.size() && frame > keys[segment + 1].frame) segment++;
        double v[7];
        for (int c = 0; c < 7; c++) v[c] = curves[size_t(c)].At(segment, frame);
        double angleX = v[3], angleY = v[4];
        if (aimed) {
            LookAngles({v[0], v[1], v[2]}, {v[3], v[4], v[5]}, angleX, angleY);
            // Turning on past half a turn keeps counting instead of jumping back.
            if (frame > 0) angleY += 4096 * std::floor((previousY - angleY) / 4096 + 0.5);
        }
        // Stores the unwrapped value, so turns keep adding up from frame to frame. About eight
        // turns in one direction reach the 16-bit limit and fail the range check.
        previousY = angleY;
        MotionSample s{};
        const double values[6] = {v[0], v[1], v[2], angleX, angleY, v[6]};
        int16_t* fields[6] = {&s.x, &s.y, &s.z, &s.angleX, &s.angleY, &s.angleZ};
        for (int c = 0; c < 6; c++)
            if (!ToSample(values[c], *fields[c])) {
                error = "frame " + std::to_string(frame) + ": " + kComponentNames[c] + " " + std::to_string(values[c]) +
                        " lies outside the 16-bit range";
                return false;
            }
        // Compares rounded values. Positions use limit.position, and both angles and roll use
        // limit.angle.
        if (frame > 0)
            for (int c = 0; c < 6; c++) {
                const int step = std::abs(Component(s, c) - Component(out.back(), c));
                const int allowed = c < 3 ? limit.position : limit.angle;
                if (step > allowed) {
                    error = "frame " + std::to_string(frame) + ": " + kComponentNames[c] + " moves by " +
                            std::to_string(step) + ", more than " + std::to_string(allowed);
                    return false;
                }
            }
        out.push_back(s);
    }
    return true;
}

std::vector<uint8_t> RecordingBytes(const std::vector<MotionSample>& samples) {
    std::vector<uint8_t> bytes(samples.size() * kMotionSampleBytes);
    for (size_t i = 0; i < samples.size(); i++) EncodeMotionSample(samples[i], &bytes[i * kMotionSampleBytes]);
    return bytes;
}

// Only a strictly larger step replaces the record, so ties keep the earliest frame. The frame
// stored is the index of the later sample. With fewer than two samples every field stays 0.
RecordingSteps LargestSteps(const std::vector<MotionSample>& samples) {
    RecordingSteps steps;
    for (size_t i = 1; i < samples.size(); i++)
        for (int c = 0; c < 6; c++) {
            const int step = std::abs(Component(samples[i], c) - Component(samples[i - 1], c));
            int& largest = c < 3 ? steps.position : steps.angle;
            int& at = c < 3 ? steps.positionFrame : steps.angleFrame;
            if (step > largest) {
                largest = step;
                at = int(i);
            }
        }
    return steps;
}

double TriangleDistance(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    // The nearest point by the region of the triangle's plane p falls in:
    // a corner, an edge or the inside.
    const Vec3 ab = b - a, ac = c - a, ap = p - a;
    // Dot products of the edges with the vector to p pick the region: corner a, corner b, edge ab,
    // corner c, edge ac, edge bc, and otherwise the inside, weighted by vb/sum and vc/sum.
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return Length(ap);
    const Vec3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return Length(bp);
    const double vc = d1 * d4 - d3 * d2;
    // d1/(d1 − d3) is the fraction along ab where p projects onto that edge.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return Length(p - (a + ab * (d1 / (d1 - d3))));
    const Vec3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return Length(cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return Length(p - (a + ac * (d2 / (d2 - d6))));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return Length(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    const double sum = va + vb + vc;
    if (sum == 0) return Length(ap);  // a degenerate triangle: its corner a
    return Length(p - (a + ab * (vb / sum) + ac * (vc / sum)));
}

bool InsideSurface(Vec3 p, const std::vector<Vec3>& corners) {
    // A direction unlikely to run along an edge or through a corner of a
    // modelled surface.
    const Vec3 ray = Normalised({0.5377, 0.8226, 0.1851});
    bool inside = false;
    // Ray-triangle tests on each full group of three corners. Leftover corners are ignored. u and
    // v are positions within the triangle, and Dot(e2, q)/det is the distance along the ray.
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        const Vec3 e1 = corners[i + 1] - corners[i], e2 = corners[i + 2] - corners[i];
        const Vec3 h = Cross(ray, e2);
        const double det = Dot(e1, h);
        // Triangles lying parallel to the ray are skipped.
        if (std::fabs(det) < 1e-9) continue;
        const Vec3 s = p - corners[i];
        const double u = Dot(s, h) / det;
        if (u < 0 || u > 1) continue;
        const Vec3 q = Cross(s, e1);
        const double v = Dot(ray, q) / det;
        if (v < 0 || u + v > 1) continue;
        // Only crossings ahead of p flip the parity. Crossings behind it, or at exactly distance
        // 0, do not.
        if (Dot(e2, q) / det > 0) inside = !inside;
    }
    return inside;
}
