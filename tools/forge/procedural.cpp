/*
 * Provides deterministic helpers for the generators: a splitmix64 generator, and sine, cosine, arc
 * tangent and exponential built from series with a fixed number of terms. It also provides value
 * noise, box blurs and rescaling over Field pictures. Noise takes its lattice values from Rng,
 * either drawn in sequence from one seed (TilingNoise) or by hashing each lattice corner into a
 * new seed (SpaceNoise), and blends them with Smoothstep weights through Mix. Splash combines
 * these parts: Rng places the blobs, Cos and Sin position them, and TilingNoise roughens the rim.
 */
#include "forge/procedural.h"

#include <algorithm>
#include <cmath>
#include <numeric>

uint32_t Rng::Next() {
    // Advances the state by a fixed constant, then mixes it with two multiply-xorshift rounds;
    // only the upper 32 bits are returned.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return uint32_t((z ^ (z >> 31)) >> 32);
}

// Dividing by 2^32 gives [0, 1), because the largest draw, 4294967295, maps just below 1.
double Rng::Unit() { return Next() / 4294967296.0; }
double Rng::Range(double low, double high) { return low + (high - low) * Unit(); }
// Scales a 32-bit draw into 0..count - 1 by multiplying and keeping the top 32 bits, so with count
// 4 every draw below 2^30 gives 0.
int Rng::Below(int count) { return int(uint64_t(Next()) * uint64_t(count) >> 32); }

double Field::Wrapped(int x, int y) const {
    // C++ % keeps the dividend's sign, so negatives are brought back into range: x = -1 with width
    // 256 becomes -1, then 255.
    x %= width;
    y %= height;
    if (x < 0) x += width;
    if (y < 0) y += height;
    return At(x, y);
}

double Field::Sample(double x, double y) const {
    // floor, not truncation, keeps negative positions right: x = -0.25 gives ix = -1 and tx =
    // 0.75.
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    const double tx = x - fx, ty = y - fy;
    const double top = Mix(Wrapped(ix, iy), Wrapped(ix + 1, iy), tx);
    const double bottom = Mix(Wrapped(ix, iy + 1), Wrapped(ix + 1, iy + 1), tx);
    return Mix(top, bottom, ty);
}

// Sine by a Taylor series on the reduced argument: only additions and
// multiplications, so the result does not depend on the C library.
double Sin(double x) {
    // Reduces the argument to -pi..pi, then reflects it into -pi/2..pi/2 through sin(pi - x) =
    // sin(x) before the series.
    x -= 2 * kPi * std::floor(x / (2 * kPi) + 0.5);  // -pi .. pi
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 9; n++) {
        // Each term follows from the last: multiplying by -x^2 / ((2n)(2n + 1)) turns x^(2n-1) /
        // (2n-1)! into the next term with its sign flipped.
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

double Cos(double x) { return Sin(x + kPi / 2); }

// Arc tangent by halving the angle until a short series converges: each
// halving, atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))), uses only arithmetic
// and the square root, which every machine rounds alike.
double Atan2(double y, double x) {
    // The origin gives 0 rather than an undefined angle.
    if (x == 0 && y == 0) return 0.0;
    // When |y| > |x| the ratio is inverted so that t stays in -1..1. The result then comes back
    // through atan(y/x) = ±pi/2 - atan(x/y).
    const bool swap = std::fabs(y) > std::fabs(x);
    double t = swap ? x / y : y / x;  // |t| <= 1
    double factor = 1;
    // Three halvings divide the angle by 8: t = 1 (pi/4) becomes tan(pi/32), about 0.0985, before
    // the twelve-term series. factor restores the angle.
    for (int i = 0; i < 3; i++) {
        t = t / (1 + std::sqrt(1 + t * t));
        factor *= 2;
    }
    const double t2 = t * t;
    double term = t, sum = t;
    for (int n = 1; n <= 12; n++) {
        term *= -t2;
        sum += term / (2 * n + 1);
    }
    double angle = sum * factor;  // atan(t), -pi/4 .. pi/4
    if (swap) return (y > 0 ? kPi / 2 : -kPi / 2) - angle;
    // For x < 0 the angle moves by pi into the left half-plane, upward when y >= 0 and downward
    // otherwise.
    if (x < 0) angle += y >= 0 ? kPi : -kPi;
    return angle;
}

double Exp(double x) {
    if (x < -700) return 0.0;
    // Splits x into k ln 2 + r with |r| <= ln 2 / 2, sums the series for e^r and scales by 2^k
    // with ldexp. For x = 3 this gives k = 4 and r ≈ 0.2274.
    const double k = std::floor(x / 0.6931471805599453 + 0.5);
    const double r = x - k * 0.6931471805599453;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n <= 14; n++) {
        term *= r / n;
        sum += term;
    }
    return std::ldexp(sum, int(k));
}

