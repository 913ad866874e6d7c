// Fixed-point and float matrix math, vectors and angle interpolation.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/matrix.h"

namespace {

// A quarter turn in radians as a float; the rotation tests pass it to the matrix stack and expect
// each axis to land on another.
constexpr float kQuarterTurn = 1.5707963267948966f;

// Lets rotations built on the float stack be checked on integer vectors through ApplyFixedMatrix,
// where 256 stands for 1.0.
FixedMatrix CurrentAsFixed() {
    FixedMatrix m;
    FloatToFixedMatrix(MatrixCurrent(), m);
    return m;
}

void ExpectVector(VectorLong v, int32_t x, int32_t y, int32_t z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

// Inverts the angle quantisation: units × π / 2048, so 4096 units make one full turn. It is
// computed in long double and then rounded once to float, so the interpolation cases below can
// compare with EXPECT_EQ.
float UnitsToRadians(int32_t units) { return float((long double)units * 3.141592653589793 * 0.00048828125); }

}  // namespace

TEST(MatrixConversion, FloatToFixedTruncatesTowardZero) {
    const struct {
        float in;
        int32_t out;
    } cases[] = {{-0.999f, -255}, {0.999f, 255}, {1.0f, 256}, {-1.0f, -256}, {-0.001f, 0}, {100.5f, 25728}};
    for (const auto& c : cases) {
        FloatMatrix f = {};
        f.m[0] = c.in;
        f.m[11] = c.in;
        FixedMatrix m;
        FloatToFixedMatrix(f, m);
        EXPECT_EQ(m.m[0], c.out) << c.in;
        EXPECT_EQ(m.m[11], c.out) << c.in;
    }
    // Out of range and NaN give the x87's integer indefinite.
    EXPECT_EQ(TruncateToInt32(1e12L), INT32_MIN);
    EXPECT_EQ(TruncateToInt32(NAN), INT32_MIN);
}

// Each fixed entry is a whole number of 256ths, which these floats hold exactly, so 256 becomes
// 1.0, −1 becomes −1/256, and every entry comes back unchanged.
TEST(MatrixConversion, FixedToFloatAndBackIsExact) {
    FixedMatrix m = {{256, -1, 3, 7, 255, -256, 0, 12, 512, -4949, 100000, -3}};
    FloatMatrix f;
    FixedToFloatMatrix(m, f);
    EXPECT_EQ(f.m[0], 1.0f);
    EXPECT_EQ(f.m[1], -0.00390625f);
    FixedMatrix back;
    FloatToFixedMatrix(f, back);
    for (int i = 0; i < 12; i++) EXPECT_EQ(back.m[i], m.m[i]) << i;
}

// With diagonal 1 and translation (10, 20, 30): x = (−1 >> 8) + 10 = 9, y = (255 >> 8) + 20 = 20,
// z = (256 >> 8) + 30 = 31. RotateFixed leaves the translation out and gives (−1, 0, 1).
TEST(FixedMatrix, ProductsShiftArithmeticallyBeforeTheTranslation) {
    // A rotation entry of 1/256 maps −1 to −1 (floor) and 255 to 0.
    FixedMatrix m = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30}};
    ExpectVector(ApplyFixedMatrix(m, {-1, 255, 256}), 9, 20, 31);
    ExpectVector(RotateFixed(m, {-1, 255, 256}), -1, 0, 1);
}

// Each case starts from identity, turns a quarter turn about one axis and checks where one unit
// axis (256) goes.
TEST(MatrixStack, RotationsTurnTheAxesCounterClockwise) {
    const struct {
        void (*rotate)(float);
        VectorLong in, out;
    } cases[] = {
        {MatrixRotateX, {0, 256, 0}, {0, 0, 256}}, {MatrixRotateX, {0, 0, 256}, {0, -256, 0}},
        {MatrixRotateY, {0, 0, 256}, {256, 0, 0}}, {MatrixRotateY, {256, 0, 0}, {0, 0, -256}},
        {MatrixRotateZ, {256, 0, 0}, {0, 256, 0}}, {MatrixRotateZ, {0, 256, 0}, {-256, 0, 0}},
    };
    for (const auto& c : cases) {
        MatrixIdentity();
        c.rotate(kQuarterTurn);
        const VectorLong v = ApplyFixedMatrix(CurrentAsFixed(), c.in);
        // cos of a quarter turn in float is a hair off zero: truncation gives 0 or ±1.
        EXPECT_NEAR(v.x, c.out.x, 1);
        EXPECT_NEAR(v.y, c.out.y, 1);
        EXPECT_NEAR(v.z, c.out.z, 1);
    }
}

