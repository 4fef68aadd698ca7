// The TDR curve calculations: a curve from a scan, the walk for the measuring
// and reflect point, the ranges of several curves and the probe's search.
#include <gtest/gtest.h>

#include <cstring>

#include "probemath/TDRScanCurve.h"

namespace {

struct Point {  // the shape of BusLink's scan point
  uint8_t TDRLevel;
  int32_t TransitTime;
};

// A full scan (levels 0 to 127) whose times are i * i: the gradient over
// distance 10 at level m is 2m - 10, rising through every target.
TTDRScanCurve SquareCurve() {
  Point p[tdr::kMaxPoints];
  for (int i = 0; i < tdr::kMaxPoints; ++i) p[i] = {static_cast<uint8_t>(i), i * i};
  TTDRScanCurve c;
  tdr::TakeScan(c, tdr::kMaxPoints, p, 0, 1);
  return c;
}

// A curve of the given points (level, time).
TTDRScanCurve Curve(std::initializer_list<Point> points) {
  TTDRScanCurve c;
  int i = 0;
  for (const Point& p : points) {
    c.TDRLevel[i] = p.TDRLevel;
    c.TransitTime[i] = p.TransitTime;
    ++i;
  }
  c.Count = static_cast<uint8_t>(i);
  return c;
}

TEST(TDRScanCurve, FullScanHasGradientsWithDistanceTen) {
  TTDRScanCurve c = SquareCurve();
  ASSERT_EQ(c.Count, 128);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.Gradient[i], 0) << i;
  EXPECT_EQ(c.Gradient[10], 10);   // (100 - 0) / 10
  EXPECT_EQ(c.Gradient[11], 12);   // (121 - 1) / 10
  EXPECT_EQ(c.Gradient[127], 244);
  EXPECT_EQ(c.TDRLevel[127], 127);
  EXPECT_EQ(c.TransitTime[127], 127 * 127);
}

TEST(TDRScanCurve, PartialScanHasNoGradientsAndOldPointsAreCleared) {
  TTDRScanCurve c = SquareCurve();
  c.MeasTime = 777;
  c.Moisture = 12.5f;
  const Point p[4] = {{10, 100}, {13, 200}, {16, 300}, {19, 400}};  // start 10, end 20, span 3
  tdr::TakeScan(c, 4, p, 10, 3);
  EXPECT_EQ(c.Count, 4);
  EXPECT_EQ(c.TDRLevel[3], 19);
  EXPECT_EQ(c.TransitTime[3], 400);
  EXPECT_EQ(c.TransitTime[4], 0) << "points of the previous scan stay behind the count";
  for (int i = 0; i < tdr::kMaxPoints; ++i) EXPECT_EQ(c.Gradient[i], 0) << i;
  EXPECT_EQ(c.MeasTime, 777) << "the measuring point belongs to the measurement, not the scan";
  EXPECT_FLOAT_EQ(c.Moisture, 12.5f);

  // 128 points but not from level 0 by 1: no gradients either.
  TTDRScanCurve d = SquareCurve();
  Point q[tdr::kMaxPoints];
  for (int i = 0; i < tdr::kMaxPoints; ++i) q[i] = {static_cast<uint8_t>(i), 1000 * i};
  tdr::TakeScan(d, tdr::kMaxPoints, q, 0, 2);
  EXPECT_EQ(d.Gradient[50], 0);
}

TEST(TDRScanCurve, ScaledDifferenceGoesThroughSinglePrecision) {
  EXPECT_EQ(tdr::ScaledDifference(10, 3, 2.0), 3);
  EXPECT_EQ(tdr::ScaledDifference(3, 10, 2.0), -3);
  EXPECT_EQ(tdr::ScaledDifference(16777217, 0, 1.0), 16777216);
  EXPECT_EQ(tdr::ScaledDifference(5, 1, 0.0), 0);
}

