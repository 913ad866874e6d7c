// halcyone-tool recording: a motion recording's sample count, ranges and
// largest steps, and with --png the path drawn from above and from the side
// with the camera's viewing direction marked once a second.
#include "engine/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "common/archive.h"
#include "common/fail.h"
#include "common/headless_show.h"
#include "common/png_io.h"
#include "forge/camera_path.h"
#include "forge/glyphs.h"

namespace {

// Samples per second of playing; the recording holds one sample per frame.
constexpr int kFramesPerSecond = 70;

// Returns 0 so that --help exits successfully.
int Usage() {
    std::printf(
        "usage: halcyone-tool recording NAME [--program FILE | --file PATH] [--png OUT.png]\n"
        "Reads the motion recording NAME (an entry of the loader data file of the\n"
        "halcyone next to this tool, or of FILE; or the plain file PATH) with the\n"
        "show's reader and prints its sample count (one per frame, 70 a second),\n"
        "the ranges of the camera's position and angles and the largest change of\n"
        "any coordinate and any angle from one frame to the next.\n"
        "--png draws the path seen from above (x across, z up the picture) and from\n"
        "the side (x across, y up), from blue at the start to yellow at the end, with\n"
        "the viewing direction marked every second (every 70 frames).\n");
    return 0;
}

// Indices 0..2 are the position and 3..5 the angles; c must stay within 0..5. Copying into an
// array lets callers loop over coordinates by number.
int Value(const MotionSample& s, int c) {
    const int16_t v[6] = {s.x, s.y, s.z, s.angleX, s.angleY, s.angleZ};
    return v[c];
}

// ---- the picture ----------------------------------------------------------------

constexpr int kPanel = 560, kMargin = 40, kLabel = 30;
// Colours are 0xAARRGGBB, the layout TimeColour builds, with the alpha byte fully set.
constexpr uint32_t kBackground = 0xFF14161E, kGrid = 0xFF262A36, kAxis = 0xFF3C4252, kArrow = 0xFFF0F0F0;

// A pixel buffer with clipped drawing; every primitive ends in Put.
struct Canvas {
    RgbImage image;

    // Pixels outside the image are dropped, so lines and dots may run past the border.
    void Put(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < image.width && y < image.height)
            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = c;
    }
    void Line(double x0, double y0, double x1, double y1, uint32_t c) {
        // Sampled at the larger of the x and y extents, rounded up, plus one point: (0, 0) to (10,
        // 3) sets 11 pixels, and a zero-length line still sets one.
        const int steps = std::max(1, int(std::ceil(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))));
        for (int i = 0; i <= steps; i++)
            Put(int(std::lround(x0 + (x1 - x0) * i / steps)), int(std::lround(y0 + (y1 - y0) * i / steps)), c);
    }
    // Fills every pixel within radius of the rounded centre: radius 2 covers 13 pixels.
    void Dot(double x, double y, int radius, uint32_t c) {
        for (int dy = -radius; dy <= radius; dy++)
            for (int dx = -radius; dx <= radius; dx++)
                if (dx * dx + dy * dy <= radius * radius) Put(int(std::lround(x)) + dx, int(std::lround(y)) + dy, c);
    }
    // The text is drawn into a field as wide as the image and 24 pixels high with its baseline at
    // 17, then copied so that the field's row 17 lands on baseline; each value is scaled by 230
    // into a grey level, with blue 20 higher and capped at 255. DrawText's error ends it with
    // false.
    bool Text(const std::string& text, int x, int baseline, std::string& error) {
        Field field(image.width, 24);
        if (DrawText(field, TextStyle{kSans, 15}, text, x, 17, error) < 0) return false;
        for (int y = 0; y < field.height; y++)
            for (int px = 0; px < field.width; px++) {
                const int level = int(field.At(px, y) * 230);
                if (level > 0)
                    Put(px, baseline - 17 + y,
                        0xFF000000u | uint32_t(level) << 16 | uint32_t(level) << 8 |
                            uint32_t(std::min(255, level + 20)));
            }
        return true;
    }
};

