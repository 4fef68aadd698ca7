/*
 * Numeric helpers for calibration: polynomial fits solved by Gaussian elimination with complete
 * pivoting, Horner evaluation of degree-5 polynomials, conversion between single and double
 * coefficient arrays, number formatting and extremes over arrays. FitPolynomial fills a 6×7
 * augmented matrix and passes it to SolveCompletePivoting. A failed fit zeroes the coefficients
 * and shows a warning through ui::MessageBox. Double arrays given to fits, evaluation, MaxValue
 * and MinValue are 1-based, while the byte and int arrays are 0-based.
 */
#include "probemath/Calculate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ui/Host.h"
#include "probemath/TDRScanCurve.h"
#include "files/TextNumbers.h"

CCalculate::~CCalculate() = default;

double CCalculate::IntPower(double x, int k) {
  double r = 1.0;
  for (int i = 0; i < k; ++i) r *= x;
  return r;
}

// Solves n equations held as an augmented matrix in `a`, which is overwritten. Returns false when
// no nonzero pivot is left.
bool CCalculate::SolveCompletePivoting(int n, double a[6][7], double* z) {
  if (n < 1 || n > 6) return false;
  int colSwap[6] = {};
  for (int s = 0; s < n - 1; ++s) {
    // Largest element of the remaining submatrix; the first one found in row
    // order, then column order, wins ties.
    int pr = s, pc = s;
    double best = std::fabs(a[s][s]);
    for (int r = s; r < n; ++r)
      for (int k = s; k < n; ++k)
        if (std::fabs(a[r][k]) > best) {
          best = std::fabs(a[r][k]);
          pr = r;
          pc = k;
        }
    // Zero is the largest remaining magnitude, so the submatrix is all zero and the system is
    // singular.
    if (best == 0.0) return false;
    if (pr != s)
      for (int k = 0; k <= n; ++k) std::swap(a[s][k], a[pr][k]);
    // Columns are exchanged in the rows still to be eliminated only; rows
    // above keep the order of their own step, which back substitution undoes.
    if (pc != s)
      for (int r = s; r < n; ++r) std::swap(a[r][s], a[r][pc]);
    colSwap[s] = pc;
    for (int r = s + 1; r < n; ++r) {
      double f = a[r][s] / a[s][s];
      for (int k = s; k <= n; ++k) a[r][k] -= f * a[s][k];
    }
  }
  // The last pivot is never searched, so it is checked here.
  if (a[n - 1][n - 1] == 0.0) return false;
  double u[6] = {};
  for (int r = n - 1; r >= 0; --r) {
    double sum = a[r][n];
    for (int k = r + 1; k < n; ++k) sum -= a[r][k] * u[k];
    u[r] = sum / a[r][r];
    // Swapping right after computing u[r] puts the unknowns back into the column order that the
    // rows above were eliminated in. For n = 2 with columns 0 and 1 swapped, u[0] and u[1] are
    // exchanged at the end.
    if (r < n - 1) std::swap(u[r], u[colSwap[r]]);
  }
  std::copy(u, u + n, z);
  return true;
}

