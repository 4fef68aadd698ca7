/*
 * Checks CCalculate against independent computations and hand-worked numbers. The fit is compared
 * with a long-double Householder QR solution, interpolation and weighting with exact lines and
 * copied points, and refusals with the expected message and zeroed coefficients. The small helpers
 * are checked against short tables. Point arrays keep the unused entry 0 as the fit expects, and
 * tests that can show a message hold a ScriptedHost and check its recorded texts.
 */
#include "probemath/Calculate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ui/testing/ScriptedHost.h"

namespace {

using Points = std::vector<double>;  // entry 0 unused

// Weighted least squares by Householder QR in long double on the weighted
// design matrix (rows w·[1, x, ..., x^m], right side w·y): an independent
// route to the solution of the fit's normal equations.
std::vector<long double> QrLeastSquares(int order, const Points& y, const Points& x, const Points& w) {
  // Entry 0 of the point lists is unused, so there is one row fewer than entries.
  const int rows = static_cast<int>(y.size()) - 1, cols = order + 1;
  std::vector<std::vector<long double>> a(rows, std::vector<long double>(cols + 1));
  for (int i = 0; i < rows; ++i) {
    long double p = 1;
    // Scaling a row by w makes its squared residual count w², matching the fit's squared weights.
    for (int k = 0; k < cols; ++k, p *= x[i + 1]) a[i][k] = w[i + 1] * p;
    a[i][cols] = w[i + 1] * y[i + 1];
  }
  for (int k = 0; k < cols; ++k) {
    long double norm = 0;
    for (int i = k; i < rows; ++i) norm += a[i][k] * a[i][k];
    norm = std::sqrt(norm);
    // alpha takes the sign opposite to a[k][k], so v[k] = a[k][k] - alpha adds magnitudes instead
    // of cancelling them.
    long double alpha = a[k][k] > 0 ? -norm : norm;
    std::vector<long double> v(rows, 0);
    for (int i = k; i < rows; ++i) v[i] = a[i][k];
    v[k] -= alpha;
    long double vv = 0;
    for (int i = k; i < rows; ++i) vv += v[i] * v[i];
    if (vv == 0) continue;
    for (int j = k; j <= cols; ++j) {
      long double dot = 0;
      for (int i = k; i < rows; ++i) dot += v[i] * a[i][j];
      // Applies the reflection I - 2vvᵀ/(vᵀv) to columns k to cols, the right side included, so it
      // is transformed with the matrix.
      for (int i = k; i < rows; ++i) a[i][j] -= 2 * dot / vv * v[i];
    }
  }
  std::vector<long double> c(cols);
  for (int k = cols - 1; k >= 0; --k) {
    long double s = a[k][cols];
    for (int j = k + 1; j < cols; ++j) s -= a[k][j] * c[j];
    c[k] = s / a[k][k];
  }
  return c;
}

TEST(FitPolynomial, AgreesWithAnIndependentLeastSquaresSolution) {
  ui::testing::ScriptedHost host;
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> ux(-1.5, 1.5), uw(0.2, 1.0), noise(-0.05, 0.05), coef(-3, 3);
  CCalculate calc;
  for (int order = 1; order <= 5; ++order) {
    for (int trial = 0; trial < 4; ++trial) {
      // 12, 19, 26 and 33 points, all more than the six unknowns, so each case takes the
      // least-squares path.
      const int n = 12 + 7 * trial;
      Points x(n + 1), y(n + 1), w(n + 1);
      TCoeffs truth{};
      for (int k = 0; k <= order; ++k) truth[k] = coef(rng);
      for (int i = 1; i <= n; ++i) {
        x[i] = ux(rng);
        w[i] = uw(rng);
        y[i] = calc.EvalPolyDouble(x[i], truth) + noise(rng);
      }
      // The sentinel 9 lets the test see that entries above the order are left alone.
      double c[6] = {9, 9, 9, 9, 9, 9};
      ASSERT_EQ(calc.FitPolynomial(order, n, y.data(), x.data(), w.data(), c), 1);
      auto ref = QrLeastSquares(order, y, x, w);
      long double scale = 0;
      // The tolerance scales with the largest reference coefficient, so every case is held to the
      // same relative accuracy.
      for (auto v : ref) scale = std::max(scale, std::fabs(v));
      for (int k = 0; k <= order; ++k)
        EXPECT_NEAR(c[k], static_cast<double>(ref[k]), 1e-9 * static_cast<double>(scale))
            << "order " << order << " trial " << trial << " c" << k;
      for (int k = order + 1; k < 6; ++k) EXPECT_EQ(c[k], 9) << "coefficients above the order stay";
    }
  }
  EXPECT_TRUE(host.boxes.empty());
}

TEST(FitPolynomial, InterpolationPassesThroughThePointsAndIgnoresWeights) {
  CCalculate calc;
  // Order 1 through exactly two points, weights that would matter in a fit.
  Points x{0, 2, 6}, y{0, 5, 13}, w{0, 0.0, 0.3};
  double c[6] = {};
  // x 2 and 6 with y 5 and 13 give slope 8 / 4 = 2 and c0 = 5 - 2 · 2 = 1. The weight 0 on the
  // first point would have removed it from a fit.
  ASSERT_EQ(calc.FitPolynomial(1, 2, y.data(), x.data(), w.data(), c), 1);
  EXPECT_DOUBLE_EQ(c[1], 2.0);
  EXPECT_DOUBLE_EQ(c[0], 1.0);

  // Order 3 through four points: the cubic itself.
  TCoeffs cubic{1.5, -2, 0.5, 0.25, 0, 0};
  Points x4{0, -1, 0.5, 2, 3}, y4(5), w4{0, 0, 0, 0, 0};
  for (int i = 1; i <= 4; ++i) y4[i] = calc.EvalPolyDouble(x4[i], cubic);
  double c4[6] = {};
  ASSERT_EQ(calc.FitPolynomial(3, 4, y4.data(), x4.data(), w4.data(), c4), 1);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(c4[k], cubic[k], 1e-12) << k;
}

TEST(FitPolynomial, WeightsEnterSquared) {
  CCalculate calc;
  // A weight of 0: the point has no influence.
  Points x{0, 1, 3, 10}, y{0, 4, 8, -50}, w{0, 1, 1, 0};
  double c[6] = {};
  ASSERT_EQ(calc.FitPolynomial(1, 3, y.data(), x.data(), w.data(), c), 1);
  EXPECT_NEAR(c[1], 2.0, 1e-12);
  EXPECT_NEAR(c[0], 2.0, 1e-12);

  // Weights 1, 1, 0.5 count as 4, 4, 1 copies of the points (after scaling
  // all weights by 2), not 2, 2, 1.
  Points xs{0, 0, 1, 2}, ys{0, 1, 2, 7}, ws{0, 1, 1, 0.5};
  double weighted[6] = {};
  ASSERT_EQ(calc.FitPolynomial(1, 3, ys.data(), xs.data(), ws.data(), weighted), 1);
  Points xr{0}, yr{0}, wr{0};
  // After the unused entry 0: four copies of (0, 1), four of (1, 2) and one of (2, 7), each with
  // weight 1.
  for (int k = 0; k < 4; ++k) xr.push_back(0), yr.push_back(1), wr.push_back(1);
  for (int k = 0; k < 4; ++k) xr.push_back(1), yr.push_back(2), wr.push_back(1);
  xr.push_back(2), yr.push_back(7), wr.push_back(1);
  double copied[6] = {};
  ASSERT_EQ(calc.FitPolynomial(1, 9, yr.data(), xr.data(), wr.data(), copied), 1);
  EXPECT_NEAR(weighted[0], copied[0], 1e-12);
  EXPECT_NEAR(weighted[1], copied[1], 1e-12);
  // And it differs from weights taken linearly (2, 2, 1 copies).
  Points xl{0, 0, 0, 1, 1, 2}, yl{0, 1, 1, 2, 2, 7}, wl{0, 1, 1, 1, 1, 1};
  double linear[6] = {};
  ASSERT_EQ(calc.FitPolynomial(1, 5, yl.data(), xl.data(), wl.data(), linear), 1);
  EXPECT_GT(std::fabs(linear[1] - weighted[1]), 1e-3);
}

TEST(FitPolynomial, OrderZeroIsTheOffsetOfTheFirstPoint) {
  CCalculate calc;
  Points x{0, 1000, 5, 7}, y{0, 1012.5, 99, -3}, w{0, 0.1, 1, 1};
  double c[6] = {7, 7, 7, 7, 7, 7};
  ASSERT_EQ(calc.FitPolynomial(0, 3, y.data(), x.data(), w.data(), c), 1);
  // c0 = 1012.5 - 1000 = 12.5; the other points and the weight 0.1 play no part, and c[1] keeps
  // its 7.
  EXPECT_EQ(c[0], 12.5);
  EXPECT_EQ(c[1], 7);
}

TEST(FitPolynomial, UndeterminedFitsReportFailureAndNeverNonFiniteValues) {
  ui::testing::ScriptedHost host;
  CCalculate calc;
  // In the last case (7e70)^5 is about 1.7e354, beyond the double range.
  struct Case {
    const char* what;
    int order;
    Points x, y, w;
  } cases[] = {
      {"interpolation through equal x", 1, {0, 2, 2}, {0, 1, 3}, {0, 1, 1}},
      {"fewer distinct x than unknowns", 2, {0, 1, 1, 2, 2}, {0, 1, 1, 2, 2}, {0, 1, 1, 1, 1}},
      {"only one point has weight", 1, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 0, 0}},
      {"fewer points than unknowns", 3, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 1, 1}},
      {"all weights zero", 1, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 0, 0, 0}},
      {"non-finite input", 1, {0, 1, 2, 3}, {0, 1, NAN, 3}, {0, 1, 1, 1}},
      {"huge values overflow", 5, {0, 1e70, 2e70, 3e70, 4e70, 5e70, 6e70, 7e70}, {0, 1, 2, 3, 4, 5, 6, 7},
       {0, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.Clear();
    // The sentinel 5 shows what is reset: zeros up to the order, and nothing infinite or NaN
    // anywhere.
    double out[6] = {5, 5, 5, 5, 5, 5};
    int n = static_cast<int>(c.x.size()) - 1;
    EXPECT_EQ(calc.FitPolynomial(c.order, n, c.y.data(), c.x.data(), c.w.data(), out), 0);
    for (double v : out) EXPECT_TRUE(std::isfinite(v));
    for (int k = 0; k <= c.order; ++k) EXPECT_EQ(out[k], 0.0);
    EXPECT_EQ(host.Texts(), std::vector<std::string>{CCalculate::kMsgSingularFit});
  }
  // Orders above 5 are refused without touching anything.
  Points x(8, 1), y(8, 1), w(8, 1);
  // Seven entries keep a write to c[6] in bounds; out[0] must keep its 3 and no message may
  // appear.
  double out[7] = {3, 3, 3, 3, 3, 3, 3};
  host.Clear();
  EXPECT_EQ(calc.FitPolynomial(6, 7, y.data(), x.data(), w.data(), out), 0);
  EXPECT_EQ(out[0], 3);
  EXPECT_TRUE(host.boxes.empty());
}

