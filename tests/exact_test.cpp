// The engine's platform-independent arithmetic: sines and cosines, exact
// products, and exact sums rounded or truncated once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "engine/exact.h"
#include "engine/matrix.h"

namespace {

// The gap from |v| to the next double up.
double Ulp(double v) { return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v); }

}  // namespace

// Expected values: the true sine and cosine of the float angle, correctly
// rounded to float (computed to 200 bits). The angles are those the objects
// and the camera turn by: units of 1/4096 turn, made radians by
// AngleToRadians, including whole turns (whose float angle lies a little off
// the turn), recorded angles of several turns, and the three unit angles
// whose sines or cosines lie closest to the middle between two floats
// (22512: 4e-7 of a float step from it), where too loose a sine rounds wrong.
TEST(ExactTrig, FloatSineAndCosineAreTheCorrectlyRoundedValues) {
    const struct {
        int32_t units;
        float radians, sine, cosine;
    } cases[] = {
        {0, 0.0f, 0.0f, 1.0f},
        {1, 0x1.921fb6p-10f, 0x1.921facp-10f, 0x1.ffffd8p-1f},
        {-1, -0x1.921fb6p-10f, -0x1.921facp-10f, 0x1.ffffd8p-1f},
        {512, 0x1.921fb6p-1f, 0x1.6a09e6p-1f, 0x1.6a09e6p-1f},
        {1024, 0x1.921fb6p+0f, 1.0f, -0x1.777a5cp-25f},
        {2048, 0x1.921fb6p+1f, -0x1.777a5cp-24f, -1.0f},
        {3072, 0x1.2d97c8p+2f, -1.0f, 0x1.99bc5cp-27f},
        {4096, 0x1.921fb6p+2f, 0x1.777a5cp-23f, 1.0f},
        {-4096, -0x1.921fb6p+2f, -0x1.777a5cp-23f, 1.0f},
        {8192, 0x1.921fb6p+3f, 0x1.777a5cp-22f, 1.0f},
        {9599, 0x1.d73098p+3f, 0x1.aa25f0p-1f, -0x1.1bcc78p-1f},
        {-13349, -0x1.47a23ep+4f, -0x1.ff2cf0p-1f, -0x1.d0b58cp-5f},
        {32767, 0x1.921c92p+5f, -0x1.91a218p-10f, 0x1.ffffd8p-1f},
        {-32768, -0x1.921fb6p+5f, -0x1.777a5cp-20f, 1.0f},
        {22512, 0x1.144388p+5f, 0x1.921aa2p-6f, -0x1.ffd886p-1f},
        {16382, 0x1.921324p+4f, -0x1.92285ep-9f, 0x1.ffff62p-1f},
        {23237, 0x1.1d2930p+5f, -0x1.c561a6p-1f, -0x1.dbc51cp-2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        const float x = AngleToRadians(c.units);
        EXPECT_EQ(x, c.radians);
        float s, co;
        SinCosFloat(x, s, co);
        EXPECT_EQ(s, c.sine);
        EXPECT_EQ(co, c.cosine);
    }
    // Arguments far from the engine's angles: up to a million radians, and
    // one so small that its sine is itself.
    const struct {
        float x, sine, cosine;
    } radians[] = {
        {0x1.e848p+19f, -0x1.6664b2p-2f, 0x1.df9dfap-1f},
        {0x1.6e36p+20f, 0x1.05a1a0p-1f, -0x1.b81b10p-1f},
        {0x1.79ca10p-67f, 0x1.79ca10p-67f, 1.0f},
    };
    for (const auto& c : radians) {
        SCOPED_TRACE(c.x);
        float s, co;
        SinCosFloat(c.x, s, co);
        EXPECT_EQ(s, c.sine);
        EXPECT_EQ(co, c.cosine);
    }
    float s, co;
    SinCosFloat(-0.0f, s, co);
    EXPECT_TRUE(s == 0 && std::signbit(s)) << "the sine of −0 is −0";
    EXPECT_EQ(co, 1.0f);
    SinCosFloat(std::numeric_limits<float>::quiet_NaN(), s, co);
    EXPECT_TRUE(std::isnan(s) && std::isnan(co));
}

// Whole angle units: quarter turns exact on any number of turns, both ways;
// elsewhere within one double step of the true value (computed to 200 bits).
TEST(ExactTrig, TurnUnitsAreExactAtQuarterTurns) {
    for (int32_t turns : {0, 1, -1, 5, -7, 524287, -524288}) {
        const struct {
            int32_t units;
            double sine, cosine;
        } quarters[] = {{0, 0, 1}, {1024, 1, 0}, {2048, 0, -1}, {3072, -1, 0}};
        for (const auto& q : quarters) {
            SCOPED_TRACE(q.units + 4096 * turns);
            double s, c;
            SinCosTurnUnits(q.units + 4096 * turns, s, c);
            EXPECT_EQ(s, q.sine);
            EXPECT_EQ(c, q.cosine);
        }
    }
    const struct {
        int32_t units;
        double sine, cosine;
    } cases[] = {
        {1, 0x1.921faaee6472ep-10, 0x1.ffffd88586ee6p-1},    {-1, -0x1.921faaee6472ep-10, 0x1.ffffd88586ee6p-1},
        {341, 0x1.ff8be6537615fp-2, 0x1.bb892d5d5dad5p-1},   {512, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1},
        {683, 0x1.bb892d5d5dad5p-1, 0x1.ff8be6537615fp-2},   {1023, 0x1.ffffd88586ee6p-1, 0x1.921faaee6472ep-10},
        {20487, 0x1.5fda037ac05e1p-7, 0x1.fff871937ce2fp-1}, {-13349, -0x1.ff2cf08da7321p-1, -0x1.d0b4c436f91d0p-5},
        {9599, 0x1.aa25f5f5aee60p-1, -0x1.1bcc706804468p-1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        double s, co;
        SinCosTurnUnits(c.units, s, co);
        EXPECT_LE(std::fabs(s - c.sine), Ulp(c.sine));
        EXPECT_LE(std::fabs(co - c.cosine), Ulp(c.cosine));
    }
}

TEST(ExactArithmetic, ProductsKeepTheirLowBits) {
    double hi, lo;
    ExactProduct(1 + 0x1p-30, 1 + 0x1p-30, hi, lo);
    EXPECT_EQ(hi, 1 + 0x1p-29);
    EXPECT_EQ(lo, 0x1p-60);
    ExactProduct(0x1.921fb54442d18p+1, -3000, hi, lo);  // π as a double, times whole units
    EXPECT_EQ(hi, 0x1.921fb54442d18p+1 * -3000);
    EXPECT_EQ(lo, -0x1.4p-43);
}

// Sums that a rounding before the last one gets wrong: a double sum of
// 1 + 2^-24 + 2^-60 is 1 + 2^-24, exactly between two floats, and rounds to
// 1; the exact sum lies above that middle.
TEST(ExactArithmetic, SumsAreRoundedToFloatOnce) {
    const struct {
        double a, b, c, d;
        float sum;
    } cases[] = {
        {1, 0x1p-24, 0x1p-60, 0, 1 + 0x1p-23f},
        {1, 0x1p-24, -0x1p-60, 0, 1.0f},
        {1, 0x1p-24, 0, 0, 1.0f},                    // a true tie: to even
        {1 + 0x1p-23, 0x1p-24, 0, 0, 1 + 0x1p-22f},  // the other tie
        {-1, -0x1p-24, -0x1p-60, 0, -1 - 0x1p-23f},
        {0x1p60, 1, -0x1p60, 0x1p-70, 1.0f},  // cancellation leaves the small terms
        {0x1p60, 0x1p-24, 1, -0x1p60, 1.0f},
        {0x1p60, 0x1p-24, 1 + 0x1p-52, -0x1p60, 1 + 0x1p-23f},
        {0.5, -0.25, 0x1p-26, 0x1p-78, 0x1p-2f + 0x1p-25f},  // above the tie by 2^-78
        {0, 0, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b << " + " << c.c << " + " << c.d);
        EXPECT_EQ(RoundSumToFloat(c.a, c.b, c.c, c.d), c.sum);
    }
}

TEST(ExactArithmetic, SumsAreTruncatedTowardZeroOnce) {
    const struct {
        double a, b, c, d;
        int32_t truncated;
    } cases[] = {
        {5, -0x1p-60, 0, 0, 4},  // a whole number and a hair below it
        {5, 0x1p-60, 0, 0, 5},
        {-5, 0x1p-60, 0, 0, -4},
        {-5, -0x1p-60, 0, 0, -5},
        {0x1p-60, 0, 0, 0, 0},
        {-0x1p-60, 0, 0, 0, 0},
        {1802, -1802, 0x1p-100, -1, 0},
        {2147483647, 0.75, 0, 0, 2147483647},
        {2147483648.0, -0x1p-40, 0, 0, 2147483647},  // just inside the range
        {2147483648.0, 0, 0, 0, INT32_MIN},          // outside: as the x87 converts
        {-2147483649.0, 0x1p-40, 0, 0, -2147483648},
        {-2147483649.0, 0, 0, 0, INT32_MIN},
        {1e300, 0, 0, 0, INT32_MIN},
        {NAN, 0, 0, 0, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b << " + " << c.c << " + " << c.d);
        EXPECT_EQ(TruncateSum(c.a, c.b, c.c, c.d), c.truncated);
    }
}

namespace {

// Sums of terms k 2^e (k below 2^30, e from -64 on) computed exactly in
// 128-bit whole numbers of 2^-64.
using Wide = __int128;

Wide InUnits(double term) { return Wide(std::ldexp(term, 64)); }

// The exact sum rounded to float, to nearest, ties to even.
float WideToFloat(Wide sum) {
    const bool negative = sum < 0;
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(sum) : sum;
    int top = 127;
    while (top >= 0 && !((m >> top) & 1)) top--;
    if (top < 0) return 0.0f;
    int shift = top - 23;
    if (shift > 0) {
        const unsigned __int128 rest = m & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        m >>= shift;
        if (rest > half || (rest == half && (m & 1))) m++;
    } else {
        shift = 0;
    }
    const float value = std::ldexp(float(uint32_t(m)), shift - 64);
    return negative ? -value : value;
}

int32_t WideTruncated(Wide sum) { return int32_t(sum / (Wide(1) << 64)); }

}  // namespace

// Sums whose plain double sum lies on the wrong side of a whole number or of
// the middle between two floats, among ordinary ones: the results are those
// of the exact sum (quick where the double sum decides, exact where not).
TEST(ExactArithmetic, SumsNearTheEdgesAreThoseOfTheExactSum) {
    std::mt19937_64 random(17);
    auto term = [&random](int lowest, int highest) {
        const int e = lowest + int(random() % uint64_t(highest - lowest + 1));
        const int64_t k = int64_t(random() % (1u << 30)) - (1 << 29);
        return std::ldexp(double(k), e);
    };
    for (int round = 0; round < 20000; round++) {
        SCOPED_TRACE(round);
        double t[4];
        switch (round % 4) {
            case 0:  // anything
                for (double& v : t) v = term(-64, -2);
                break;
            case 1: {  // a whole number, a large term and its negation, a hair
                t[0] = double(int64_t(random() % 4000000) - 2000000);
                t[1] = term(-20, 8);
                t[2] = -t[1];
                t[3] = std::ldexp(double(int(random() % 3) - 1), -60);
                break;
            }
            case 2: {  // a float, half its step, a hair: at or about the middle
                const double f =
                    std::ldexp(double(int64_t(random() % (1u << 24)) + (1 << 23)), -24 + int(random() % 20));
                const double step = std::ldexp(1.0, std::ilogb(f) - 23);
                t[0] = random() % 2 ? f : -f;
                t[1] = std::copysign(step / 2, t[0]);
                t[2] = std::ldexp(double(int(random() % 3) - 1), -62);
                t[3] = 0;
                break;
            }
            default: {  // the same, hidden by a cancelling pair
                const double f = double(int64_t(random() % (1u << 24)) + (1 << 23));
                t[0] = f + 0x1p30;
                t[1] = 0.5;
                t[2] = -0x1p30;
                t[3] = std::ldexp(double(int(random() % 3) - 1), -40);
                break;
            }
        }
        const Wide sum = InUnits(t[0]) + InUnits(t[1]) + InUnits(t[2]) + InUnits(t[3]);
        EXPECT_EQ(RoundSumToFloat(t[0], t[1], t[2], t[3]), WideToFloat(sum))
            << t[0] << " + " << t[1] << " + " << t[2] << " + " << t[3];
        EXPECT_EQ(TruncateSum(t[0], t[1], t[2], t[3]), WideTruncated(sum))
            << t[0] << " + " << t[1] << " + " << t[2] << " + " << t[3];
    }
}