// Points are x[1..count], y[1..count] with weights w[1..count]; c receives order + 1 coefficients,
// constant first.
int CCalculate::FitPolynomial(uint8_t order, uint8_t count, const double* y, const double* x, const double* w,
                              double* c) const {
  if (order > kMaxOrder || count < 1) return 0;
  c[0] = 0.0;
  if (order == 0) {
    // With order 0 the single coefficient is the offset y[1] − x[1] of the first point.
    c[0] = y[1] - x[1];
    return 1;
  }
  const int n = order + 1;
  // Exactly order + 1 points give a square Vandermonde system solved without weights. More points
  // give weighted least-squares normal equations, where a[r][k] = Σ w²·x^(r+k).
  const bool interpolate = count == n;
  double a[6][7] = {};
  if (interpolate) {
    for (int i = 1; i <= n; ++i) {
      for (int k = 0; k < n; ++k) a[i - 1][k] = IntPower(x[i], k);
      a[i - 1][n] = y[i];
    }
  } else {
    for (int r = 0; r < n; ++r) {
      for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int i = 1; i <= count; ++i) sum += w[i] * w[i] * IntPower(x[i], r + k);
        a[r][k] = sum;
      }
      double sum = 0.0;
      for (int i = 1; i <= count; ++i) sum += w[i] * w[i] * y[i] * IntPower(x[i], r);
      a[r][n] = sum;
    }
  }
  // The points determine the polynomial only with as many distinct x values
  // (among the points that count) as there are unknowns.
  int distinct = 0;
  for (int i = 1; i <= count && distinct < n; ++i) {
    // Points with zero weight add nothing to the least-squares sums, so they do not count as
    // distinct.
    if (!interpolate && w[i] == 0.0) continue;
    bool seen = false;
    for (int j = 1; j < i && !seen; ++j) seen = (interpolate || w[j] != 0.0) && x[j] == x[i];
    if (!seen) ++distinct;
  }
  double z[6] = {};
  // For example x = {1, 1, 2} with order 2 gives only 2 distinct values for 3 unknowns, so the fit
  // fails.
  bool ok = distinct >= n && SolveCompletePivoting(n, a, z);
  for (int k = 0; ok && k < n; ++k) ok = std::isfinite(z[k]);
  if (!ok) {
    // Never hand non-finite coefficients on: they would reach files and probes.
    std::fill(c, c + n, 0.0);
    ui::MessageBox(kMsgSingularFit, ui::Buttons::Ok, ui::Icon::Warning);
    return 0;
  }
  std::copy(z, z + n, c);
  return 1;
}

int CCalculate::LineThroughPoints(float x1, float y1, float x2, float y2, float& slope, float& intercept) const {
  if (x2 - x1 == 0.0f) {
    ui::MessageBox(kMsgSameMeasValues, ui::Buttons::Ok, ui::Icon::Warning);
    return 0;
  }
  // For points (1,2) and (3,6): slope = (2−6)/(1−3) = 2 and intercept = 2 − 2·1 = 0.
  slope = (y1 - y2) / (x1 - x2);
  intercept = y1 - slope * x1;
  return 1;
}

float CCalculate::EvalPolySingle(float x, const TCoeffsSingle& c) const {
  // Horner form of c[0] + c[1]x + … + c[5]x⁵.
  return ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
}

double CCalculate::EvalPolyDouble(double x, const TCoeffs& c) const {
  return ((((c[5] * x + c[4]) * x + c[3]) * x + c[2]) * x + c[1]) * x + c[0];
}

void CCalculate::EvalPolyPoints(int n, const double* x, const TCoeffs& c, double* y) const {
  for (int i = 1; i <= n; ++i) y[i] = EvalPolyDouble(x[i], c);
}

TCoeffsSingle CCalculate::CoeffsToSingle(const TCoeffs& c) const {
  TCoeffsSingle s{};
  for (int i = 0; i < 6; ++i) s[i] = static_cast<float>(c[i]);
  return s;
}

TCoeffs CCalculate::CoeffsToDouble(const TCoeffsSingle& c) const {
  TCoeffs d{};
  for (int i = 0; i < 6; ++i) d[i] = c[i];
  return d;
}