TEST(SolveCompletePivoting, SolvesSystemsThatNeedRowAndColumnExchanges) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int n = 1; n <= 6; ++n) {
    for (int trial = 0; trial < 20; ++trial) {
      double a[6][7] = {};
      double truth[6];
      for (int k = 0; k < n; ++k) truth[k] = u(rng);
      for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k) a[r][k] = u(rng);
      // The largest element sits off the diagonal, far from the first pivot place.
      a[n - 1][0] = 1000;
      // With 1000 in the last row's first column, the first pivot is off the diagonal, so a row
      // and a column exchange are needed. The right side is built from the chosen solution.
      for (int r = 0; r < n; ++r) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += a[r][k] * truth[k];
        a[r][n] = s;
      }
      double z[6] = {};
      ASSERT_TRUE(CCalculate::SolveCompletePivoting(n, a, z));
      for (int k = 0; k < n; ++k) EXPECT_NEAR(z[k], truth[k], 1e-9 * 1000) << "n " << n << " k " << k;
    }
  }
  // The second row is twice the first, so the system is singular and z must keep its 4.
  double singular[6][7] = {{1, 2, 3}, {2, 4, 6}};
  double z[6] = {4, 4};
  EXPECT_FALSE(CCalculate::SolveCompletePivoting(2, singular, z));
  EXPECT_EQ(z[0], 4);
}