double Clamp(double x, double low, double high) { return x < low ? low : (x > high ? high : x); }

double Smoothstep(double edge0, double edge1, double x) {
    // The clamped position between the edges is eased by 3t^2 - 2t^3, which is flat at both ends;
    // t = 0.25 gives 0.15625.
    const double t = Clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }

Field TilingNoise(int width, int height, int cellsX, int cellsY, int octaves, double persistence, uint64_t seed) {
    Field out(width, height);
    Rng rng{seed};
    double amplitude = 1.0, total = 0.0;
    for (int octave = 0; octave < octaves; octave++) {
        // Every octave draws a new lattice from the same generator, so the whole field depends
        // only on the seed and the sizes.
        Field lattice(cellsX, cellsY);
        for (double& value : lattice.v) value = rng.Unit();
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // The lattice coordinate approaches cellsX at the right edge, and Wrapped takes
                // column cellsX back to 0, so the field tiles.
                const double lx = double(x) * cellsX / width, ly = double(y) * cellsY / height;
                const double fx = std::floor(lx), fy = std::floor(ly);
                const double tx = Smoothstep(0, 1, lx - fx), ty = Smoothstep(0, 1, ly - fy);
                const int ix = int(fx), iy = int(fy);
                const double top = Mix(lattice.Wrapped(ix, iy), lattice.Wrapped(ix + 1, iy), tx);
                const double bottom = Mix(lattice.Wrapped(ix, iy + 1), lattice.Wrapped(ix + 1, iy + 1), tx);
                out.At(x, y) += amplitude * Mix(top, bottom, ty);
            }
        total += amplitude;
        amplitude *= persistence;
        cellsX *= 2;
        cellsY *= 2;
    }
    // Divides by the summed amplitudes, 1.5 for two octaves at persistence 0.5, so values stay
    // within 0..1.
    for (double& value : out.v) value /= total;
    return out;
}

namespace {
// A lattice value in [0, 1) from its corner and the seed.
double LatticeValue(int64_t x, int64_t y, int64_t z, uint64_t seed) {
    // The corner's coordinates, each multiplied by its own constant, are XORed into the seed. The
    // value is the first draw from that state, so a corner and seed always give the same value.
    Rng rng{seed ^ uint64_t(x) * 0x8DA6B343ull ^ uint64_t(y) * 0xD8163841ull ^ uint64_t(z) * 0xCB1AB31Full};
    return rng.Unit();
}
}  // namespace

double SpaceNoise(double x, double y, double z, int cells, int octaves, double persistence, uint64_t seed) {
    double sum = 0, total = 0, amplitude = 1;
    for (int octave = 0; octave < octaves; octave++, cells *= 2, amplitude *= persistence) {
        const double lx = x * cells, ly = y * cells, lz = z * cells;
        const double fx = std::floor(lx), fy = std::floor(ly), fz = std::floor(lz);
        const double tx = Smoothstep(0, 1, lx - fx), ty = Smoothstep(0, 1, ly - fy), tz = Smoothstep(0, 1, lz - fz);
        const int64_t ix = int64_t(fx), iy = int64_t(fy), iz = int64_t(fz);
        // The per-octave offset gives each octave its own lattice.
        const uint64_t octaveSeed = seed + uint64_t(octave) * 0x9E3779B9ull;
        auto v = [&](int dx, int dy, int dz) { return LatticeValue(ix + dx, iy + dy, iz + dz, octaveSeed); };
        // Trilinear blending over the eight corners: four Mix calls along x, two along y and one
        // along z.
        const double near = Mix(Mix(v(0, 0, 0), v(1, 0, 0), tx), Mix(v(0, 1, 0), v(1, 1, 0), tx), ty);
        const double far = Mix(Mix(v(0, 0, 1), v(1, 0, 1), tx), Mix(v(0, 1, 1), v(1, 1, 1), tx), ty);
        sum += amplitude * Mix(near, far, tz);
        total += amplitude;
    }
    return sum / total;
}

namespace {
// One box pass along rows (step 1) or columns (step width) of a field.
void BoxPass(Field& field, int radius, bool wrap, bool alongRows) {
    const int length = alongRows ? field.width : field.height;
    const int lines = alongRows ? field.height : field.width;
    std::vector<double> line(length);
    for (int l = 0; l < lines; l++) {
        // The line is copied first so that every average reads values from before this pass.
        for (int i = 0; i < length; i++) line[i] = alongRows ? field.At(i, l) : field.At(l, i);
        for (int i = 0; i < length; i++) {
            double sum = 0;
            for (int k = -radius; k <= radius; k++) {
                int j = i + k;
                // Adding length after % brings negative indices round, so j = -2 with length 256
                // gives 254. Clamping repeats the edge value instead.
                if (wrap)
                    j = ((j % length) + length) % length;
                else
                    j = std::clamp(j, 0, length - 1);
                sum += line[j];
            }
            (alongRows ? field.At(i, l) : field.At(l, i)) = sum / (2 * radius + 1);
        }
    }
}
}  // namespace

