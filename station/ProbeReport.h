// The report page of one probe: recipe, station, time, serial number, the
// verdict, every step with its value, limit and verdict, and the TDR curve as
// the chart draws it. Written as PDF through the host (ui::Host::WritePdf).
#pragma once

#include <string>

#include "station/Station.h"

namespace station {

// "FOLDER/Probe<serial>.pdf" (Probe-<number>.pdf for a probe without one);
// false with the file in error when the host could not write it.
bool WriteProbeReport(const std::string& folder, const TProbeResult& r, const std::string& recipe,
                      const std::string& stationName, std::string& path, std::string& error);

}  // namespace station