TEST(LineThroughPoints, SlopeInterceptAndEqualX) {
  ui::testing::ScriptedHost host;
  CCalculate calc;
  float slope = 0, intercept = 0;
  // (100, 250) and (300, 650): slope 400 / 200 = 2, intercept 250 - 2 · 100 = 50.
  ASSERT_EQ(calc.LineThroughPoints(100.0f, 250.0f, 300.0f, 650.0f, slope, intercept), 1);
  EXPECT_FLOAT_EQ(slope, 2.0f);
  EXPECT_FLOAT_EQ(intercept, 50.0f);
  slope = 9, intercept = 8;
  EXPECT_EQ(calc.LineThroughPoints(3.0f, 1.0f, 3.0f, 2.0f, slope, intercept), 0);
  EXPECT_EQ(slope, 9);
  EXPECT_EQ(intercept, 8);
  EXPECT_EQ(host.Texts(),
            std::vector<std::string>{"#4303,MeasValue2 and MeasValue1 are same!\nThe calculation can not go on."});
}

TEST(Polynomials, EvaluationConversionAndPowers) {
  CCalculate calc;
  TCoeffs c{1, -2, 0.5, 0, 0, 0.125};
  // At x = 2: 1 - 2 · 2 + 0.5 · 4 + 0.125 · 32 = 3.
  EXPECT_DOUBLE_EQ(calc.EvalPolyDouble(2.0, c), 1 - 4 + 2 + 4);
  TCoeffsSingle s = calc.CoeffsToSingle({0.123456789, 1e-3, -7, 0, 0, 1e30});
  EXPECT_EQ(s[0], 0.123456789f);
  EXPECT_EQ(s[5], 1e30f);
  EXPECT_FLOAT_EQ(calc.EvalPolySingle(2.0f, calc.CoeffsToSingle(c)), 3.0f);
  TCoeffs back = calc.CoeffsToDouble(s);
  EXPECT_EQ(back[0], static_cast<double>(0.123456789f));

  double x[4] = {99, 0, 1, -1}, y[4] = {42, 0, 0, 0};
  // With n = 3 only x[1..3] are read and y[1..3] written.
  calc.EvalPolyPoints(3, x, c, y);
  EXPECT_EQ(y[0], 42);  // entry 0 is not used
  EXPECT_DOUBLE_EQ(y[1], 1);
  EXPECT_DOUBLE_EQ(y[2], 1 - 2 + 0.5 + 0.125);
  EXPECT_DOUBLE_EQ(y[3], 1 + 2 + 0.5 - 0.125);

  EXPECT_EQ(CCalculate::IntPower(0.0, 0), 1.0);
  EXPECT_EQ(CCalculate::IntPower(2.0, 10), 1024.0);
  EXPECT_EQ(CCalculate::IntPower(-3.0, 3), -27.0);

  EXPECT_EQ(CCalculate::PowerOfTen(0), 1.0);
  EXPECT_EQ(CCalculate::PowerOfTen(22), 1e22);
  EXPECT_EQ(CCalculate::PowerOfTen(-3), 1.0 / 1e3);
  EXPECT_NEAR(CCalculate::PowerOfTen(300) / 1e300, 1.0, 1e-15);
  EXPECT_NEAR(CCalculate::PowerOfTen(-300) / 1e-300, 1.0, 1e-15);
  EXPECT_EQ(CCalculate::PowerOfTen(-309), 0.0);
}

