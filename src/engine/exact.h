// Arithmetic that gives the same bits on every platform.
//
// The engine's sines, cosines and matrix sums decide pixels: a value that
// rounds or truncates to the other side of a whole number moves a point. They
// are computed here from double additions, subtractions, multiplications and
// divisions alone (no maths library, no long double, whose width differs
// between x86 and WebAssembly), exactly where a sum or a product must be exact
// and with one rounding at the end, so that the x86 build and the
// WebAssembly build draw the same pictures.
#pragma once

#include <cstdint>

// Sine and cosine of x radians, rounded to float. Before that one rounding
// they are within about one unit of a double's last place of the true values
// (for |x| below 2e6; beyond that the reduction of the argument loses
// precision), so they are the correctly rounded floats but for inputs closer
// than that to the middle between two floats.
void SinCosFloat(float x, float& sine, float& cosine);

// Sine and cosine of angle/4096 of a turn, within about one unit of a
// double's last place; the quarter turns are exact (0 and ±1).
void SinCosTurnUnits(int32_t angle, double& sine, double& cosine);

// hi + lo = a · b exactly, hi = a · b rounded to double (finite products of
// magnitude below about 1e300).
void ExactProduct(double a, double b, double& hi, double& lo);

// The exact sum of the terms rounded once to float, to nearest, ties to even.
float RoundSumToFloat(double a, double b, double c = 0, double d = 0);

// The exact sum of the terms truncated toward zero as TruncateToInt32 does:
// 0x80000000 (INT32_MIN) for NaN and for sums outside the 32-bit range.
int32_t TruncateSum(double a, double b, double c = 0, double d = 0, double e = 0);