// Multiplies table entries 10^(2^i) chosen by the bits of |k|. For k = 5 (binary 101) it gives
// 1e1·1e4 = 1e5. Magnitudes needing more than nine bits become infinity, or 0 for negatives below
// −308.
double CCalculate::PowerOfTen(int k) {
  static const double factors[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  if (k < -308) return 0.0;
  unsigned bits = static_cast<unsigned>(k < 0 ? -k : k);
  double r = 1.0;
  for (int i = 0; i < 9 && bits; ++i, bits >>= 1)
    if (bits & 1u) r *= factors[i];
  if (bits) r = std::numeric_limits<double>::infinity();
  return k < 0 ? 1.0 / r : r;
}

namespace {

// Trailing zeros go, but one "0" directly after the point stays. Texts
// without a point are whole numbers and keep their zeros.
std::string TrimZeros(std::string text) {
  auto point = text.find('.');
  if (point == std::string::npos) return text;
  // Texts such as "3.0" stay as they are. Only zeros beyond the first decimal are trimmed, so
  // "2.500" becomes "2.5".
  if (text.size() >= 2 && text[text.size() - 2] == '.') return text;
  while (text.size() > point + 2 && text.back() == '0') text.pop_back();
  return text;
}

}  // namespace

std::string CCalculate::FormatNumber(double value, int width, int digits, int exponentFlag) const {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text;
  double av = std::fabs(value);
  if (value == 0.0) {
    text = "0.0";
  } else if (av == 1.0) {
    text = "1.0";
  } else {
    long e = static_cast<long>(std::floor(std::log10(av)));
    std::string expText = std::to_string(e);
    // m is the mantissa in [1, 10); for 1234.5 e = 3 and m = 1.2345.
    double m = av * PowerOfTen(static_cast<int>(-e));
    // Subnormal values: 10^-e itself overflows; scale in two steps.
    if (!std::isfinite(m)) m = av * PowerOfTen(static_cast<int>(-e - 16)) * 1e16;
    if (digits != 0) {
      double scale = PowerOfTen(digits);
      // Rounds the mantissa to `digits` decimals, so digits = 3 turns 1.2345 into 1.235.
      m = std::floor(m * scale + 0.5) / scale;
    }
    int sign = value < 0 ? 1 : 0;
    // Exponent form is used on request or when the decimal exponent is outside −3..5. For example
    // 0.00012 has e = −4.
    if (exponentFlag || e < -3 || e > 5) {
      // The width left for decimals excludes the sign, the exponent digits and two characters for
      // the leading digit and the point.
      int decimals = width - sign - static_cast<int>(expText.size()) - 2;
      text = TrimZeros(files::FormatFixed(m, decimals)) + "e" + expText;
    } else {
      int decimals = width - sign - static_cast<int>(e < 0 ? -e : e) - 1;
      text = TrimZeros(files::FormatFixed(m * PowerOfTen(static_cast<int>(e)), decimals));
    }
  }
  if (value < 0) text.insert(0, "-");
  return text;
}

double CCalculate::MaxValue(int n, const double* v) const {
  double m = v[1];
  for (int i = 2; i <= n; ++i)
    if (v[i] > m) m = v[i];
  return m;
}

double CCalculate::MinValue(int n, const double* v) const {
  double m = v[1];
  for (int i = 2; i <= n; ++i)
    if (v[i] < m) m = v[i];
  return m;
}

uint8_t CCalculate::MaxByte(int n, const uint8_t* v) const {
  uint8_t m = v[0];
  for (int i = 1; i < n; ++i) m = std::max(m, v[i]);
  return m;
}

uint8_t CCalculate::MinByte(int n, const uint8_t* v) const {
  uint8_t m = v[0];
  for (int i = 1; i < n; ++i) m = std::min(m, v[i]);
  return m;
}

int32_t CCalculate::MaxInt(int n, const int32_t* v) const {
  int32_t m = v[0];
  for (int i = 1; i < n; ++i) m = std::max(m, v[i]);
  return m;
}

int32_t CCalculate::MinInt(int n, const int32_t* v) const {
  int32_t m = v[0];
  for (int i = 1; i < n; ++i) m = std::min(m, v[i]);
  return m;
}

int32_t CCalculate::ScaledDifference(uint32_t a, uint32_t b, double d) const {
  return tdr::ScaledDifference(a, b, d);
}

uint8_t CCalculate::DecimalNibble(const char* text, int k) const {
  // Returns 0 for a null text, for k outside 1..3 or for a text shorter than k.
  if (!text || k < 1 || k > 3) return 0;
  unsigned codes[3] = {};
  for (int i = 0; i < k; ++i) {
    if (text[i] == '\0') return 0;
    codes[i] = static_cast<unsigned char>(text[i]);
  }
  // The "0" offsets of the character codes cancel modulo 16.
  unsigned v = k == 1 ? codes[0] : k == 2 ? 10 * codes[0] + codes[1] : 100 * codes[0] + 10 * codes[1] + codes[2];
  // The result is the decimal value of the k characters modulo 16. For "12": 10·49 + 50 = 540, and
  // 540 mod 16 = 12.
  return static_cast<uint8_t>(v % 16);
}