TEST(TDRScanCurve, WalkLocatesReflectPointFromTheMeasuringSegmentOn) {
  // Levels 0..50 by 10, times 1000..1500 by 100.
  TTDRScanCurve c = Curve({{0, 1000}, {10, 1100}, {20, 1200}, {30, 1300}, {40, 1400}, {50, 1500}});
  c.MeasTime = 1150;   // segment 1
  c.ReflectLevel = 35; // segment 3: (35-30)*100/10 + 1300
  tdr::TCurveWalk w = tdr::WalkCurve(c);
  EXPECT_EQ(w.measureSegment, 1);
  ASSERT_EQ(w.reflects.size(), 1u);
  EXPECT_EQ(w.reflects[0].segment, 3);
  EXPECT_EQ(w.reflects[0].reflectTime, 1350);
  EXPECT_EQ(c.ReflectTime, 1350);

  // The reflect level in a segment before the measuring segment is not looked at.
  c.ReflectTime = -1;
  c.ReflectLevel = 5;
  w = tdr::WalkCurve(c);
  EXPECT_EQ(w.measureSegment, 1);
  EXPECT_TRUE(w.reflects.empty());
  EXPECT_EQ(c.ReflectTime, -1);

  // The segment that holds the measure time may set the reflect time itself;
  // the result is truncated toward zero.
  c.ReflectLevel = 13;  // (13-10)*100/10 + 1100 = 1130
  c.TransitTime[2] = 1203;  // (3*103)/10 = 30.9 -> 1130
  w = tdr::WalkCurve(c);
  ASSERT_EQ(w.reflects.size(), 1u);
  EXPECT_EQ(w.reflects[0].segment, 1);
  EXPECT_EQ(c.ReflectTime, 1130);
}

TEST(TDRScanCurve, WalkLastReflectSegmentWins) {
  // The levels rise through 25 twice.
  TTDRScanCurve c = Curve({{0, 100}, {30, 200}, {10, 300}, {40, 400}});
  c.MeasTime = 100;
  c.ReflectLevel = 25;
  tdr::TCurveWalk w = tdr::WalkCurve(c);
  EXPECT_EQ(w.measureSegment, 0);
  ASSERT_EQ(w.reflects.size(), 2u);
  EXPECT_EQ(w.reflects[0].reflectTime, 183);  // 25*100/30 + 100 = 183.3
  EXPECT_EQ(w.reflects[1].segment, 2);
  EXPECT_EQ(w.reflects[1].reflectTime, 350);  // 15*100/30 + 300
  EXPECT_EQ(c.ReflectTime, 350);
}

TEST(TDRScanCurve, WalkWithoutMeasuringSegmentKeepsReflectTime) {
  TTDRScanCurve c = Curve({{0, 1000}, {10, 1100}, {20, 1200}});
  c.ReflectLevel = 5;
  c.ReflectTime = 4242;
  for (int32_t measure : {999, 1200, 5000}) {  // below the first time, at and beyond the last
    c.MeasTime = measure;
    tdr::TCurveWalk w = tdr::WalkCurve(c);
    EXPECT_EQ(w.measureSegment, -1) << measure;
    EXPECT_TRUE(w.reflects.empty()) << measure;
    EXPECT_EQ(c.ReflectTime, 4242) << measure;
  }
}

TEST(TDRScanCurve, WalkNeverReadsPastTheLastPoint) {
  // Behind the three points lie values that would make a fourth segment hold
  // both the measure time and the reflect level.
  TTDRScanCurve c = Curve({{0, 1000}, {10, 1100}, {20, 1200}, {200, 9000}});
  c.Count = 3;
  c.MeasTime = 1250;
  c.ReflectLevel = 100;
  c.ReflectTime = 7;
  tdr::TCurveWalk w = tdr::WalkCurve(c);
  EXPECT_EQ(w.measureSegment, -1);
  EXPECT_TRUE(w.reflects.empty());
  EXPECT_EQ(c.ReflectTime, 7);

  TTDRScanCurve one = Curve({{5, 500}});
  EXPECT_EQ(tdr::WalkCurve(one).measureSegment, -1);
  TTDRScanCurve none;
  EXPECT_EQ(tdr::WalkCurve(none).measureSegment, -1);
}