TEST(MatrixStack, EachOperationIsAppliedAfterWhatCurrentAlreadyDoes) {
    // X first, then Z: y → z → z. The other way: y → −x → −x.
    MatrixIdentity();
    MatrixRotateX(kQuarterTurn);
    MatrixRotateZ(kQuarterTurn);
    VectorLong v = ApplyFixedMatrix(CurrentAsFixed(), {0, 256, 0});
    EXPECT_NEAR(v.z, 256, 1);
    MatrixIdentity();
    MatrixRotateZ(kQuarterTurn);
    MatrixRotateX(kQuarterTurn);
    v = ApplyFixedMatrix(CurrentAsFixed(), {0, 256, 0});
    EXPECT_NEAR(v.x, -256, 1);

    // MatrixMultiply puts its argument after current: a translation is turned.
    FloatMatrix turn;
    // turn holds only the quarter turn about z. Translating by (1, 0, 0) and then multiplying by
    // turn must leave the translation at (0, 1, 0), which is entries 9 and 10.
    MatrixIdentity();
    MatrixRotateZ(kQuarterTurn);
    MatrixStore(turn);
    MatrixIdentity();
    MatrixTranslate(1.0f, 0.0f, 0.0f);
    MatrixMultiply(turn);
    const FloatMatrix& r = MatrixCurrent();
    EXPECT_NEAR(r.m[9], 0.0f, 1e-6f);
    EXPECT_NEAR(r.m[10], 1.0f, 1e-6f);

    // FloatMatrixProduct and the fixed-point product agree.
    FloatMatrix a, product;
    MatrixIdentity();
    MatrixRotateY(0.3f);
    MatrixTranslate(2.0f, -1.0f, 4.0f);
    MatrixStore(a);
    FloatMatrixProduct(turn, a, product);
    FixedMatrix fa, fturn, fixedProduct, converted;
    FloatToFixedMatrix(a, fa);
    FloatToFixedMatrix(turn, fturn);
    FixedMatrixProduct(fturn, fa, fixedProduct);
    FloatToFixedMatrix(product, converted);
    // The fixed product works on operands that have already been truncated to 256ths, so it may
    // differ from the converted float product by a couple of units; hence the tolerance of 2.
    for (int i = 0; i < 12; i++) EXPECT_NEAR(fixedProduct.m[i], converted.m[i], 2) << i;
}

TEST(MatrixStack, InvertingARigidMatrixGivesTheReverseMotion) {
    const float a = 0.7f;
    MatrixIdentity();
    MatrixRotateY(a);
    MatrixTranslate(3.0f, -2.0f, 5.0f);
    FloatMatrix forward, inverse, product;
    MatrixStore(forward);
    MatrixInvert();
    MatrixStore(inverse);

    MatrixIdentity();
    MatrixRotateY(-a);
    FloatMatrix reverse;
    MatrixStore(reverse);
    // Only the 3×3 rotation part is compared here. For a pure rotation about y, the inverse is the
    // rotation by the opposite angle.
    for (int i = 0; i < 9; i++) EXPECT_NEAR(inverse.m[i], reverse.m[i], 1e-6f) << i;
    // The translation is the reverse rotation applied to the negated translation.
    const float t[3] = {-3.0f, 2.0f, -5.0f};
    for (int i = 0; i < 3; i++) {
        const float expected = reverse.m[i] * t[0] + reverse.m[3 + i] * t[1] + reverse.m[6 + i] * t[2];
        EXPECT_NEAR(inverse.m[9 + i], expected, 1e-5f) << i;
    }
    // inverse × forward must give back the identity to float precision, translation entries
    // included.
    FloatMatrixProduct(inverse, forward, product);
    FloatMatrix identity;
    FloatMatrixIdentity(identity);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(product.m[i], identity.m[i], 1e-5f) << i;
}

// MatrixLoad must make the stored matrix current whichever internal buffer held it, and
// MatrixIdentity must discard everything built before.
TEST(MatrixStack, IdentityAndLoadResetTheStack) {
    FloatMatrix m;
    MatrixIdentity();
    MatrixTranslate(1.0f, 2.0f, 3.0f);
    MatrixRotateX(0.5f);  // the product now lives in the other buffer
    MatrixStore(m);
    MatrixLoad(m);
    FloatMatrix again;
    MatrixStore(again);
    for (int i = 0; i < 12; i++) EXPECT_EQ(again.m[i], m.m[i]);
    MatrixIdentity();
    MatrixStore(again);
    FloatMatrix identity;
    FloatMatrixIdentity(identity);
    for (int i = 0; i < 12; i++) EXPECT_EQ(again.m[i], identity.m[i]);
}

