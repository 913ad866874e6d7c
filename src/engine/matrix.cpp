/*
 * Keeps one current float matrix for the Matrix* functions in a pair of buffers: products,
 * rotations and the inverse write into the scratch buffer and then swap it in, so no product reads
 * the matrix it writes. Matrices are column-major with m[9..11] the translation; float entries are
 * rounded once through RoundSumToFloat, and fixed ones use 256 as one. Around them sit vector
 * helpers, angle conversions between radians and 4096-per-turn units, and face normals scaled to a
 * requested length.
 */
#include "engine/matrix.h"

#include <cmath>
#include <cstring>

#include "engine/exact.h"

namespace {

// Sums and products of float matrices are formed exactly and rounded once to
// float when stored (products of two floats are exact in double).

struct MatrixStack {
    FloatMatrix buffers[2];
    FloatMatrix* current = &buffers[0];
    FloatMatrix* scratch = &buffers[1];

    void Reset() {
        current = &buffers[0];
        scratch = &buffers[1];
    }
    void Swap() {
        FloatMatrix* t = current;
        current = scratch;
        scratch = t;
    }
};

MatrixStack g_stack;

// out = a · b for the 3x3 parts, with a's translation added to a · b's
// translation; out must not alias a or b.
void Product(const FloatMatrix& a, const FloatMatrix& b, FloatMatrix& out) {
    // Column j of a matrix is m[3j..3j+2]; each entry is row i of a (a.m[i], a.m[3+i], a.m[6+i])
    // dotted with column j of b, and for j = 3 a's translation is added.
    for (int j = 0; j < 4; j++) {
        const float* column = &b.m[3 * j];
        for (int i = 0; i < 3; i++) {
            out.m[3 * j + i] = RoundSumToFloat(double(a.m[i]) * column[0], double(a.m[3 + i]) * column[1],
                                               double(a.m[6 + i]) * column[2], j == 3 ? a.m[9 + i] : 0.0);
        }
    }
}

// Rotation about one axis: the two axes it moves are p and q (0 = x, 1 = y,
// 2 = z); the image of p is (cos, sin) in (p, q), the image of q is (−sin, cos).
void RotateCurrent(int p, int q, float angle) {
    float s, c;
    SinCosFloat(angle, s, c);
    FloatMatrix r;
    FloatMatrixIdentity(r);
    // For MatrixRotateX (p = 1, q = 2) this sets m[4] = c, m[5] = s, m[7] = −s and m[8] = c.
    r.m[3 * p + p] = c;
    r.m[3 * p + q] = s;
    r.m[3 * q + p] = -s;
    r.m[3 * q + q] = c;
    // With r on the left, the rotation acts after the current transform, and on its translation
    // too.
    Product(r, *g_stack.current, *g_stack.scratch);
    g_stack.Swap();
}

}  // namespace

int32_t TruncateToInt32(double value) {
    // NaN fails both tests; −2147483648.7 passes and truncates to −2147483648, while 2147483648.0
    // fails and gives INT32_MIN.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return int32_t(value);
}

void FloatMatrixIdentity(FloatMatrix& out) {
    std::memset(&out, 0, sizeof out);
    out.m[0] = out.m[4] = out.m[8] = 1.0f;
}

void FloatToFixedMatrix(const FloatMatrix& in, FixedMatrix& out) {
    // −0.3f becomes −76, truncated toward zero, and 1.5f becomes 384.
    for (int i = 0; i < 12; i++) out.m[i] = TruncateToInt32(double(in.m[i]) * 256);
}

void FixedToFloatMatrix(const FixedMatrix& in, FloatMatrix& out) {
    for (int i = 0; i < 12; i++) out.m[i] = float(double(in.m[i]) * 0.00390625);
}

void FloatMatrixProduct(const FloatMatrix& a, const FloatMatrix& b, FloatMatrix& out) {
    FloatMatrix result;
    Product(a, b, result);
    out = result;
}

void FixedMatrixProduct(const FixedMatrix& a, const FixedMatrix& b, FixedMatrix& out) {
    // A local result lets out be the same object as a or b.
    FixedMatrix result;
    for (int j = 0; j < 4; j++) {
        const int32_t* column = &b.m[3 * j];
        for (int i = 0; i < 3; i++) {
            int32_t sum = (a.m[i] * column[0] + a.m[3 + i] * column[1] + a.m[6 + i] * column[2]) >> 8;
            if (j == 3) sum += a.m[9 + i];
            result.m[3 * j + i] = sum;
        }
    }
    out = result;
}

void MatrixIdentity() {
    g_stack.Reset();
    FloatMatrixIdentity(*g_stack.current);
}

void MatrixLoad(const FloatMatrix& m) {
    g_stack.Reset();
    *g_stack.current = m;
}

void MatrixMultiply(const FloatMatrix& m) {
    // With m on the left, it applies after the current transform.
    Product(m, *g_stack.current, *g_stack.scratch);
    g_stack.Swap();
}

void MatrixStore(FloatMatrix& out) { out = *g_stack.current; }

void MatrixRotateX(float a) { RotateCurrent(1, 2, a); }
void MatrixRotateY(float a) { RotateCurrent(2, 0, a); }
void MatrixRotateZ(float a) { RotateCurrent(0, 1, a); }

void MatrixTranslate(float x, float y, float z) {
    float* t = &g_stack.current->m[9];
    t[0] += x;
    t[1] += y;
    t[2] += z;
}

