// Fixed-point and float matrix math.
//
// Per point and per polygon the engine works in 32-bit integers: rotation
// coefficients and unit normals carry 8 fraction bits (256 = 1.0), products
// are formed in 32 bits and shifted back arithmetically. Per object and per
// frame it works in floats: rotations are built from angles, chained and
// inverted on the float matrix stack, and the result is converted once into a
// FixedMatrix that is applied to every point.
#pragma once

#include <cstdint>

struct VectorLong {
    int32_t x, y, z;
};

struct FloatVector {
    float x, y, z;
};

// Object and camera angles: 4096 units per turn.
struct AngleTriple {
    int16_t x, y, z;
};

// m[0..2]: image of the x axis, m[3..5]: of y, m[6..8]: of z (8 fraction
// bits); m[9..11]: translation in integer units.
struct FixedMatrix {
    int32_t m[12];
};

// The fixed form of the identity: axes of length 256, no translation.
constexpr FixedMatrix kFixedIdentity = {{256, 0, 0, 0, 256, 0, 0, 0, 256, 0, 0, 0}};

// The same layout in floats; 1.0 stands for 256 of the fixed form in every
// entry, so the translation is in units of 256 integer units.
struct FloatMatrix {
    float m[12];
};

// Float to integer as the x87 converts with truncation: toward zero, and
// 0x80000000 for NaN and for values outside the 32-bit range.
int32_t TruncateToInt32(double value);

// ---- fixed point -------------------------------------------------------------

// Defined here so the per-point loops that call them can inline them.
inline VectorLong ApplyFixedMatrix(const FixedMatrix& m, const VectorLong& p) {
    const int32_t* a = m.m;
    return {((a[0] * p.x + a[3] * p.y + a[6] * p.z) >> 8) + a[9], ((a[1] * p.x + a[4] * p.y + a[7] * p.z) >> 8) + a[10],
            ((a[2] * p.x + a[5] * p.y + a[8] * p.z) >> 8) + a[11]};
}

// The same without the translation.
inline VectorLong RotateFixed(const FixedMatrix& m, const VectorLong& n) {
    const int32_t* a = m.m;
    return {(a[0] * n.x + a[3] * n.y + a[6] * n.z) >> 8, (a[1] * n.x + a[4] * n.y + a[7] * n.z) >> 8,
            (a[2] * n.x + a[5] * n.y + a[8] * n.z) >> 8};
}

void FloatMatrixIdentity(FloatMatrix& out);
void FloatToFixedMatrix(const FloatMatrix& in, FixedMatrix& out);
void FixedToFloatMatrix(const FixedMatrix& in, FloatMatrix& out);
// out = a · b (b applied first); out may alias a or b.
void FloatMatrixProduct(const FloatMatrix& a, const FloatMatrix& b, FloatMatrix& out);
void FixedMatrixProduct(const FixedMatrix& a, const FixedMatrix& b, FixedMatrix& out);

// ---- the float matrix stack ----------------------------------------------------
// One global stack. MatrixIdentity or MatrixLoad opens every sequence.

void MatrixIdentity();
void MatrixLoad(const FloatMatrix& m);
void MatrixMultiply(const FloatMatrix& m);  // current = m · current
void MatrixStore(FloatMatrix& out);
void MatrixRotateX(float a);  // current = Rx(a) · current, a in radians
void MatrixRotateY(float a);
void MatrixRotateZ(float a);
void MatrixTranslate(float x, float y, float z);
void MatrixInvert();  // rigid matrices only: Rᵀ and −Rᵀ·t
const FloatMatrix& MatrixCurrent();

// ---- vectors --------------------------------------------------------------------

VectorLong MakeVector(int32_t x, int32_t y, int32_t z);
FloatVector MakeFloatVector(float x, float y, float z);
AngleTriple PackAngles(int32_t a, int32_t b, int32_t c);
AngleTriple AddAngles(AngleTriple p, AngleTriple q);
VectorLong AddVector(VectorLong a, VectorLong b);
VectorLong SubVector(VectorLong a, VectorLong b);
FloatVector SubFloatVector(FloatVector a, FloatVector b);
int32_t DotProduct(VectorLong a, VectorLong b);
VectorLong CrossProduct(VectorLong a, VectorLong b);  // each component >> 8
FloatVector FloatCrossProduct(FloatVector a, FloatVector b);
FloatVector LerpFloatVector(FloatVector a, FloatVector b, float t);

// Shortest way from a to b (radians) on a 4096-step circle, t in 0..1 with
// 8-bit weight; the result lies in 0..2π.
float InterpolateAngle(float a, float b, float t);

// Angle units (4096 per turn) to radians, as objects and the camera turn them.
float AngleToRadians(int32_t angle);
// Integer units to the float matrices' units of 256.
float UnitsToFloat(int32_t units);

// The normal of the face p0, p1, p2 scaled to the given length; computed in
// float (FaceNormal) or from the 8-bit-shifted integer cross product
// (FaceNormalFixed). A face without area gets the zero vector.
VectorLong FaceNormal(VectorLong p0, VectorLong p1, VectorLong p2, double length);
VectorLong FaceNormalFixed(VectorLong p0, VectorLong p1, VectorLong p2, double length);