// t goes from 0 at the first sample towards 1: t = 0 gives (38, 63, 255), blue; t = 0.5 gives
// (191, 70, 191), violet.
uint32_t TimeColour(double t) {
    // Blue through violet to yellow.
    const double r = std::min(1.0, 0.15 + 1.2 * t), g = std::max(0.25, 1.1 * t * t), b = std::max(0.1, 1 - t * t);
    return 0xFF000000u | uint32_t(r * 255) << 16 | uint32_t(g * 255) << 8 | uint32_t(b * 255);
}

// One view: horizontal from coordinate h, vertical (upwards) from v, both
// scaled alike so that the path keeps its shape.
struct View {
    // h and v are coordinate indices for Value: 0 x, 1 y, 2 z.
    int h, v;
    const char* title;
};

// Needs at least one sample, since ranges start from samples[0]. The sheet is 1240 x 670: two
// 560-pixel panels with 40-pixel margins and a 30-pixel title band.
bool DrawPath(const std::vector<MotionSample>& samples, const std::string& name, RgbImage& out, std::string& error) {
    Canvas canvas;
    canvas.image.width = 2 * kPanel + 3 * kMargin;
    canvas.image.height = kPanel + 2 * kMargin + kLabel;
    canvas.image.pixels.assign(size_t(canvas.image.width) * size_t(canvas.image.height), kBackground);
    const View views[2] = {{0, 2, "from above: x across, z up"}, {0, 1, "from the side: x across, y up"}};
    int low[3], high[3];
    // Ranges are found once for x, y and z and shared by both panels.
    for (int c = 0; c < 3; c++) {
        low[c] = high[c] = Value(samples[0], c);
        for (const MotionSample& s : samples) {
            low[c] = std::min(low[c], Value(s, c));
            high[c] = std::max(high[c], Value(s, c));
        }
    }
    if (!canvas.Text(name + ": " + std::to_string(samples.size()) +
                         " samples, blue at the start, yellow at the end; a "
                         "white stroke shows where the camera looks, once a second",
                     kMargin, 22, error))
        return false;
    for (int p = 0; p < 2; p++) {
        const View& view = views[p];
        const int left = kMargin + p * (kPanel + kMargin), top = kMargin + kLabel;
        // Spans are at least 1 so that a path flat along an axis does not divide by zero; one
        // scale fits the larger span into 520 pixels: spans 1040 and 520 give 0.5, a path 520 by
        // 260 pixels centred in the panel.
        const double spanH = std::max(1, high[view.h] - low[view.h]), spanV = std::max(1, high[view.v] - low[view.v]);
        const double scale = (kPanel - 40) / std::max(spanH, spanV);
        const double midH = (low[view.h] + high[view.h]) / 2.0, midV = (low[view.v] + high[view.v]) / 2.0;
        auto X = [&](double value) { return left + kPanel / 2.0 + (value - midH) * scale; };
        auto Y = [&](double value) { return top + kPanel / 2.0 - (value - midV) * scale; };
        // The grid lines fall every 40 pixels from the panel's corner, not at fixed coordinates.
        for (int y = 0; y < kPanel; y++)
            for (int x = 0; x < kPanel; x++)
                canvas.Put(left + x, top + y, (x % 40 == 0 || y % 40 == 0) ? kGrid : 0xFF181B24);
        // The axes through 0 where they cross the panel.
        if (X(0) > left && X(0) < left + kPanel) canvas.Line(X(0), top, X(0), top + kPanel - 1, kAxis);
        if (Y(0) > top && Y(0) < top + kPanel) canvas.Line(left, Y(0), left + kPanel - 1, Y(0), kAxis);
        // The title's baseline sits 6 pixels above the panel, inside the label band.
        if (!canvas.Text(view.title, left, top - 6, error)) return false;
        // Each segment takes the colour of its later sample, so the colour follows time along the
        // path.
        for (size_t i = 1; i < samples.size(); i++) {
            const MotionSample &a = samples[i - 1], &b = samples[i];
            canvas.Line(X(Value(a, view.h)), Y(Value(a, view.v)), X(Value(b, view.h)), Y(Value(b, view.v)),
                        TimeColour(double(i) / double(samples.size())));
        }
        // Every 70th sample from the first, one per second of playing, gets a stroke and a dot.
        for (size_t i = 0; i < samples.size(); i += kFramesPerSecond) {
            const MotionSample& s = samples[i];
            // The direction the camera looks along: its angles as the engine turns it.
            const double ax = s.angleX * 2 * kPi / 4096, ay = s.angleY * 2 * kPi / 4096;
            const double d[3] = {std::cos(ax) * std::sin(ay), -std::sin(ax), std::cos(ax) * std::cos(ay)};
            const double x = X(Value(s, view.h)), y = Y(Value(s, view.v));
            // At most 22 pixels long, shorter by the part of the direction out of the view's
            // plane; the vertical part is subtracted because picture y grows downwards.
            canvas.Line(x, y, x + 22 * d[view.h], y - 22 * d[view.v], kArrow);
            canvas.Dot(x, y, 2, TimeColour(double(i) / double(samples.size())));
        }
        // Start (green) and end (red) are drawn last so that they stay on top of the path.
        canvas.Dot(X(Value(samples.front(), view.h)), Y(Value(samples.front(), view.v)), 5, 0xFF40E070);
        canvas.Dot(X(Value(samples.back(), view.h)), Y(Value(samples.back(), view.v)), 5, 0xFFE04040);
    }
    out = std::move(canvas.image);
    return true;
}

}  // namespace