void MatrixInvert() {
    const FloatMatrix& m = *g_stack.current;
    FloatMatrix& out = *g_stack.scratch;
    // This builds the transpose with translation −Rᵀ·t, which inverts the matrix when its 3x3 part
    // is a rotation.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out.m[3 * j + i] = m.m[3 * i + j];
    for (int i = 0; i < 3; i++) {
        const float* row = &out.m[i];  // row i of the transposed part
        out.m[9 + i] = RoundSumToFloat(-double(row[0]) * m.m[9], -double(row[3]) * m.m[10], -double(row[6]) * m.m[11]);
    }
    g_stack.Swap();
}

const FloatMatrix& MatrixCurrent() { return *g_stack.current; }

VectorLong MakeVector(int32_t x, int32_t y, int32_t z) { return {x, y, z}; }
FloatVector MakeFloatVector(float x, float y, float z) { return {x, y, z}; }

AngleTriple PackAngles(int32_t a, int32_t b, int32_t c) { return {int16_t(a), int16_t(b), int16_t(c)}; }

AngleTriple AddAngles(AngleTriple p, AngleTriple q) {
    return {int16_t(p.x + q.x), int16_t(p.y + q.y), int16_t(p.z + q.z)};
}

VectorLong AddVector(VectorLong a, VectorLong b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VectorLong SubVector(VectorLong a, VectorLong b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
FloatVector SubFloatVector(FloatVector a, FloatVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
int32_t DotProduct(VectorLong a, VectorLong b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

VectorLong CrossProduct(VectorLong a, VectorLong b) {
    return {(a.y * b.z - a.z * b.y) >> 8, (a.z * b.x - a.x * b.z) >> 8, (a.x * b.y - a.y * b.x) >> 8};
}

FloatVector FloatCrossProduct(FloatVector a, FloatVector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

FloatVector LerpFloatVector(FloatVector a, FloatVector b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

namespace {

// Radians to angle units, truncated: radians · 2048 · (1/π as a double), the
// product exact.
int32_t RadiansToUnits(float radians) {
    double hi, lo;
    // Multiplying by 2048 is exact, hi + lo holds the product exactly, and TruncateSum rounds only
    // once: 1.0 rad gives 651.898… and so 651.
    ExactProduct(double(radians) * 2048, 0.3183098861837907, hi, lo);
    return TruncateSum(hi, lo);
}

// units · scale rounded once to float (scale · 2^-11 or 2^-12 below: π and 2π
// as doubles, then the power of two).
float ScaleToFloat(int32_t units, double scale, double power) {
    double hi, lo;
    // hi + lo is units · scale exactly, and the power of two scales both without error, so only
    // RoundSumToFloat rounds: AngleToRadians(1024) is π/2 as a float.
    ExactProduct(units, scale, hi, lo);
    return RoundSumToFloat(hi * power, lo * power);
}

}  // namespace

float InterpolateAngle(float a, float b, float t) {
    // A and the difference D are in units of π/2048 within one turn, and D ≥ 2048 means going
    // backwards is shorter. With a = 0, b = −1 rad and t = 0.5: B = 3445, D = 3445, T = 128, the
    // step is 651·128 >> 8 = 325, and R = 3771, about 5.78 rad.
    const int32_t A = RadiansToUnits(a) & 4095;
    const int32_t D = ((RadiansToUnits(b) & 4095) - A) & 4095;
    const int32_t T = TruncateToInt32(double(t) * 256);
    int32_t R;
    if (D >= 2048)
        R = (A - ((T * (4096 - D)) >> 8)) & 4095;
    else
        R = (A + ((D * T) >> 8)) & 4095;
    return ScaleToFloat(R, 3.141592653589793, 0.00048828125);
}

float AngleToRadians(int32_t angle) { return ScaleToFloat(angle, 6.283185307179586, 0.000244140625); }
float UnitsToFloat(int32_t units) { return float(double(units) * 0.00390625); }

namespace {

VectorLong ScaleNormal(double nx, double ny, double nz, double length) {
    const double magnitude = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A zero cross product, from a degenerate face, gives the zero vector instead of dividing by
    // zero.
    if (magnitude == 0) return {0, 0, 0};
    // Each component is scaled to length and truncated: (3, 4, 0) with length 256 gives (153, 204,
    // 0).
    return {TruncateToInt32(nx * length / magnitude), TruncateToInt32(ny * length / magnitude),
            TruncateToInt32(nz * length / magnitude)};
}

}  // namespace

VectorLong FaceNormal(VectorLong p0, VectorLong p1, VectorLong p2, double length) {
    const FloatVector e1 = {float(p1.x - p0.x), float(p1.y - p0.y), float(p1.z - p0.z)};
    const FloatVector e2 = {float(p2.x - p0.x), float(p2.y - p0.y), float(p2.z - p0.z)};
    const FloatVector n = FloatCrossProduct(e1, e2);
    return ScaleNormal(n.x, n.y, n.z, length);
}

VectorLong FaceNormalFixed(VectorLong p0, VectorLong p1, VectorLong p2, double length) {
    // Unlike FaceNormal, CrossProduct shifts each component right by 8 in int32 before scaling.
    const VectorLong n = CrossProduct(SubVector(p1, p0), SubVector(p2, p0));
    return ScaleNormal(n.x, n.y, n.z, length);
}