// Each pass blurs the rows, then the columns, so radius 2 averages a 5 x 5 box per pass.
void Blur(Field& field, int radius, int passes, bool wrap) {
    for (int p = 0; p < passes; p++) {
        BoxPass(field, radius, wrap, true);
        BoxPass(field, radius, wrap, false);
    }
}

void Normalise(Field& field, double low, double high) {
    const auto [lo, hi] = std::minmax_element(field.v.begin(), field.v.end());
    const double from = *lo, span = *hi - *lo;
    // A flat field, whose span is 0, becomes low everywhere.
    for (double& value : field.v) value = span > 0 ? low + (value - from) / span * (high - low) : low;
}

void Equalise(Field& field, double low, double high) {
    std::vector<uint32_t> order(field.v.size());
    std::iota(order.begin(), order.end(), 0u);
    // stable_sort keeps equal values in index order, so ties get increasing ranks: {5, 1, 5} over
    // 0..1 becomes {0.5, 0, 1}.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return field.v[a] < field.v[b]; });
    const double last = double(order.size() - 1);
    for (size_t rank = 0; rank < order.size(); rank++) field.v[order[rank]] = low + (high - low) * rank / last;
}

// floor(value + 0.5) rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
uint8_t ToByte(double value, int low, int high) { return uint8_t(std::clamp(int(std::floor(value + 0.5)), low, high)); }

Field Splash(int size, double centreX, double centreY, double radius, uint64_t seed) {
    struct Blob {
        double x, y, r;
    };
    std::vector<Blob> blobs;
    Rng rng{seed};
    auto along = [&](double angle, double distance, double r) {
        blobs.push_back({centreX + distance * Cos(angle), centreY + distance * Sin(angle), r});
    };
    // The pool: overlapping blobs, so its outline bulges and dents.
    for (int k = 0; k < 7; k++)
        along(rng.Range(0, 2 * kPi), rng.Range(0, 0.4) * radius, rng.Range(0.55, 0.85) * radius);
    // Fingers: chains of shrinking blobs out of the pool, a droplet past the tip.
    const int fingers = 7 + rng.Below(4);
    // fingers is 7 to 10. Each finger's angle is its even share of the circle plus jitter inside
    // that share.
    for (int f = 0; f < fingers; f++) {
        const double angle = 2 * kPi * (f + rng.Range(0.1, 0.9)) / fingers, reach = rng.Range(1.1, 1.75) * radius;
        const double width = rng.Range(0.22, 0.34) * radius;
        // Blobs every 0.12 radius from 0.6 radius out to reach, their radius tapering linearly
        // from width to 0.4 width at reach.
        for (double d = 0.6 * radius; d < reach; d += 0.12 * radius)
            along(angle + rng.Range(-0.04, 0.04), d, width * (1 - 0.6 * (d - 0.6 * radius) / (reach - 0.6 * radius)));
        // Below(3) is non-zero two times in three, so about two thirds of the fingers end in a
        // droplet.
        if (rng.Below(3)) along(angle, reach + rng.Range(0.15, 0.3) * radius, rng.Range(0.14, 0.22) * radius);
    }
    // Loose droplets, smaller the further they flew.
    for (int k = 0; k < 16; k++) {
        const double d = rng.Range(1.4, 2.2) * radius;
        // The factor 2.6 - d / radius is 1.2 at 1.4 radius and 0.4 at 2.2 radius, and no droplet's
        // radius is below 0.9.
        along(rng.Range(0, 2 * kPi), d, std::max(0.9, (2.6 - d / radius) * rng.Range(0.05, 0.1) * radius));
    }
    // Two octaves of tiling noise with its own seed, about 0..1, vary the splash's edge.
    const Field rim = TilingNoise(size, size, size / 6, size / 6, 2, 0.5, seed + 1);
    Field field(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double sum = 0;
            for (const Blob& b : blobs) {
                // Distance is measured from the pixel centre and divided by the blob's radius
                // squared, so each blob reaches out to twice its radius.
                const double d2 = ((x + 0.5 - b.x) * (x + 0.5 - b.x) + (y + 0.5 - b.y) * (y + 0.5 - b.y)) / (b.r * b.r);
                if (d2 < 4) sum += (1 - d2 / 4) * (1 - d2 / 4);  // 9/16 at the blob's radius
            }
            // Dividing by 0.5625 sets a lone blob's edge to 1. The rim factor then scales it by
            // about 0.85 to 1.15.
            field.At(x, y) = sum / 0.5625 * (0.85 + 0.3 * rim.At(x, y));
        }
    return field;
}
