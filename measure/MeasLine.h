// Measurement lines of the test page: one measurement (taken from the probe or
// calculated from its calibration) becomes one line in three spellings, the
// display text (fields separated by two blanks), the English CSV text (", ",
// decimal points) and the German CSV text ("; ", decimal commas).
//
// A line is kept as its values, not as three texts: the three spellings differ
// only in separators and in their running number, so they are formatted when
// they are needed (list rebuild, save). This keeps a long cycle at one small
// fixed-size entry per measurement.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "probemath/MatTemp.h"
#include "buslink/Records.h"

// The values of one finished measurement line, in line order. Single reals
// are widened to double precision only when formatted.
struct TMeasLine {
  char TimeDate[24];  // "%H:%M:%S   %d-%m-%Y" of the local time
  int32_t MeasCount;
  float CalcuCount;
  float CountASICTC;
  float ASICTemp;
  float t;
  float tp;
  float StdMoist;
  float MatMoist;
  float TempMoist;
  float Moist;
  float TDR;
  float MeasMatTemp;
  float CompMatTemp;
  float Density;
  float DryGravMoist;
  float WetGravMoist;
  float EC;
  float Info2;
};

enum class MeasLineKind { Display, English, German };

namespace measline {

inline constexpr int kWords = 21;         // words of a display line (time and date are two)
inline constexpr int kMaxWordLength = 19; // longest word shown in one list cell

// Moisture correction for the dry density: TempMoist + 15.641 - 11.211 x density,
// at most 100, in single precision.
float CorrectMoisture(float tempMoist, float density);

// A material temperature above 6000 carries a negative temperature as the
// 16-bit two's complement of ten times its value: 6552.0 stands for -1.6.
// Other values are returned unchanged. (The calibration dialogs decode it too.)
using calib::DecodeMatTemp;

// Steps of adding a line from a record: clamps a negative TempMoist to 0,
// replaces Moist by the density-corrected moisture and decodes a negative
// material temperature, all in the record; then fills line with the values
// and the gravimetric moistures. Returns 0 (record already corrected, line
// untouched) when the density is 0, since the gravimetric moistures divide by it.
int MakeLine(TMeasurePara& record, float density, std::time_t now, TMeasLine& line);

// The line's text in one spelling with its running number, ending in "\n".
std::string Format(const TMeasLine& line, MeasLineKind kind, int no);

// The words of the line's display text (each value, the time and the date a
// word each), each cut to kMaxWordLength characters, from the line itself.
std::vector<std::string> DisplayWords(const TMeasLine& line, int no);

// Splits a display text into its blank-separated words, each cut to
// kMaxWordLength characters; at most kWords words.
std::vector<std::string> SplitWords(const std::string& displayText);

}  // namespace measline

// The page's three line lists. The English and German lists hold every line
// since the page opened; the display list is the newest part of them that
// began with the last "Clear Data" or "Cycle Measure". All three are views of
// one list of values.
class CMeasLines {
 public:
  void Add(const TMeasLine& line) { lines_.push_back(line); }
  // Empties the display list; the CSV lists keep their lines and numbering.
  void ClearDisplay() { displayStart_ = lines_.size(); }

  size_t DisplayCount() const { return lines_.size() - displayStart_; }
  size_t CsvCount() const { return lines_.size(); }

  // i counts from 0, oldest first; the running number is i + 1 in its list.
  std::string DisplayText(size_t i) const;
  std::string EnglishText(size_t i) const;
  std::string GermanText(size_t i) const;
  const TMeasLine& DisplayLine(size_t i) const { return lines_[displayStart_ + i]; }

  std::vector<std::string> DisplayLines() const;
  std::vector<std::string> EnglishLines() const;
  std::vector<std::string> GermanLines() const;

 private:
  std::vector<TMeasLine> lines_;
  size_t displayStart_ = 0;
};
