// Built with -ffp-contract=off: a fused multiply-add would round the exact
// products and sums below differently on machines that have one.
#include "engine/exact.h"

#include <cmath>
#include <cstring>

namespace {

// s + e = a + b exactly, s = a + b rounded.
void TwoSum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bv = s - a;
    e = (a - (s - bv)) + (b - bv);
}

// Splits a into two halves of at most 26 significant bits each.
void Split(double a, double& hi, double& lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

// Rewrites t[0..n) in place, keeping the exact sum, until t[n-1] is that sum
// rounded to double and every lower term is too small to change the one
// above it. Then the rest, t[0] + ... + t[n-2], has the sign of t[n-2]
// (zero only when t[n-2] is), and its magnitude is below the gap between
// t[n-1] and its neighbour on that side.
void Distill(double* t, int n) {
    // A few passes settle any finite input; the bound only stops NaNs.
    for (int pass = 0; pass < 64; pass++) {
        bool changed = false;
        for (int i = 0; i + 1 < n; i++) {
            double s, e;
            TwoSum(t[i], t[i + 1], s, e);
            if (s != t[i + 1] || e != t[i]) changed = true;
            t[i + 1] = s;
            t[i] = e;
        }
        if (!changed) break;
    }
}

// Sine and cosine of hi + lo for |hi + lo| up to a little over π/4, lo below
// half a unit of hi's last place: Taylor series to the 17th and 18th power
// (the first term left out is below 1e-19 of the result), with lo as the
// first-order correction.
void Kernel(double hi, double lo, double& sine, double& cosine) {
    if (hi == 0) {  // lo is 0 too; the sine keeps the sign of zero
        sine = hi;
        cosine = 1;
        return;
    }
    double z, zlo;
    ExactProduct(hi, hi, z, zlo);
    // clang-format off
    const double s = z * (-1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 +
                     z * (-1.0 / 39916800 + z * (1.0 / 6227020800 + z * (-1.0 / 1307674368000 +
                     z * (1.0 / 355687428096000))))))));
    // clang-format on
    sine = hi + (hi * s + lo * (1 - 0.5 * z));
    // clang-format off
    const double c = z * z * (1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 +
                     z * (1.0 / 479001600 + z * (-1.0 / 87178291200 + z * (1.0 / 20922789888000 +
                     z * (-1.0 / 6402373705728000))))))));
    // clang-format on
    // 1 - z/2 with its rounding error and z's kept apart.
    const double half = 0.5 * z;
    const double w = 1 - half;
    cosine = w + ((((1 - w) - half) - 0.5 * zlo) + (c - hi * lo));
}

// Turns (sin r, cos r) into the sine and cosine of r + quadrant · π/2.
void Quadrant(int quadrant, double s, double c, double& sine, double& cosine) {
    switch (quadrant & 3) {
        case 0: sine = s, cosine = c; break;
        case 1: sine = c, cosine = -s; break;
        case 2: sine = -s, cosine = -c; break;
        default: sine = -c, cosine = s; break;
    }
}

// The plain double sum of the terms, and an interval round it that holds the
// exact sum: each of the four additions errs by at most half a unit of its
// result's last place, 2^-53 of the sum of the magnitudes, so the error is
// at most 2^-51 of that sum, and the bound 2^-50 leaves room for rounding the
// interval's ends. False (the caller takes the exact way) when the terms'
// magnitudes are too small for the bound to hold through gradual underflow,
// too large to add, or not finite.
bool SumInterval(double a, double b, double c, double d, double e, double& low, double& high) {
    const double magnitude = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d) + std::fabs(e);
    if (!(magnitude >= 0x1p-900 && magnitude <= 0x1p1000)) return false;
    const double sum = (((a + b) + c) + d) + e;
    const double bound = magnitude * 0x1p-50;
    low = sum - bound;
    high = sum + bound;
    return true;
}

// π/2 in three parts: the first two of 32 significant bits, so that their
// products with a quadrant number below 2^21 are exact.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// π/2048 (one angle unit is π/2048 rad) in two parts, the first of 42
// significant bits, so that its products with units up to 512 are exact.
constexpr double kUnit1 = 0x1.921fb54442800p-10;
constexpr double kUnit2 = 0x1.4611a62633146p-52;

}  // namespace

