/*
 * Turns one probe record into a measurement line and formats lines as text. MakeLine corrects the
 * record in place and copies its values, with the gravimetric moistures, into a TMeasLine. Format
 * and DisplayWords both build on Fields, which prints the number, the time and date, the count and
 * then each entry of kRealFields through Printf. CMeasLines stores only values and formats each
 * spelling when asked; the display list is the tail that starts at displayStart_.
 */
#include "measure/MeasLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace measline {

float CorrectMoisture(float tempMoist, float density) {
  // With tempMoist 10 and density 1.5: 10 + 15.641 - 16.8165 = 8.8245; only the upper bound is
  // clamped, so a result below 0 passes through.
  const float moist = tempMoist + 15.641f - 11.211f * density;
  return moist > 100.0f ? 100.0f : moist;
}

int MakeLine(TMeasurePara& record, float density, std::time_t now, TMeasLine& line) {
  if (record.TempMst < 0.0f) record.TempMst = 0.0f;
  record.Moist = CorrectMoisture(record.TempMst, density);
  // Both temperature fields get the decoded value, so the line shows the same number in
  // MeasMatTemp and CompMatTemp.
  if (record.CompMatTemp > 6000.0f) {
    const float decoded = DecodeMatTemp(record.CompMatTemp);
    record.MeasMatTemp = decoded;
    record.CompMatTemp = decoded;
  }
  if (density == 0.0f) return 0;

  TMeasLine l{};
  std::tm local{};
  localtime_r(&now, &local);
  // strftime gives 0 when the text does not fit the 24 bytes; the field is then left empty instead
  // of undefined.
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
  // With Moist 20 and density 2: DryGravMoist 10, WetGravMoist 10 / 1.1 = 9.091.
  l.DryGravMoist = l.Moist / density;
  l.WetGravMoist = l.DryGravMoist / (l.DryGravMoist / 100.0f + 1.0f);
  l.EC = record.EC;
  l.Info2 = record.Info2;
  line = l;
  return 1;
}

namespace {

// The separator between the values of a line in each spelling.
const char* SeparatorOf(MeasLineKind kind) {
  switch (kind) {
    case MeasLineKind::Display: return "  ";
    case MeasLineKind::English: return ", ";
    case MeasLineKind::German: return "; ";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// The real values of a line after its number, time and date and count, in
// line order, each with its format.
struct TRealField {
  const char* format;
  float TMeasLine::*value;
};
// The order here is the column order after the count; the format sets each column's decimals.
constexpr TRealField kRealFields[] = {
    {"%.3f", &TMeasLine::CalcuCount},  {"%.3f", &TMeasLine::CountASICTC},  {"%.2f", &TMeasLine::ASICTemp},
    {"%.3f", &TMeasLine::t},           {"%.3f", &TMeasLine::tp},           {"%.3f", &TMeasLine::StdMoist},
    {"%.3f", &TMeasLine::MatMoist},    {"%.3f", &TMeasLine::TempMoist},    {"%.3f", &TMeasLine::Moist},
    {"%.1f", &TMeasLine::TDR},         {"%.2f", &TMeasLine::MeasMatTemp},  {"%.2f", &TMeasLine::CompMatTemp},
    {"%.4f", &TMeasLine::Density},     {"%.3f", &TMeasLine::DryGravMoist}, {"%.3f", &TMeasLine::WetGravMoist},
    {"%.3f", &TMeasLine::EC},          {"%.3f", &TMeasLine::Info2},
};

template <typename... Args>
std::string Printf(const char* format, Args... args) {
  // A float widened to double can print up to about 50 digits, so the length
  // is asked first instead of trusting a fixed buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(nullptr, 0, format, args...);
  // A negative length is a formatting error; both it and empty output give an empty text.
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  // The extra byte is room for the terminator the string already keeps past its size.
  std::snprintf(text.data(), text.size() + 1, format, args...);
#pragma GCC diagnostic pop
  return text;
}

}  // namespace

namespace {

// The line's values as text: its number, the time and date, the count and
// the reals, each as its format gives it.
std::vector<std::string> Fields(const TMeasLine& l, int no) {
  // strnlen stops at the array's end if TimeDate holds no terminator.
  std::vector<std::string> fields = {Printf("%d", no), std::string(l.TimeDate, strnlen(l.TimeDate, sizeof l.TimeDate)),
                                     Printf("%d", l.MeasCount)};
  for (const TRealField& f : kRealFields) fields.push_back(Printf(f.format, static_cast<double>(l.*f.value)));
  return fields;
}

}  // namespace

std::string Format(const TMeasLine& l, MeasLineKind kind, int no) {
  std::string text;
  // The separator goes only between fields, never before the first.
  for (const std::string& field : Fields(l, no)) text += (text.empty() ? "" : SeparatorOf(kind)) + field;
  text += "\n";
  // Time and date use ':' and '-', so only decimal points turn into commas: "1.500" becomes
  // "1,500".
  if (kind == MeasLineKind::German) {
    for (char& c : text)
      if (c == '.') c = ',';
  }
  return text;
}

std::vector<std::string> DisplayWords(const TMeasLine& l, int no) {
  // The time and the date are a word each, as the list shows them.
  std::string joined;
  // TimeDate has blanks between time and date, so its 20 fields split into kWords, 21 words.
  for (const std::string& field : Fields(l, no)) joined += field + " ";
  return SplitWords(joined);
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
  // Display numbers restart at 1 after ClearDisplay; the CSV lists number from the page's first
  // line.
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
