/*
 * Finds a medium by searching the lowercased comment and keeps one process-wide medium setter.
 */
#include "calib/ProbeMedia.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace calib {

namespace {
// A function-local static is built on first use, so setting and reading the setter works from any
// start-up code. It stays empty until SetMediumSetter is called.
MediumSetter& Setter() {
  static MediumSetter setter;
  return setter;
}
}  // namespace

// Order decides ties: "Dry Glass Beads in Water" gives "dry", not "water".
std::string MediumOfComment(const std::string& comment) {
  std::string text = comment;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Glass beads first: "dry glass bead" names no water, "wet" no air.
  for (const char* medium : {"dry", "wet", "water", "air"})
    if (text.find(medium) != std::string::npos) return medium;
  return {};
}

std::string MediumText(const std::string& medium) {
  if (medium == "dry") return "dry glass beads";
  if (medium == "wet") return "wet glass beads";
  return medium;
}

void SetMediumSetter(MediumSetter setter) { Setter() = std::move(setter); }
const MediumSetter& CurrentMediumSetter() { return Setter(); }

}  // namespace calib