TEST(FormatNumber, ExamplesWithWidth12Digits5) {
  CCalculate calc;
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {123.456, "123.456"}, {0.0123, "0.0123"}, {1234567, "1.23457e6"}, {0.00001234, "1.234e-5"},
      {-2.5, "-2.5"},       {100, "100.0"},     {-1, "-1.0"},           {0.001, "0.001"},
      {0.0001, "1.0e-4"},   {100000, "100000.0"}, {1000000, "1.0e6"},   {0, "0.0"},
      {1, "1.0"},           {-0.00001234, "-1.234e-5"}, {2.0, "2.0"},   {0.5, "0.5"},
      {-123456.7, "-123457.0"}, {1.234567891, "1.23457"}, {-1e-300, "-1.0e-300"},
  };
  // For digits 5 the texts show six significant digits and the switch to exponent form: 0.001
  // stays fixed, while 0.0001 and 1000000 do not.
  for (const auto& c : cases) EXPECT_EQ(calc.FormatNumber(c.value, 12, 5, 0), c.text) << c.value;
}

TEST(FormatNumber, ExponentFlagDigitsAndOddInputs) {
  CCalculate calc;
  // Exponent flag 1 forces exponent form inside the fixed range too.
  EXPECT_EQ(calc.FormatNumber(123.456, 12, 5, 1), "1.23456e2");
  EXPECT_EQ(calc.FormatNumber(0.5, 12, 5, 1), "5.0e-1");
  // Digits 0: the mantissa is not rounded before printing.
  EXPECT_EQ(calc.FormatNumber(1.23456789, 12, 0, 0), "1.23456789");
  EXPECT_EQ(calc.FormatNumber(1.23456789, 12, 2, 0), "1.23");
  // Zero decimals: whole numbers keep their zeros.
  EXPECT_EQ(calc.FormatNumber(100, 3, 5, 0), "100");
  EXPECT_EQ(calc.FormatNumber(NAN, 12, 5, 0), "nan");
  EXPECT_EQ(calc.FormatNumber(-INFINITY, 12, 5, 0), "-inf");
  // The smallest subnormal and the largest double both take exponent form.
  EXPECT_EQ(calc.FormatNumber(5e-324, 12, 5, 0), "4.94066e-324");
  EXPECT_EQ(calc.FormatNumber(1.7976931348623157e308, 12, 5, 0), "1.79769e308");
}

