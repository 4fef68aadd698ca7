/*
 * Converts numbers to and from the text files' format without depending on the process locale.
 * Reals are scanned with strtof_l against one C locale, and integers with strtoll in base 10.
 * Output goes through std::to_chars at a given precision. The ScanNext functions move pos past
 * what they read, so a caller can walk a line of numbers one after another.
 */
#include "files/TextNumbers.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace files {

namespace {

locale_t CLocale() {
  // A function-local static, so the C locale is made once, on the first call, and the same one is
  // used for every later scan.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

std::string Format(double value, int decimals, std::chars_format fmt) {
  // A negative precision falls back to 6, printf's default.
  if (decimals < 0) decimals = 6;
  // Room for 309 integer digits, the sign, the point, the exponent and the decimals.
  std::string out(static_cast<std::size_t>(decimals) + 330, '\0');
  auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), value, fmt, decimals);
  // If the conversion fails, the result is an empty string rather than part of the text.
  if (ec != std::errc()) return {};
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace

float ScanFloat(const char* text) {
  char* end = nullptr;
  float v = strtof_l(text, &end, CLocale());
  // end == text means nothing could be read. For example, "abc" gives 0, and "1.5x" gives 1.5.
  return end == text ? 0.0f : v;
}

long long ScanInteger(const char* text) {
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  return end == text ? 0 : v;
}

bool ScanNextInteger(const std::string& text, std::size_t& pos, long long& value) {
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* end = nullptr;
  long long v = std::strtoll(start, &end, 10);
  if (end == start) return false;
  value = v;
  // pos moves past the leading white space as well as the digits. For example, in "3 4.5" from pos
  // 0, ScanNextInteger gives 3 and pos 1; ScanNextFloat then skips the blank, reads 4.5 and leaves
  // pos at 5.
  pos += static_cast<std::size_t>(end - start);
  return true;
}

bool ScanNextFloat(const std::string& text, std::size_t& pos, float& value) {
  if (pos >= text.size()) return false;
  const char* start = text.c_str() + pos;
  char* end = nullptr;
  float v = strtof_l(start, &end, CLocale());
  if (end == start) return false;
  value = v;
  pos += static_cast<std::size_t>(end - start);
  return true;
}

std::string FormatExp(double value, int decimals) { return Format(value, decimals, std::chars_format::scientific); }
std::string FormatFixed(double value, int decimals) { return Format(value, decimals, std::chars_format::fixed); }

}  // namespace files