// 0.1 rad quantises to 65 units and 6.2 to 4041; they are 3976 units apart, more than half of
// 4096. The short way therefore runs 120 units backwards through 0, and halfway lands on 5. For
// 1.0 and 2.0 (651 and 1303 units) the midpoint is 977.
TEST(InterpolateAngle, TakesTheShortWayOnA4096StepCircle) {
    const struct {
        float a, b, t;
        int32_t units;
    } cases[] = {
        {0.1f, 6.2f, 0.5f, 5},                            // backwards through 0
        {0.1f, 6.2f, 1.0f, 4041},                         // b, quantised
        {0.1f, 6.2f, 0.0f, 65},                           // a, quantised
        {1.0f, 2.0f, 0.5f, 977},  {6.2f, 0.1f, 0.5f, 5},  // forwards through 0: (4041 + 60) & 4095
        {-0.1f, 0.1f, 0.5f, 0},                           // −65 wraps to 4031, the way to 65 is forwards
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InterpolateAngle(c.a, c.b, c.t), UnitsToRadians(c.units)) << c.a << " " << c.b << " " << c.t;
    }
    // 5 units is 5π / 2048 ≈ 0.0077 rad, not the ≈ 3.15 rad a plain linear blend would give.
    EXPECT_NEAR(InterpolateAngle(0.1f, 6.2f, 0.5f), 0.0077f, 0.0001f);
    EXPECT_NEAR(InterpolateAngle(0.1f, 6.2f, 1.0f), 6.1988f, 0.0001f);
}

// CrossProduct shifts its result right by 8, so 256 × 256 gives 256.
TEST(Vectors, IntegerAndFloatOperations) {
    ExpectVector(CrossProduct({256, 0, 0}, {0, 256, 0}), 0, 0, 256);
    ExpectVector(CrossProduct({1, 0, 0}, {0, -1, 0}), 0, 0, -1);  // −1 >> 8 stays −1
    EXPECT_EQ(DotProduct({1, 2, 3}, {4, -5, 6}), 12);
    ExpectVector(AddVector({1, 2, 3}, {4, 5, 6}), 5, 7, 9);
    ExpectVector(SubVector({1, 2, 3}, {4, 5, 6}), -3, -3, -3);
    // PackAngles keeps the low 16 bits of each value as a signed number: 0x12345 gives 0x2345 and
    // 0x8000 gives −32768.
    const AngleTriple p = PackAngles(0x12345, -1, 0x8000);
    EXPECT_EQ(p.x, 0x2345);
    EXPECT_EQ(p.y, -1);
    EXPECT_EQ(p.z, -32768);
    // AddAngles wraps at 16 bits, so 32767 + 1 gives −32768. It does not wrap at 4096, so 4095 + 1
    // gives 4096.
    const AngleTriple s = AddAngles(PackAngles(32767, 4095, -5), PackAngles(1, 1, 5));
    EXPECT_EQ(s.x, -32768);
    EXPECT_EQ(s.y, 4096);
    EXPECT_EQ(s.z, 0);
    const FloatVector c = FloatCrossProduct({0, 2, 0}, {0, 0, 3});
    EXPECT_EQ(c.x, 6.0f);
    const FloatVector l = LerpFloatVector({0, 10, -4}, {10, 20, 4}, 0.25f);
    EXPECT_EQ(l.x, 2.5f);
    EXPECT_EQ(l.y, 12.5f);
    EXPECT_EQ(l.z, -2.0f);
}

TEST(Vectors, FaceNormalsHaveTheRequestedLength) {
    // The normal is scaled to the requested length. Swapping the winding of the second triangle
    // flips it to −z.
    ExpectVector(FaceNormal({0, 0, 0}, {100, 0, 0}, {0, 100, 0}, 256.0), 0, 0, 256);
    ExpectVector(FaceNormal({0, 0, 0}, {0, 100, 0}, {100, 0, 0}, 65536.0), 0, 0, -65536);
    // 256 / √2 = 181.02: truncated.
    ExpectVector(FaceNormal({0, 0, 0}, {0, 0, 50}, {50, -50, 0}, 256.0), 181, 181, 0);
    ExpectVector(FaceNormalFixed({0, 0, 0}, {0, 0, 512}, {512, -512, 0}, 256.0), 181, 181, 0);
    // A face without area has no direction.
    ExpectVector(FaceNormal({1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 256.0), 0, 0, 0);
}
