// Building blocks of the forge's generators: a seeded random source, fields of
// real values with noise, blurs and shaping, and sine and exponential made of
// plain arithmetic so that every machine computes the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// splitmix64: one fixed seed gives the same sequence everywhere.
struct Rng {
    uint64_t state;
    uint32_t Next();
    double Unit();  // [0, 1)
    double Range(double low, double high);
    int Below(int count);  // 0 .. count - 1
};

// A width x height picture of real values, row-major.
struct Field {
    int width = 0, height = 0;
    std::vector<double> v;
    Field() = default;
    Field(int w, int h, double fill = 0.0) : width(w), height(h), v(size_t(w) * h, fill) {}
    double& At(int x, int y) { return v[size_t(y) * width + x]; }
    double At(int x, int y) const { return v[size_t(y) * width + x]; }
    // Wraps around both edges.
    double Wrapped(int x, int y) const;
    // Bilinear sample at a real position, wrapping.
    double Sample(double x, double y) const;
};

constexpr double kPi = 3.14159265358979323846;

double Sin(double radians);
double Cos(double radians);
// The angle of (x, y), -pi .. pi.
double Atan2(double y, double x);
double Exp(double x);
double Clamp(double x, double low, double high);
double Smoothstep(double edge0, double edge1, double x);
double Mix(double a, double b, double t);

// Value noise that tiles over the field: a lattice of cellsX x cellsY random
// values, smoothly interpolated; octaves double the lattice each time and
// scale the amplitude by persistence. Values about 0..1.
Field TilingNoise(int width, int height, int cellsX, int cellsY, int octaves, double persistence, uint64_t seed);

// Value noise in space (for pictures wrapped round a ball: no seams, no
// pinched poles): a lattice of random values every 1/cells units, smoothly
// interpolated, octaves doubling the lattice and scaling the amplitude by
// persistence. Values about 0..1.
double SpaceNoise(double x, double y, double z, int cells, int octaves, double persistence, uint64_t seed);

// Box blurs of the given radius, passes times (three passes are close to a
// Gaussian); wrap chooses between tiling and clamped edges.
void Blur(Field& field, int radius, int passes, bool wrap);
// Rescales the values linearly to low..high.
void Normalise(Field& field, double low, double high);
// Replaces every value by its rank, spread evenly over low..high, so that each
// level covers the same area (ties broken by position, deterministically).
void Equalise(Field& field, double low, double high);

// Rounds to the nearest integer and clamps to low..high.
uint8_t ToByte(double value, int low, int high);

// A splash of liquid thrown onto a surface, in a size x size field: a ragged
// pool of merging blobs round (centreX, centreY), fingers thrown outwards that
// thin and end in a droplet, loose droplets further out and a ragged rim.
// Inside the splash the value is at least 1; it falls off smoothly outside.
Field Splash(int size, double centreX, double centreY, double radius, uint64_t seed);
