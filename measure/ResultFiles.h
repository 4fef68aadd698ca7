// The measurement result files: the log, save and read-back operations of the
// seven result file classes.
//
// The classes themselves (default extension text, filter, ask flag, dialog
// kind and open mode) live with the text file base in files/; here they get
// the operations that the test page and the cyclic-mode tests call. The
// classes of this namespace keep the names of their bases:
// measure::CTxtTestCAFile is ::CTxtTestCAFile with LogLines, SaveLines,
// SaveEnglish, SaveGerman and ReadChart.
//
// A result exists in three spellings: the display lines go into the result
// file proper, the English and German lines into the "-EN.csv" and "-DE.csv"
// files beside it. Every file starts with the standard header of the text
// file base and one comment line naming the columns.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "TxtFile.h"
#include "TxtTestCAFile.h"
#include "TxtTestCCFile.h"
#include "TxtTestCFFile.h"
#include "TxtTestCHFile.h"
#include "TxtTestCKFile.h"
#include "TxtTestCSFile.h"
#include "TxtTestMeasFile.h"

namespace measure {

// What distinguishes one kind of result file from another.
struct TResultKind {
  const char* word;            // name prefix, e.g. "MeasureCC"
  const char* extension;       // e.g. ".mcc"
  const char* logTimePattern;  // strftime pattern of the log name's time stamp
  bool logNewestOnly;          // a new log starts with the newest line only (CA)
  bool successive;             // successive samples (CS): five values per line
  const char* header;          // comment line of the result file
  const char* englishHeader;
  const char* germanHeader;
  const char* saveFailure;     // message when the result file cannot be written
};

namespace kinds {
extern const TResultKind CA, CK, CF, CC, CH, CS, Meas;
}

// Messages of the result files.
inline constexpr const char* kMsgWriteFailed = "Failed to write file!";
inline constexpr const char* kMsgCsvWriteFailed = "#1301,Failed to write file!";
inline constexpr const char* kMsgReadFailed = "#2502,Failed to read file!";

// The CSV companions' suffixes.
inline constexpr const char* kEnglishSuffix = "-EN.csv";
inline constexpr const char* kGermanSuffix = "-DE.csv";

namespace resultfile {

// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
// Leading and trailing blanks removed.
std::string TrimBlanks(const std::string& text);
// Local time formatted with a strftime pattern.
std::string TimeText(std::time_t when, const char* pattern);

// The values a chart takes from one data line of a result file: for the
// statistics kinds MoistAve and EC (the first and third real), for CS the
// moisture and the TDR value. Words that are missing or no number give 0;
// words of any length are accepted.
void ChartValues(const TResultKind& kind, const std::string& line, float& first, float& second);

// The operations, on any text file object prepared as the kind's class.
int LogLines(CTxtFile& file, const TResultKind& kind, const std::string& folder, uint32_t serialNo,
             const std::vector<std::string>& lines, int newFile, int count);
int SaveLines(CTxtFile& file, const TResultKind& kind, const std::string& folder, uint32_t serialNo,
              const std::vector<std::string>& lines);
int SaveEnglish(CTxtFile& file, const TResultKind& kind, const std::vector<std::string>& lines);
int SaveGerman(CTxtFile& file, const TResultKind& kind, const std::vector<std::string>& lines);
int ReadChart(CTxtFile& file, const TResultKind& kind, const std::string& folder, std::vector<int32_t>& time,
              std::vector<float>& first, std::vector<float>& second, int& count);

}  // namespace resultfile

// The three save operations, shared by all seven classes. Call SaveLines,
// then SaveEnglish only if it succeeded, then SaveGerman only if that did.
template <class Base, const TResultKind& Kind>
class CResultFile : public Base {
 public:
  // Result file in a save dialog proposing the kind's name for the serial
  // number (and, for the cyclic kinds, the time to the second).
  int SaveLines(const std::string& folder, uint32_t serialNo, const std::vector<std::string>& lines) {
    return resultfile::SaveLines(*this, Kind, folder, serialNo, lines);
  }
  // Beside the last result file: its extension replaced by "-EN.csv".
  int SaveEnglish(const std::vector<std::string>& lines) { return resultfile::SaveEnglish(*this, Kind, lines); }
  // "-EN.csv" of the last path replaced by "-DE.csv".
  int SaveGerman(const std::vector<std::string>& lines) { return resultfile::SaveGerman(*this, Kind, lines); }
};

// The cyclic kinds also log every reading and read a saved run back into a chart.
template <class Base, const TResultKind& Kind>
class CCyclicResultFile : public CResultFile<Base, Kind> {
 public:
  // Without asking: a set newFile flag starts a new log name (serial number
  // and time), otherwise the previous name is kept. An existing log gets the
  // newest line (CS: the `count` newest lines, oldest first); a missing one is
  // written new with header, column line and all lines (CA: the newest only).
  int LogLines(const std::string& folder, uint32_t serialNo, const std::vector<std::string>& lines, int newFile,
               int count = 5) {
    return resultfile::LogLines(*this, Kind, folder, serialNo, lines, newFile, Kind.successive ? count : 1);
  }
  // The user opens a result file of this kind; each data line becomes one
  // chart sample whose time is its line number (CS: 275 ms per line). The
  // outputs are untouched when no file was read.
  int ReadChart(const std::string& folder, std::vector<int32_t>& time, std::vector<float>& first,
                std::vector<float>& second, int& count) {
    return resultfile::ReadChart(*this, Kind, folder, time, first, second, count);
  }
};

using CTxtTestCAFile = CCyclicResultFile<::CTxtTestCAFile, kinds::CA>;
using CTxtTestCKFile = CCyclicResultFile<::CTxtTestCKFile, kinds::CK>;
using CTxtTestCFFile = CCyclicResultFile<::CTxtTestCFFile, kinds::CF>;
using CTxtTestCCFile = CCyclicResultFile<::CTxtTestCCFile, kinds::CC>;
using CTxtTestCHFile = CCyclicResultFile<::CTxtTestCHFile, kinds::CH>;
using CTxtTestCSFile = CCyclicResultFile<::CTxtTestCSFile, kinds::CS>;
using CTxtTestMeasFile = CResultFile<::CTxtTestMeasFile, kinds::Meas>;

}  // namespace measure
