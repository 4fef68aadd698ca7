// kavractl's argument parsing and printing helpers (see Arguments.h).
#include "cli/Arguments.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "buslink/QRBWire.h"

namespace kavractl {

namespace {

// Beyond the eleven parameter groups, kavractl reads the EEPROM image by name.
constexpr const char* kEepromName = "EEPROM";

// Compares the whole of both texts without regard to ASCII case; the length test comes first and
// keeps the loop inside b.
bool SameText(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The digit check comes first because std::strtoull would also take spaces or a sign, and "0x"
// alone fails it as decimal. errno catches overflow and max catches the rest: "0x1F" with max 255
// gives 31. v changes only on success.
bool ParseNumber(const std::string& s, uint32_t max, uint32_t& v) {
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const std::string digits = hex ? s.substr(2) : s;
  if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
  if (*end != 0 || errno != 0 || n > max) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

// A number above 255 fails ParseNumber, so it can match only by name. The first group that matches
// wins, and EEPROM is tried last.
bool ParseGroup(const std::string& s, uint8_t& command) {
  uint32_t number = 0;
  const bool isNumber = ParseNumber(s, 255, number);
  for (int g = 0; g < buslink::kGroupCount; ++g) {
    if (SameText(s, buslink::GroupText(g)) || (isNumber && number == buslink::GetCommandOf(g))) {
      command = buslink::GetCommandOf(g);
      return true;
    }
  }
  if (SameText(s, kEepromName) || (isNumber && number == buslink::kCmdGetEPRImage)) {
    command = buslink::kCmdGetEPRImage;
    return true;
  }
  return false;
}

std::string KnownGroups() {
  std::string names;
  for (int g = 0; g < buslink::kGroupCount; ++g) names += std::string(names.empty() ? "" : ", ") + buslink::GroupText(g);
  return names + ", " + kEepromName;
}

// Separators are dropped anywhere, even inside a pair: "0a:1b" gives 0x0a 0x1b, and "0:a" gives
// 0x0a. An odd digit count fails. Bytes are appended to out only once every character has passed.
bool ParseHex(const std::vector<std::string>& words, std::vector<uint8_t>& out) {
  std::string digits;
  for (const auto& w : words)
    for (char c : w) {
      if (c == ':' || c == '-' || c == ' ' || c == ',') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      digits += c;
    }
  if (digits.empty() || digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// b holds a space, two digits and the terminator: {0x0a, 0xff} gives "0a ff".
std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
    s += b;
  }
  return s;
}

// Longer results are cut to 63 characters.
std::string Format(const char* fmt, double v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

}  // namespace kavractl