TEST(TDRScanCurve, RangesOverAllPointsOfAllCurves) {
  TTDRScanCurve curves[3] = {Curve({{10, 500}, {60, 2500}}), Curve({}), Curve({{5, 900}, {90, 700}, {40, -20}})};
  tdr::TCurveRanges r = tdr::CurveRanges(curves, 3);
  EXPECT_EQ(r.minTime, -20);
  EXPECT_EQ(r.maxTime, 2500);
  EXPECT_EQ(r.minLevel, 5);
  EXPECT_EQ(r.maxLevel, 90);
  // Only the curves counted take part; a count without points gives zeros.
  r = tdr::CurveRanges(curves, 1);
  EXPECT_EQ(r.minTime, 500);
  EXPECT_EQ(r.maxLevel, 60);
  r = tdr::CurveRanges(curves + 1, 1);
  EXPECT_EQ(r.minTime, 0);
  EXPECT_EQ(r.maxTime, 0);
  EXPECT_EQ(r.maxLevel, 0);
}

tdr::TSearchPara Para(float gradient, uint8_t start = 30, uint8_t dist = 10, uint8_t stepDown = 25) {
  tdr::TSearchPara p;
  p.gradient = gradient;
  p.startPoint = start;
  p.gradDist = dist;
  p.stepDown = stepDown;
  return p;
}

TEST(TDRScanCurve, SearchBracketsTheTargetGradient) {
  const TTDRScanCurve c = SquareCurve();
  EXPECT_FLOAT_EQ(tdr::GradientAt(c, 60, 10), 110.0f);
  // 111 lies between the gradients of levels 60 (110) and 61 (112).
  tdr::TSearchResult r = tdr::FindReflectPoint(c, Para(111.0f));
  ASSERT_EQ(r.error, tdr::SearchError::None);
  EXPECT_EQ(r.lo, 60);
  EXPECT_EQ(r.hi, 61);
  EXPECT_FLOAT_EQ(r.ratio, 0.5f);
  EXPECT_FLOAT_EQ(r.reflectIndex, 60.5f);

  // The first level visited is (30 + 127) / 2 = 78, gradient 146: an exact hit.
  r = tdr::FindReflectPoint(c, Para(146.0f));
  ASSERT_EQ(r.error, tdr::SearchError::None);
  EXPECT_EQ(r.lo, 77);
  EXPECT_EQ(r.hi, 78);
  EXPECT_FLOAT_EQ(r.ratio, 1.0f);
  EXPECT_FLOAT_EQ(r.reflectIndex, 78.0f);
}

TEST(TDRScanCurve, SearchThatKeepsABoundFails) {
  const TTDRScanCurve c = SquareCurve();
  // Above every gradient: lo climbs until hi - lo <= 1 with hi still 127.
  tdr::TSearchResult r = tdr::FindReflectPoint(c, Para(300.0f));
  EXPECT_EQ(r.error, tdr::SearchError::NotFound);
  EXPECT_EQ(r.hi, 127);
  EXPECT_EQ(r.lo, 126);
  // Below every gradient: lo stays at the start point.
  r = tdr::FindReflectPoint(c, Para(1.0f));
  EXPECT_EQ(r.error, tdr::SearchError::NotFound);
  EXPECT_EQ(r.lo, 30);
  EXPECT_STREQ(tdr::SearchErrorText(tdr::SearchError::NotFound), "Failed to find the reflect point!");
  EXPECT_STREQ(tdr::SearchErrorText(tdr::SearchError::ZeroDivisor), "Ratio divisor is zero!");
}

