#include "measure/MeasLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace measline {

float CorrectMoisture(float tempMoist, float density) {
  const float moist = tempMoist + 15.641f - 11.211f * density;
  return moist > 100.0f ? 100.0f : moist;
}

int MakeLine(TMeasurePara& record, float density, std::time_t now, TMeasLine& line) {
  if (record.TempMst < 0.0f) record.TempMst = 0.0f;
  record.Moist = CorrectMoisture(record.TempMst, density);
  if (record.CompMatTemp > 6000.0f) {
    const float decoded = DecodeMatTemp(record.CompMatTemp);
    record.MeasMatTemp = decoded;
    record.CompMatTemp = decoded;
  }
  if (density == 0.0f) return 0;

  TMeasLine l{};
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(l.TimeDate, sizeof l.TimeDate, "%H:%M:%S   %d-%m-%Y", &local) == 0) l.TimeDate[0] = '\0';
  l.MeasCount = record.MesCount;
  l.CalcuCount = record.CalCount;
  l.CountASICTC = record.ASICCount;
  l.ASICTemp = record.ASICTemp;
  l.t = record.t;
  l.tp = record.tp;
  l.StdMoist = record.StdMst;
  l.MatMoist = record.MatMst;
  l.TempMoist = record.TempMst;
  l.Moist = record.Moist;
  l.TDR = record.TDRLevel;
  l.MeasMatTemp = record.MeasMatTemp;
  l.CompMatTemp = record.CompMatTemp;
  l.Density = density;
  l.DryGravMoist = l.Moist / density;
  l.WetGravMoist = l.DryGravMoist / (l.DryGravMoist / 100.0f + 1.0f);
  l.EC = record.EC;
  l.Info2 = record.Info2;
  line = l;
  return 1;
}

namespace {

const char* FormatOf(MeasLineKind kind) {
  switch (kind) {
    case MeasLineKind::Display:
      return "%d  %s  %d  %.3f  %.3f  %.2f  %.3f  %.3f  %.3f  %.3f  %.3f  %.3f  %.1f  %.2f  %.2f  %.4f  %.3f  %.3f  "
             "%.3f  %.3f\n";
    case MeasLineKind::English:
      return "%d, %s, %d, %.3f, %.3f, %.2f, %.3f, %.3f, %.3f, %.3f, %.3f, %.3f, %.1f, %.2f, %.2f, %.4f, %.3f, %.3f, "
             "%.3f, %.3f\n";
    case MeasLineKind::German:
      return "%d; %s; %d; %.3f; %.3f; %.2f; %.3f; %.3f; %.3f; %.3f; %.3f; %.3f; %.1f; %.2f; %.2f; %.4f; %.3f; %.3f; "
             "%.3f; %.3f\n";
  }
  return "";
}

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  // A float widened to double can print up to about 50 digits, so the length
  // is asked first instead of trusting a fixed buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
#pragma GCC diagnostic pop
  return text;
}

}  // namespace

std::string Format(const TMeasLine& l, MeasLineKind kind, int no) {
  auto d = [](float v) { return static_cast<double>(v); };
  std::string text = Printf(FormatOf(kind), no, l.TimeDate, l.MeasCount, d(l.CalcuCount), d(l.CountASICTC),
                            d(l.ASICTemp), d(l.t), d(l.tp), d(l.StdMoist), d(l.MatMoist), d(l.TempMoist),
                            d(l.Moist), d(l.TDR), d(l.MeasMatTemp), d(l.CompMatTemp), d(l.Density),
                            d(l.DryGravMoist), d(l.WetGravMoist), d(l.EC), d(l.Info2));
  if (kind == MeasLineKind::German) {
    for (char& c : text)
      if (c == '.') c = ',';
  }
  return text;
}

std::vector<std::string> SplitWords(const std::string& displayText) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = displayText.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (words.size() < static_cast<size_t>(kWords)) {
    while (i < n && blank(displayText[i])) ++i;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && !blank(displayText[i])) ++i;
    words.push_back(displayText.substr(start, std::min<size_t>(i - start, kMaxWordLength)));
  }
  return words;
}

}  // namespace measline

std::string CMeasLines::DisplayText(size_t i) const {
  return measline::Format(lines_[displayStart_ + i], MeasLineKind::Display, static_cast<int>(i + 1));
}
std::string CMeasLines::EnglishText(size_t i) const {
  return measline::Format(lines_[i], MeasLineKind::English, static_cast<int>(i + 1));
}
std::string CMeasLines::GermanText(size_t i) const {
  return measline::Format(lines_[i], MeasLineKind::German, static_cast<int>(i + 1));
}

std::vector<std::string> CMeasLines::DisplayLines() const {
  std::vector<std::string> out;
  out.reserve(DisplayCount());
  for (size_t i = 0; i < DisplayCount(); ++i) out.push_back(DisplayText(i));
  return out;
}
std::vector<std::string> CMeasLines::EnglishLines() const {
  std::vector<std::string> out;
  out.reserve(CsvCount());
  for (size_t i = 0; i < CsvCount(); ++i) out.push_back(EnglishText(i));
  return out;
}
std::vector<std::string> CMeasLines::GermanLines() const {
  std::vector<std::string> out;
  out.reserve(CsvCount());
  for (size_t i = 0; i < CsvCount(); ++i) out.push_back(GermanText(i));
  return out;
}
