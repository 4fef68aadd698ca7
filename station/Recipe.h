// The recipe of the end-of-line station: the probe type it applies to and the
// steps a new probe goes through, in order, with their parameters and pass
// limits. A recipe is a TOML file:
//
//   [probe]
//   module_code = 3
//   name = "PICO64"
//   firmware = [2.2, 2.3]          # lowest and highest firmware taken
//
//   [[step]]
//   kind = "find"                  # the new probe (serial number 0, or serial_no = N)
//   [[step]]
//   kind = "serial_number"         # issued from the database, noted, written, verified
//   [[step]]
//   kind = "record"                # recorded in the database; must follow serial_number
//   [[step]]
//   kind = "eeprom_image"          # the golden image written, as the EEPROM dialog writes
//   file = "golden.epr"            # one, beside the recipe; the probe's own image is
//                                  # kept in Backup/ beside it, the write read back
//   [[step]]
//   kind = "parameters"
//   file = "set.txt"               # GROUP PARA ITEM TYPE VALUE lines, beside the recipe
//   [[step]]
//   kind = "basic_balancing"       # the operator puts the probe into each medium in turn
//   media = ["air", "water"]       # two or more
//   tp = [60.0, 1500.0]            # each medium's reference tp, ps
//   b0 = [-100.0, 100.0]           # limits of the fitted tp = b0 + b1 * t, then written
//   b1 = [0.8, 1.2]
//   [[step]]
//   kind = "tdr_scan"
//   reflect_level = [80, 95]
//   reflect_time = [1000, 4000]
//   [[step]]
//   kind = "self_test"
//   tests = [1, 2]
//   voltage = [10.0, 30.0]
//   [[step]]
//   kind = "measure"
//   readings = 3
//   medium = "air"                 # the operator is asked to put the probe into it
//   moisture = [-1.0, 1.0]         # each limit [low, high]; a limit left out is not checked
//   temperature = [0.0, 40.0]
//   ec = [0.0, 0.5]
//   [[step]]
//   kind = "event_zero"
//   baud = 9600                    # the probe's working rate, set and read back at it
//
// Loading refuses a recipe with the file, the line and the reason; a key that
// its table does not take (a misspelled limit) is refused by name.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TEprImage;

namespace station {

// A pass band: a value passes when low <= value <= high, both ends
// included. The values held against a band are the probe's single-precision
// readings (or coefficients it stores as such), so the comparison is made at
// that precision: the float nearest to a limit written in decimal is the
// limit (a probe reporting firmware 2.2f, a little above 2.2, passes a band
// ending at 2.2; the next float above it does not).
struct TBand {
  double low = 0, high = 0;
  bool Holds(double v) const {
    const float f = Single(v);
    return f >= Single(low) && f <= Single(high);
  }
  // The float nearest to v; beyond the floats' range the infinity on its side.
  static float Single(double v) {
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
  }
  std::string Text() const;  // "[80, 95]"
};

// One line of a parameter set file.
struct TParamWrite {
  int line = 0;
  int group = 0;  // buslink::ParaGroupIndex
  uint8_t para = 0, item = 0;
  std::vector<uint8_t> bytes;  // the value as it goes to the probe
  std::string text;            // the line as written, for reports
};

enum class StepKind {
  Find,
  SerialNumber,
  Record,
  EepromImage,
  Parameters,
  BasicBalancing,
  TdrScan,
  SelfTest,
  Measure,
  EventZero
};

struct TStep {
  StepKind kind = StepKind::Find;
  std::string name;  // the kind as the recipe spells it
  int line = 0;      // of the recipe
  uint32_t serialNo = 0;  // find: the probe's number (0: a new probe)
  std::string file;       // parameters, eeprom_image: the file as resolved
  std::shared_ptr<const TEprImage> image;  // eeprom_image: the file's image
  std::vector<TParamWrite> writes;
  std::optional<TBand> reflectLevel, reflectTime;  // tdr_scan
  std::vector<int> tests;                          // self_test
  std::optional<TBand> voltage;
  int readings = 1;                                // measure
  std::string medium;  // measure: the reference medium the operator is asked for ("" none)
  std::optional<TBand> moisture, temperature, ec;
  std::vector<std::string> media;                  // basic_balancing
  std::vector<double> refTp;
  std::optional<TBand> b0, b1;
  uint32_t baud = 0;  // event_zero: the working rate left in the probe (0: the rate it has)
};

struct TRecipe {
  std::string path;
  uint8_t moduleCode = 0;
  std::string name;
  TBand firmware{0, 1e9};
  std::vector<TStep> steps;
};

// Reads and checks a recipe; false with "FILE:LINE: reason" in error.
bool LoadRecipe(const std::string& path, TRecipe& recipe, std::string& error);
// The same from text; files named in it are resolved beside `path`.
bool ParseRecipe(const std::string& text, const std::string& path, TRecipe& recipe, std::string& error);

// Reads a parameter set file: "GROUP PARA ITEM TYPE VALUE" a line, GROUP a
// group name ("ApplPara"), TYPE one of u8 s8 u16 s16 u32 f32; blank lines and
// lines starting with '#' are skipped. False with "FILE:LINE: reason".
bool LoadParamSet(const std::string& path, std::vector<TParamWrite>& writes, std::string& error);

}  // namespace station
