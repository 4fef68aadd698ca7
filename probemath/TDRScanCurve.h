// TTDRScanCurve: one TDR reflection curve as the TDR scan dialog, its
// analysis, the .trp file and the chart keep it, and the calculations on it.
//
// A curve is a list of points (TDR level, transit time in ps) taken by a scan
// that steps the probe's comparator level, plus the probe's measuring point
// (from a measurement before the scan, or from the analysis), the reflect
// point that lies the probe's step down above it, and the moisture of that
// measurement.
//
// Segment i of a curve runs from point i to point i + 1; a curve of n points
// has n - 1 segments, and nothing here reads beyond point n - 1.
//
// Free of any toolkit and of the bus: the scan's points come in through a
// template that takes any record with the fields TDRLevel and TransitTime
// (BusLink's TTDRScanOnePoint).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tdr {

inline constexpr int kMaxPoints = 128;      // points of one curve
inline constexpr int kMaxCurves = 10;       // curves loaded for comparison
inline constexpr int kGradientDistance = 10;  // distance of the gradients of a full scan
inline constexpr int kFileNameSize = 100;
inline constexpr int kTopLevel = 127;       // the last level of a full scan

}  // namespace tdr

struct TTDRScanCurve {
  uint8_t Count = 0;                             // valid points, at most 128
  int32_t TransitTime[tdr::kMaxPoints] = {};     // ps
  uint8_t TDRLevel[tdr::kMaxPoints] = {};
  int32_t Gradient[tdr::kMaxPoints] = {};        // 0 where not computed
  int32_t MeasTime = 0;                          // measuring point
  uint8_t MeasLevel = 0;
  int32_t ReflectTime = 0;                       // reflect point
  uint8_t ReflectLevel = 0;
  uint8_t StepDown = 0;                          // the probe's step down
  float Moisture = 0.0f;                         // of the measurement with the scan
  char FileName[tdr::kFileNameSize] = {};        // file the curve was read from

  std::string FileNameText() const;              // FileName up to its terminator
  void SetFileName(const std::string& name);     // cut to 99 characters
};

namespace tdr {

// (a - b) as a signed 32-bit number, to single precision, divided by d in
// double precision, truncated toward zero. A quotient that is not finite
// gives 0; one beyond the 32-bit range is clamped to it.
int32_t ScaledDifference(uint32_t a, uint32_t b, double d);

// The points of a scan: count (at most 128), levels and times in order; the
// gradients are computed with distance 10 when the scan was the full one
// (start 0, span 1, 128 points), otherwise they are 0. The measuring and
// reflect points and the moisture are kept.
template <class Point>
void TakeScan(TTDRScanCurve& curve, int count, const Point* points, int startPoint, int span);
void TakePoints(TTDRScanCurve& curve, int count, const uint8_t* levels, const int32_t* times, int startPoint,
                int span);

// Gradient of every point with distance d: 0 for points 0 to d - 1, then
// ScaledDifference(time of i, time of i - d, d).
void ComputeGradients(TTDRScanCurve& curve, int d);

// Walking a curve's segments for its measuring and reflect point.
//
// Until a segment contains the measure time (time of i <= measure time < time
// of i + 1) nothing happens. From that segment on, every segment with
// level of i <= reflect level < level of i + 1 sets the reflect time to
// (reflect level - level of i) * (time of i+1 - time of i) / (level of i+1 -
// level of i) + time of i in single precision, truncated toward zero; the last
// such segment wins. The chart draws the measuring point's square at
// measureSegment and a reflect point's square for each of reflects.
struct TReflectMark {
  int segment;          // segment that set the reflect time
  int32_t reflectTime;  // the reflect time it set
};
struct TCurveWalk {
  int measureSegment = -1;            // first segment containing the measure time; -1: none
  std::vector<TReflectMark> reflects;  // in segment order; empty: reflect time unchanged
};
// Walks the curve and writes its reflect time when a segment sets it.
TCurveWalk WalkCurve(TTDRScanCurve& curve);

// Smallest and largest transit time and level over all points of all curves
// (curves without points count for nothing; with no point at all every value
// is 0).
struct TCurveRanges {
  int32_t minTime = 0, maxTime = 0;
  uint8_t minLevel = 0, maxLevel = 0;
};
TCurveRanges CurveRanges(const TTDRScanCurve* curves, int count);

// The probe's own search for its measuring point, applied to a curve.
struct TSearchPara {
  float gradient = 0.0f;     // target gradient, transit time per level step
  uint8_t startPoint = 0;    // lowest level index of the search
  uint8_t endPoint = kTopLevel;
  uint8_t gradDist = 0;      // GradHLDist: levels over which a gradient is taken
  uint8_t stepDown = 0;      // levels from the found point down to the measuring point
};

enum class SearchError {
  None,
  BadDistance,    // GradHLDist 0 or above the start point: a gradient would reach before level 0
  BadRange,       // start point not below the end point, or end point beyond the last level
  NotFullCurve,   // the points are not the levels 0 to 127 by 1
  NotFound,       // the search did not leave one of its bounds
  ZeroDivisor,    // equal gradients at both bounds
  BelowLevelZero  // the step down would pass level 0
};

struct TSearchResult {
  SearchError error = SearchError::None;
  int lo = 0, hi = 0;        // the bracketing level indices
  float ratio = 0.0f;        // position between lo and hi (1 on an exact hit)
  float reflectIndex = 0.0f; // lo + ratio
};

// Gradient at level index m with distance d: (time of m - time of m - d) in
// single precision divided by d. The caller keeps d <= m < count.
float GradientAt(const TTDRScanCurve& curve, int m, int d);

// The bisection of the probe's search between start and end point. A curve
// must be the full scan (levels 0 to 127 by 1); checks every refusal first.
TSearchResult FindReflectPoint(const TTDRScanCurve& curve, const TSearchPara& para);

// Find the reflect point, then step down to the measuring point. On success
// the curve takes reflect level and time, measure level and time; t is the
// measuring point's time before truncation and measureIndex its index. On
// failure the curve is unchanged.
struct TAnalysis {
  TSearchResult search;
  float measureIndex = 0.0f;
  float t = 0.0f;
};
TAnalysis AnalyseCurve(TTDRScanCurve& curve, const TSearchPara& para);

// Why a search was refused, in the user's words (empty for None).
const char* SearchErrorText(SearchError error);

template <class Point>
void TakeScan(TTDRScanCurve& curve, int count, const Point* points, int startPoint, int span) {
  uint8_t levels[kMaxPoints] = {};
  int32_t times[kMaxPoints] = {};
  const int n = count < 0 ? 0 : (count > kMaxPoints ? kMaxPoints : count);
  for (int i = 0; i < n; ++i) {
    levels[i] = points[i].TDRLevel;
    times[i] = points[i].TransitTime;
  }
  TakePoints(curve, n, levels, times, startPoint, span);
}

}  // namespace tdr
