#include "calib/CalibrationTable.h"

#include <algorithm>

std::string TMatCalibration::NameText() const {
  const auto end = std::find(Name.begin(), Name.end(), '\0');
  return std::string(Name.begin(), end);
}

void TMatCalibration::SetName(const std::string& text) {
  Name.fill('\0');
  std::copy_n(text.begin(), std::min(text.size(), Name.size()), Name.begin());
}