TEST(SmallHelpers, ExtremesDifferencesAndNibbles) {
  CCalculate calc;
  double v[5] = {1000, 3, -7, 12, 0};
  // MaxValue and MinValue read v[1..n], so the 1000 in v[0] never counts.
  EXPECT_EQ(calc.MaxValue(4, v), 12);
  EXPECT_EQ(calc.MinValue(4, v), -7);
  EXPECT_EQ(calc.MaxValue(1, v), 3);
  uint8_t b[4] = {100, 200, 7, 150};
  EXPECT_EQ(calc.MaxByte(4, b), 200);
  EXPECT_EQ(calc.MinByte(4, b), 7);
  EXPECT_EQ(calc.MaxByte(0, b), 100);
  EXPECT_EQ(calc.MinByte(-3, b), 100);
  int32_t i[4] = {-5, 70000, -80000, 3};
  EXPECT_EQ(calc.MaxInt(4, i), 70000);
  EXPECT_EQ(calc.MinInt(4, i), -80000);
  EXPECT_EQ(calc.MinInt(0, i), -5);

  // 7 / 2 = 3.5 and -7 / 2 = -3.5 truncate toward zero to 3 and -3.
  EXPECT_EQ(calc.ScaledDifference(10, 3, 2.0), 3);
  EXPECT_EQ(calc.ScaledDifference(3, 10, 2.0), -3);
  EXPECT_EQ(calc.ScaledDifference(0, 1, 1.0), -1);
  // 2^24 + 1 has no float, so it becomes 2^24 before dividing.
  EXPECT_EQ(calc.ScaledDifference(16777217, 0, 1.0), 16777216);  // through single precision
  EXPECT_EQ(calc.ScaledDifference(5, 1, 0.0), 0);
  // 2147483647 / 1e-3 is far past the 32-bit range and is clamped to INT32_MAX.
  EXPECT_EQ(calc.ScaledDifference(0x7FFFFFFF, 0, 1e-3), INT32_MAX);

  struct Nibble {
    const char* text;
    int k;
    int value;
  } nibbles[] = {{"17", 2, 1}, {"7", 1, 7}, {"15", 2, 15}, {"123", 3, 11}, {"09x", 2, 9},
                 {"12", 4, 0}, {"12", 0, 0}, {"5", 2, 0}};
  // 17 & 15 = 1 and 123 & 15 = 11; k = 4, k = 0, and a one-character text with k = 2 give 0.
  for (const auto& n : nibbles) EXPECT_EQ(calc.DecimalNibble(n.text, n.k), n.value) << n.text << " " << n.k;
}

}  // namespace
