/*
 * Maps string resource numbers to texts; KAVRA_VERSION must expand to a string literal.
 */
#include "kit/Strings.h"

namespace kit {

const char* const kVersionText = "KavraTool Version " KAVRA_VERSION;

std::string ResourceString(int id) {
  switch (id) {
    case IDS_PROGRESS_CAPTION: return "Progress";
    case IDS_CONFIGURATION: return "Configuration";
    default: return {};
  }
}

}  // namespace kit
