// The report page of one probe: recipe, station, time, serial number, the
// verdict, every step with its value, limit and verdict, and below them the
// TDR curve as the chart draws it. Written as PDF through the host
// (ui::Host::WritePdf) on an A4 page in portrait, within margins: long values
// wrap at the right margin.
#pragma once

#include <string>

#include "station/Station.h"
#include "ui/Canvas.h"

namespace station {

// A4 (210 x 297 mm, 595 x 842 pt) in pixels at 96 per inch, and a margin of
// 15 mm.
inline constexpr ui::Size kReportPage{794, 1123};
inline constexpr int kReportMargin = 57;

// "FOLDER/Probe<serial>.pdf" (Probe-<number>.pdf for a probe without one);
// false with the file in error when the host could not write it.
bool WriteProbeReport(const std::string& folder, const TProbeResult& r, const std::string& recipe,
                      const std::string& stationName, std::string& path, std::string& error);

}  // namespace station
