// CGraphPrint: the printout of a time chart on one landscape page. It draws
// the picture of CGraphCtl::DrawTimeChart again, from the samples handed in,
// in the chart window's coordinates scaled to the printable page: frame,
// dotted grid, both curves, labels, titles and the date and time of printing.
// On paper the left axis takes the colour of curve 1 and the right axis that
// of curve 2.
//
// The caller fills the fields, sets the chart's axis time minimum (the
// printout shows the chart's axis time range) and calls PrintChart.
#pragma once

#include <cstdint>

#include "chart/GraphCtl.h"

class CGraphPrint {
 public:
  static constexpr const char* kDocName = "KavraTool";

  int32_t m_count = 0;
  const int64_t* m_time = nullptr;
  const float* m_curve1 = nullptr;
  const float* m_curve2 = nullptr;
  uint8_t m_firstMin = 0, m_firstMax = 0;
  uint8_t m_secondMin = 0, m_secondMax = 0;

  // Asks for the printer and prints; nothing happens when the user cancels.
  // The range bytes become the chart's value ranges. Kind and unit choose the
  // titles as for DrawTimeChart.
  void PrintChart(CGraphCtl& chart, int secondKind, int timeUnit);

  // The page itself, drawn on a canvas of the printable page.
  void DrawPage(const CGraphCtl& chart, ui::Canvas& page, int secondKind, int timeUnit, std::time_t now) const;

 private:
  // The page in the chart window's pixels.
  void DrawPicture(const CGraphCtl& chart, CGraphDC& page, int secondKind, int timeUnit, std::time_t now) const;
};