int CommandRecording(int argc, char** argv) {
    EntrySource source{"", DefaultDataFile(), ""};
    std::string png;
    for (int i = 0; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help")) return Usage();
        if (source.TakeArgument(argc, argv, i)) continue;
        if (!std::strcmp(argv[i], "--png") && hasValue) {
            png = argv[++i];
        } else {
            return Fail("recording", std::string("bad argument '") + argv[i] + "' (see --help)");
        }
    }
    if (!source.Fault().empty()) return Fail("recording", source.Fault());
    std::vector<uint8_t> bytes;
    std::string error;
    if (!source.Read(bytes, error)) return Fail("recording", error);
    const std::string label = source.Label();
    // Only whole samples are decoded; the leftover bytes are warned about below.
    const std::vector<MotionSample> samples = DecodeMotionSamples(bytes.data(), bytes.size());
    std::printf("%s: %zu bytes, %zu samples (%.2f seconds)\n", label.c_str(), bytes.size(), samples.size(),
                double(samples.size()) / kFramesPerSecond);
    if (bytes.size() % kMotionSampleBytes)
        std::printf("warning: %zu bytes after the last whole sample are ignored\n", bytes.size() % kMotionSampleBytes);
    // The file name without folders, used both for the expected count and as the picture's title.
    const std::string base = std::filesystem::path(label).filename().string();
    // A zero from RecordingTargetSamples means no expected count for this name, and no warning is
    // printed.
    if (const int expected = RecordingTargetSamples(base); expected && size_t(expected) != samples.size())
        std::printf("warning: the show plays %d samples of %s\n", expected, base.c_str());
    // An empty recording prints only the header; it fails only when --png asked for a picture,
    // since DrawPath needs a first sample.
    if (samples.empty()) return png.empty() ? 0 : Fail("recording", "an empty recording has no path to draw");
    const char* const names[6] = {"x", "y", "z", "angle x", "angle y", "angle z"};
    for (int c = 0; c < 6; c++) {
        // Each range starts from the first sample, which the empty case above guarantees exists.
        int low = Value(samples[0], c), high = low;
        for (const MotionSample& s : samples) {
            low = std::min(low, Value(s, c));
            high = std::max(high, Value(s, c));
        }
        std::printf("%-8s %6d .. %6d\n", names[c], low, high);
    }
    const RecordingSteps steps = LargestSteps(samples);
    std::printf("largest step: position %d (into frame %d), angle %d (into frame %d)\n", steps.position,
                steps.positionFrame, steps.angle, steps.angleFrame);
    if (png.empty()) return 0;
    RgbImage image;
    if (!DrawPath(samples, base, image, error) || !WritePng(png, image, error)) return Fail("recording", error);
    std::printf("%s: the path from above and from the side\n", png.c_str());
    return 0;
}
