// Number conversions of the text files, independent of the process locale:
// the files always carry decimal points, also when the desktop's locale (which
// the Qt program installs) writes decimal commas.
#pragma once

#include <cstdint>
#include <string>

namespace files {

// Like the C conversion "%e"/"%f" into a single real: leading white space
// skipped, 0 when no number can be read.
float ScanFloat(const char* text);
// Like "%d": leading white space skipped, 0 when no number can be read; values
// beyond the 64-bit range saturate. The caller takes the bits it needs.
long long ScanInteger(const char* text);
// Reads "%d %f %f %f"-style sequences: the next integer or real after `pos`;
// false (pos unchanged) when none can be read there.
bool ScanNextInteger(const std::string& text, std::size_t& pos, long long& value);
bool ScanNextFloat(const std::string& text, std::size_t& pos, float& value);

// As printf "%.*e" and "%.*f" in the C locale; a negative precision means 6.
std::string FormatExp(double value, int decimals);
std::string FormatFixed(double value, int decimals);

}  // namespace files
