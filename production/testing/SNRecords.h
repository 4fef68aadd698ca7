// Serial number records and list columns for the tests of dialog 160 on
// either database store.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "production/SNData.h"
#include "ui/Controls.h"

namespace production::testing {

// Records of the given numbers, all of module type 3 "PICO64", tested by anna.
inline CSNData Records(std::initializer_list<uint32_t> numbers) {
  CSNData d;
  for (uint32_t n : numbers)
    d.Append({n, 3, "PICO64", "1.10", "2.200612", "01.12.2026", "08:00:00", "anna", "Lab Nord"});
  return d;
}

// The texts of one column of a list, top to bottom.
inline std::vector<std::string> Column(ui::ReportList& list, int column) {
  std::vector<std::string> out;
  for (int r = 0; r < list.GetItemCount(); ++r) out.push_back(list.GetItemText(r, column));
  return out;
}

}  // namespace production::testing