void ExactProduct(double a, double b, double& hi, double& lo) {
    hi = a * b;
    double ah, al, bh, bl;
    Split(a, ah, al);
    Split(b, bh, bl);
    lo = ((ah * bh - hi) + ah * bl + al * bh) + al * bl;
}

void SinCosFloat(float angle, float& sine, float& cosine) {
    double x = angle;
    if (!std::isfinite(x)) {
        sine = cosine = NAN;
        return;
    }
    // Beyond 2^21 the quadrant number grows too long for the exact products:
    // such arguments are first brought into one turn (fmod is exact), at the
    // cost of the error of 2π as a double times the number of turns.
    if (std::fabs(x) >= 0x1p21) x = std::fmod(x, 0x1.921fb54442d18p+2);
    const double k = std::floor(x * kTwoOverPi + 0.5);
    // x − k·π/2 as hi + lo: x − k·kHalfPi1 is exact (the two are within a
    // factor of two of each other), k·kHalfPi2 is exact, and the last part's
    // product is far below the result's last place.
    double hi = x, lo = 0;
    if (k != 0) {
        TwoSum(x - k * kHalfPi1, -(k * kHalfPi2), hi, lo);
        TwoSum(hi, lo - k * kHalfPi3, hi, lo);
    }
    double s, c, sd, cd;
    Kernel(hi, lo, s, c);
    Quadrant(int(int64_t(k) & 3), s, c, sd, cd);
    sine = float(sd);
    cosine = float(cd);
}

void SinCosTurnUnits(int32_t angle, double& sine, double& cosine) {
    // The angle brought to −512..511 units from the nearest quarter turn.
    const int32_t m = int32_t(uint32_t(angle) & 4095);
    const int32_t quarter = (m + 512) >> 10;
    const int32_t u = m - 1024 * quarter;
    double hi, lo, s, c;
    TwoSum(u * kUnit1, u * kUnit2, hi, lo);
    Kernel(hi, lo, s, c);
    Quadrant(quarter, s, c, sine, cosine);
}

float RoundSumToFloat(double a, double b, double c, double d) {
    // Rounding to float never decreases, so when both ends of an interval
    // that holds the exact sum round to the same float (the same bits: the
    // sign of a zero too), so does the exact sum. Neither end may be zero,
    // whose sign an exact zero sum would not share.
    double low, high;
    if (SumInterval(a, b, c, d, 0, low, high) && low != 0 && high != 0) {
        const float l = float(low), h = float(high);
        uint32_t lowBits, highBits;
        std::memcpy(&lowBits, &l, sizeof l);
        std::memcpy(&highBits, &h, sizeof h);
        if (lowBits == highBits) return l;
    }
    double t[4] = {d, c, b, a};
    Distill(t, 4);
    double top = t[3];
    // Rounded to odd first (a top that lies off the exact sum and ends in an
    // even bit moves to its odd neighbour on the sum's side): then the one
    // rounding to float, 29 bits shorter, is that of the exact sum.
    if (t[2] != 0 && std::isfinite(top)) {
        uint64_t bits;
        std::memcpy(&bits, &top, sizeof bits);
        if ((bits & 1) == 0) {
            if ((t[2] > 0) == (top > 0))
                bits++;
            else
                bits--;
        }
        std::memcpy(&top, &bits, sizeof top);
    }
    return float(top);
}

int32_t TruncateSum(double a, double b, double c, double d, double e) {
    // Truncation never decreases either: both ends of the interval inside the
    // 32-bit range and truncated alike give the exact sum's truncation.
    double low, high;
    if (SumInterval(a, b, c, d, e, low, high) && low > -2147483648.0 && high < 2147483648.0) {
        const double q = std::trunc(low);
        if (q == std::trunc(high)) return int32_t(q);
    }
    double t[5] = {e, d, c, b, a};
    Distill(t, 5);
    const double top = t[4], rest = t[3];
    if (!(std::fabs(top) < 0x1p40)) return INT32_MIN;
    // A top that is not whole has no whole number within the rest's reach;
    // a whole one moves one toward zero when the rest points there.
    double q = std::trunc(top);
    if (q == top && top > 0 && rest < 0) q -= 1;
    if (q == top && top < 0 && rest > 0) q += 1;
    if (q < -2147483648.0 || q > 2147483647.0) return INT32_MIN;
    return int32_t(q);
}
