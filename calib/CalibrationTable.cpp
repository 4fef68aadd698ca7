#include "calib/CalibrationTable.h"

#include <algorithm>

std::string TMatCalibration::NameText() const {
  const auto end = std::find(Name.begin(), Name.end(), '\0');
  return std::string(Name.begin(), end);
}

void TMatCalibration::SetName(const std::string& text) {
  // The text ends at a zero byte: what follows one (a damaged file's bytes)
  // would hide behind the end mark, unseen in the name yet stored in the
  // record and written into the probe.
  Name.fill('\0');
  const size_t length = std::min(text.find('\0'), text.size());
  std::copy_n(text.begin(), std::min(length, Name.size()), Name.begin());
}