TEST(TDRScanCurve, AnalysisStepsDownToTheMeasuringPoint) {
  TTDRScanCurve c = SquareCurve();
  tdr::TAnalysis a = tdr::AnalyseCurve(c, Para(111.0f, 30, 10, 25));
  ASSERT_EQ(a.search.error, tdr::SearchError::None);
  EXPECT_EQ(c.ReflectLevel, 60);
  EXPECT_EQ(c.ReflectTime, 3660);                  // (3721 - 3600) * 0.5 + 3600
  EXPECT_FLOAT_EQ(a.measureIndex, 35.5f);
  EXPECT_FLOAT_EQ(a.t, 1260.5f);                    // (1296 - 1225) * 0.5 + 1225
  EXPECT_EQ(c.MeasLevel, 35);
  EXPECT_EQ(c.MeasTime, 1260);
}

TEST(TDRScanCurve, SearchRefusals) {
  TTDRScanCurve full = SquareCurve();
  TTDRScanCurve shortCurve = full;
  shortCurve.Count = 100;
  TTDRScanCurve gap = full;
  gap.TDRLevel[64] = 66;
  struct Case {
    const char* what;
    const TTDRScanCurve* curve;
    tdr::TSearchPara para;
    tdr::SearchError error;
  };
  tdr::TSearchPara endBeyond = Para(111.0f);
  endBeyond.endPoint = 128;
  const Case cases[] = {
      {"GradHLDist 0", &full, Para(111.0f, 30, 0), tdr::SearchError::BadDistance},
      {"GradHLDist above the start point", &full, Para(111.0f, 9, 10), tdr::SearchError::BadDistance},
      {"start point at the end point", &full, Para(111.0f, 127, 10), tdr::SearchError::BadRange},
      {"start point beyond the curve", &full, Para(111.0f, 200, 10), tdr::SearchError::BadRange},
      {"end point beyond the curve", &full, endBeyond, tdr::SearchError::BadRange},
      {"fewer than 128 points", &shortCurve, Para(111.0f), tdr::SearchError::NotFullCurve},
      {"a level out of order", &gap, Para(111.0f), tdr::SearchError::NotFullCurve},
  };
  for (const Case& k : cases) {
    TTDRScanCurve c = *k.curve;
    c.MeasTime = 5;
    const tdr::TAnalysis a = tdr::AnalyseCurve(c, k.para);
    EXPECT_EQ(a.search.error, k.error) << k.what;
    EXPECT_STRNE(tdr::SearchErrorText(k.error), "") << k.what;
    EXPECT_EQ(c.MeasTime, 5) << k.what << ": a refused curve is unchanged";
  }
  // A GradHLDist equal to the start point reaches level 0 and no further.
  EXPECT_EQ(tdr::FindReflectPoint(full, Para(111.0f, 10, 10)).error, tdr::SearchError::None);

  // The step down from lo 60 must not pass level 0: 60 is allowed, 61 not.
  TTDRScanCurve c = full;
  EXPECT_EQ(tdr::AnalyseCurve(c, Para(111.0f, 30, 10, 60)).search.error, tdr::SearchError::None);
  EXPECT_EQ(c.MeasLevel, 0);
  c = full;
  c.MeasTime = 5;
  EXPECT_EQ(tdr::AnalyseCurve(c, Para(111.0f, 30, 10, 61)).search.error, tdr::SearchError::BelowLevelZero);
  EXPECT_EQ(c.MeasTime, 5);
}

TEST(TDRScanCurve, FileNameIsCutToTheField) {
  TTDRScanCurve c;
  c.SetFileName(std::string(150, 'x'));
  EXPECT_EQ(c.FileNameText().size(), 99u);
  c.SetFileName("TDRScan30000.trp");
  EXPECT_EQ(c.FileNameText(), "TDRScan30000.trp");
}

}  // namespace
