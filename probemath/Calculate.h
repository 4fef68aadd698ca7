// CCalculate: the numerical side of calibration. A stateless helper that the
// calibration and test dialogs create for one computation: the polynomial fit
// (interpolation or weighted least squares), its linear solver, the straight
// line through two points, polynomial evaluation, coefficient conversions,
// the coefficient number format and a few small helpers.
//
// Point arrays of the fit and of MaxValue/MinValue are indexed from 1 (entry 0
// unused), as the dialogs keep them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Six coefficients c0..c5 of y = c0 + c1·x + ... + c5·x⁵.
using TCoeffs = std::array<double, 6>;        // in fits and dialogs
using TCoeffsSingle = std::array<float, 6>;   // in the probe and in files

class CCalculate {
 public:
  static constexpr int kMaxOrder = 5;

  CCalculate() = default;
  virtual ~CCalculate();

  // Fits c[0..order] to the points (y[i], x[i], w[i]), i = 1..count:
  // order 0: c0 = y[1] - x[1];
  // count = order + 1: the polynomial through the points (weights unused);
  // otherwise weighted least squares (weights enter squared).
  // Returns 1. Returns 0 with c[0..order] set to 0 when the points do not
  // determine the polynomial (fewer distinct x than unknowns, a zero pivot,
  // or a non-finite result), after "#4301"; also 0 (no message, c unchanged)
  // for an order above 5 or no points.
  int FitPolynomial(uint8_t order, uint8_t count, const double* y, const double* x, const double* w,
                    double* c) const;

  // Solves the n x n system a[r][0..n-1] · z = a[r][n] (n ≤ 6) by Gaussian
  // elimination with complete pivoting. Returns false, z unchanged, on a zero
  // pivot (a singular system).
  static bool SolveCompletePivoting(int n, double a[6][7], double* z);

  // slope = (y1 - y2) / (x1 - x2), intercept = y1 - slope · x1, in single
  // precision. Equal x: "#4303" and 0, outputs unchanged.
  int LineThroughPoints(float x1, float y1, float x2, float y2, float& slope, float& intercept) const;

  float EvalPolySingle(float x, const TCoeffsSingle& c) const;
  double EvalPolyDouble(double x, const TCoeffs& c) const;
  // y[i] = EvalPolyDouble(x[i]) for i = 1..n.
  void EvalPolyPoints(int n, const double* x, const TCoeffs& c, double* y) const;
  TCoeffsSingle CoeffsToSingle(const TCoeffs& c) const;
  TCoeffs CoeffsToDouble(const TCoeffsSingle& c) const;
  // x to the power k by repeated multiplication; k = 0 gives 1.
  static double IntPower(double x, int k);

  // The coefficient format of every list (the dialogs use width 12, digits 5,
  // exponent flag 0): fixed form for 1e-3 ≤ |v| < 1e6, else mantissa "e"
  // exponent; trailing zeros removed down to one after the point.
  std::string FormatNumber(double value, int width, int digits, int exponentFlag) const;
  // 10^k as a product of the factors 1e1, 1e2, 1e4, ..., 1e256; 0 below -308.
  static double PowerOfTen(int k);

  // Largest/smallest of v[1..n].
  double MaxValue(int n, const double* v) const;
  double MinValue(int n, const double* v) const;
  // Largest/smallest of v[0..n-1]; n ≤ 0 gives v[0].
  uint8_t MaxByte(int n, const uint8_t* v) const;
  uint8_t MinByte(int n, const uint8_t* v) const;
  int32_t MaxInt(int n, const int32_t* v) const;
  int32_t MinInt(int n, const int32_t* v) const;

  // (a - b) as a signed 32-bit number, to single precision, divided by d,
  // truncated toward zero. A quotient that is not finite gives 0; one beyond
  // the 32-bit range is clamped to it.
  int32_t ScaledDifference(uint32_t a, uint32_t b, double d) const;
  // The low four bits of the number written by the first k (1, 2 or 3) digit
  // characters of text; other k, or a shorter text, give 0.
  uint8_t DecimalNibble(const char* text, int k) const;

  static constexpr const char* kMsgSingularFit =
      "#4301,The points do not determine the polynomial!\nThe calculation can not go on.";
  static constexpr const char* kMsgSameMeasValues =
      "#4303,MeasValue2 and MeasValue1 are same!\nThe calculation can not go on.";
};
