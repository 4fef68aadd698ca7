/*
 * Fills curves from scan points and gives a full scan its distance gradients. Walks segments for
 * the measuring and reflect points and searches by bisection for a target gradient. AnalyseCurve
 * writes the curve only after every check of the search and step down has passed. Truncated times
 * go through clamping helpers, and time differences are taken in 64 bits before turning into
 * floats.
 */
#include "probemath/TDRScanCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

std::string TTDRScanCurve::FileNameText() const {
  return std::string(FileName, strnlen(FileName, sizeof FileName));
}

void TTDRScanCurve::SetFileName(const std::string& name) {
  // Zeroing first and copying at most 99 bytes keeps the last byte 0, so the name is always
  // terminated; a longer name is cut.
  std::memset(FileName, 0, sizeof FileName);
  std::memcpy(FileName, name.data(), std::min(name.size(), sizeof FileName - 1));
}

namespace tdr {

namespace {

// A single-precision value truncated toward zero into 32 bits; values beyond
// the range are clamped, a value that is not a number gives 0.
int32_t TruncToInt(float v) {
  // NaN is tested first because it fails both clamping comparisons and would otherwise reach the
  // cast.
  if (std::isnan(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

// Time at the fraction f of the way from time a to time b, in single precision.
float Between(int32_t a, int32_t b, float f) {
  const auto span = static_cast<float>(static_cast<int64_t>(b) - a);
  return span * f + static_cast<float>(a);
}

}  // namespace

int32_t ScaledDifference(uint32_t a, uint32_t b, double d) {
  // Unsigned subtraction wraps, and reading the result as signed gives the difference: a = 0, b =
  // 1 gives -1.
  const int32_t diff = static_cast<int32_t>(a - b);
  // Passing through float loses precision above 2^24, so 16777217 becomes 16777216 before the
  // division.
  const double q = static_cast<double>(static_cast<float>(diff)) / d;
  if (!std::isfinite(q)) return 0;
  const double t = std::trunc(q);
  if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

void TakePoints(TTDRScanCurve& curve, int count, const uint8_t* levels, const int32_t* times, int startPoint,
                int span) {
  const int n = std::clamp(count, 0, kMaxPoints);
  curve.Count = static_cast<uint8_t>(n);
  // All three arrays are cleared so that entries beyond the new count, and the gradients of a
  // partial scan, read 0.
  std::fill(std::begin(curve.TDRLevel), std::end(curve.TDRLevel), uint8_t{0});
  std::fill(std::begin(curve.TransitTime), std::end(curve.TransitTime), 0);
  std::fill(std::begin(curve.Gradient), std::end(curve.Gradient), 0);
  for (int i = 0; i < n; ++i) {
    curve.TDRLevel[i] = levels[i];
    curve.TransitTime[i] = times[i];
  }
  if (startPoint == 0 && span == 1 && n == kMaxPoints) ComputeGradients(curve, kGradientDistance);
}

void ComputeGradients(TTDRScanCurve& curve, int d) {
  const int n = curve.Count;
  for (int i = 0; i < n; ++i) {
    // Points before index d have no partner d back and get 0. Example: time 1000 at i - 10 and
    // 1350 at i, with d = 10, give 35.
    curve.Gradient[i] = (d <= 0 || i < d)
                            ? 0
                            : ScaledDifference(static_cast<uint32_t>(curve.TransitTime[i]),
                                               static_cast<uint32_t>(curve.TransitTime[i - d]), d);
  }
}

TCurveWalk WalkCurve(TTDRScanCurve& curve) {
  TCurveWalk walk;
  const int n = curve.Count;
  bool measureFound = false;
  // Only segments 0 to n - 2 are visited, so a curve of 0 or 1 point returns measureSegment -1 and
  // no reflects.
  for (int i = 0; i + 1 < n; ++i) {
    const int32_t t0 = curve.TransitTime[i], t1 = curve.TransitTime[i + 1];
    // The interval is half open, so a measure time equal to the last point's time matches no
    // segment; once found, the flag stays set.
    if (!measureFound && t0 <= curve.MeasTime && curve.MeasTime < t1) {
      measureFound = true;
      walk.measureSegment = i;
    }
    if (!measureFound) continue;
    const uint8_t l0 = curve.TDRLevel[i], l1 = curve.TDRLevel[i + 1];
    // The strict comparison makes l1 > l0, so the level span is never 0. Example: levels 40 and
    // 44, reflect level 42, times 1000 and 1200 give 2 · 200 / 4 + 1000 = 1100.
    if (l0 <= curve.ReflectLevel && curve.ReflectLevel < l1) {
      // (reflect level - level i) * (time span) / (level span) + time i, as
      // the probe computes it: the product first, then the quotient.
      const float v = static_cast<float>(curve.ReflectLevel - l0) *
                          static_cast<float>(static_cast<int64_t>(t1) - t0) / static_cast<float>(l1 - l0) +
                      static_cast<float>(t0);
      // Each matching segment overwrites the reflect time, so the last one from the measuring
      // segment on is what the curve keeps.
      curve.ReflectTime = TruncToInt(v);
      walk.reflects.push_back({i, curve.ReflectTime});
    }
  }
  return walk;
}

TCurveRanges CurveRanges(const TTDRScanCurve* curves, int count) {
  TCurveRanges r;
  bool any = false;
  for (int k = 0; k < count; ++k) {
    const TTDRScanCurve& c = curves[k];
    for (int i = 0; i < c.Count; ++i) {
      if (!any) {
        r.minTime = r.maxTime = c.TransitTime[i];
        r.minLevel = r.maxLevel = c.TDRLevel[i];
        any = true;
        continue;
      }
      r.minTime = std::min(r.minTime, c.TransitTime[i]);
      r.maxTime = std::max(r.maxTime, c.TransitTime[i]);
      r.minLevel = std::min(r.minLevel, c.TDRLevel[i]);
      r.maxLevel = std::max(r.maxLevel, c.TDRLevel[i]);
    }
  }
  return r;
}

float GradientAt(const TTDRScanCurve& curve, int m, int d) {
  const auto diff = static_cast<float>(static_cast<int64_t>(curve.TransitTime[m]) - curve.TransitTime[m - d]);
  return diff / static_cast<float>(d);
}

namespace {

bool IsFullCurve(const TTDRScanCurve& curve) {
  if (curve.Count != kMaxPoints) return false;
  for (int i = 0; i < kMaxPoints; ++i)
    if (curve.TDRLevel[i] != i) return false;
  return true;
}

}  // namespace

TSearchResult FindReflectPoint(const TTDRScanCurve& curve, const TSearchPara& para) {
  TSearchResult r;
  const int s = para.startPoint, e = para.endPoint, d = para.gradDist;
  if (e > kTopLevel || s >= e) {
    r.error = SearchError::BadRange;
    return r;
  }
  // Every m tried is at least s, so d ≤ s keeps m - d at 0 or above in GradientAt; an end point of
  // at most 127 keeps m inside the 128 points.
  if (d == 0 || d > s) {
    r.error = SearchError::BadDistance;
    return r;
  }
  if (!IsFullCurve(curve)) {
    r.error = SearchError::NotFullCurve;
    return r;
  }
  const float x = para.gradient;
  int lo = s, hi = e;
  float gLow = 0.0f, gHigh = 0.0f;
  // Example with s = 20, e = 127: m starts at 73. A target above the gradient there moves lo to 73
  // and m to 100. One below it moves hi to 73 and m to (20 + 73 + 1) / 2 = 47.
  int m = (lo + hi) / 2;
  bool exact = false;
  // Every step moves lo or hi strictly inward, and m stays strictly between
  // them while they are more than one level apart, so s <= m <= e throughout.
  for (;;) {
    const float g = GradientAt(curve, m, d);
    if (x > g) {
      gLow = g;
      lo = m;
      m = (m + hi) / 2;
    } else if (x < g) {
      gHigh = g;
      hi = m;
      m = (lo + m + 1) / 2;
    } else {
      // An exact hit brackets m from below, so ratio 1 puts the result at lo + 1 = m.
      hi = m;
      lo = m - 1;
      exact = true;
      break;
    }
    if (hi - lo <= 1) break;
  }
  r.lo = lo;
  r.hi = hi;
  // A bound that never moved means the target lay beyond the gradients inside the range, so
  // nothing was bracketed.
  if (hi == e || lo == s) {
    r.error = SearchError::NotFound;
    return r;
  }
  if (exact) {
    r.ratio = 1.0f;
  } else {
    if (gHigh == gLow) {
      r.error = SearchError::ZeroDivisor;
      return r;
    }
    // Example: gLow 30, gHigh 40, target 32.5 give ratio 0.25.
    r.ratio = (x - gLow) / (gHigh - gLow);
  }
  r.reflectIndex = static_cast<float>(lo) + r.ratio;
  return r;
}

TAnalysis AnalyseCurve(TTDRScanCurve& curve, const TSearchPara& para) {
  TAnalysis a;
  a.search = FindReflectPoint(curve, para);
  if (a.search.error != SearchError::None) return a;
  const int lo = a.search.lo, hi = a.search.hi;
  if (lo - para.stepDown < 0) {
    a.search.error = SearchError::BelowLevelZero;
    return a;
  }
  const float ratio = a.search.ratio;
  curve.ReflectLevel = static_cast<uint8_t>(TruncToInt(a.search.reflectIndex));
  curve.ReflectTime = TruncToInt(Between(curve.TransitTime[lo], curve.TransitTime[hi], ratio));
  // The measuring point keeps the same fractional position, stepDown levels lower. Example:
  // reflect index 60.25 with step down 8 gives measure index 52.25, level 52, and a time between
  // those of levels 52 and 53.
  const int lo2 = lo - para.stepDown, hi2 = hi - para.stepDown;
  a.measureIndex = a.search.reflectIndex - static_cast<float>(para.stepDown);
  a.t = Between(curve.TransitTime[lo2], curve.TransitTime[hi2], ratio);
  curve.MeasLevel = static_cast<uint8_t>(TruncToInt(a.measureIndex));
  curve.MeasTime = TruncToInt(a.t);
  return a;
}

const char* SearchErrorText(SearchError error) {
  switch (error) {
    case SearchError::None: return "";
    case SearchError::BadDistance: return "GradHLDist must be at least 1 and at most the start point!";
    case SearchError::BadRange: return "The start point must lie below the end point 127!";
    case SearchError::NotFullCurve: return "The curve is not a full scan of the levels 0 to 127!";
    case SearchError::NotFound: return "Failed to find the reflect point!";
    case SearchError::ZeroDivisor: return "Ratio divisor is zero!";
    case SearchError::BelowLevelZero: return "The step down passes level 0!";
  }
  return "";
}

}  // namespace tdr
