// The program's string resources that windows take their titles from.
#pragma once

#include <string>

namespace kit {

inline constexpr int IDS_PROGRESS_CAPTION = 103;   // "Progress"
inline constexpr int IDS_CONFIGURATION = 129;      // "Configuration"

// The text of a string resource; empty for a number that has none.
std::string ResourceString(int id);

// The program's version as the About box shows it: "KavraTool Version " and
// the project's version.
extern const char* const kVersionText;

}  // namespace kit
