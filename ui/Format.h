// printf-style formatting into a std::string of whatever length the text
// takes (list cells, file lines and messages built from numbers).
#pragma once

#include <cstdio>
#include <string>

namespace ui {

template <typename... Args>
std::string Format(const char* format, Args... values) {
  const int n = std::snprintf(nullptr, 0, format, values...);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.pop_back();
  return text;
}

}  // namespace ui
