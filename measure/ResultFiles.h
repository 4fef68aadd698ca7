// The measurement result files: one class per kind of result, each with its
// dialog settings (default extension text, filter, ask flag, dialog kind, open
// mode) and its operations.
//
//   CTxtTestCAFile ... CTxtTestCSFile  .mca .mck .mcf .mcc .mch .mcs  the six cyclic-mode tests
//   CTxtTestMeasFile                   .mes                           the test page
//
// A result exists in three spellings: the display lines go into the result
// file proper, the English and German lines into the "-EN.csv" and "-DE.csv"
// files beside it. Every file starts with the standard header of the text
// file base and one comment line naming the columns.
//
// The seven classes differ only in their settings and in their kind (names,
// headers, log rules), so the operations live in two shared bases:
// CTxtResultFile saves (all seven), CTxtCyclicResultFile also logs every
// reading and reads a saved run back into a chart (the six cyclic kinds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/TxtFile.h"

namespace measure {
// What tells one kind of result file from another; the table of the seven
// kinds is kept with the operations.
struct TResultKind;
}  // namespace measure

class CTxtResultFile : public CTxtFile {
 public:
  // Messages of the result files.
  static constexpr const char* kMsgWriteFailed = "Failed to write file!";
  static constexpr const char* kMsgCsvWriteFailed = "#1301,Failed to write file!";
  static constexpr const char* kMsgReadFailed = "#2502,Failed to read file!";
  // The CSV companions' suffixes.
  static constexpr const char* kEnglishSuffix = "-EN.csv";
  static constexpr const char* kGermanSuffix = "-DE.csv";

  // Call SaveLines, then SaveEnglish only if it succeeded, then SaveGerman
  // only if that did.
  //
  // Result file in a save dialog proposing the kind's name for the serial
  // number (and, for the cyclic kinds, the time to the second).
  int SaveLines(const std::string& folder, uint32_t serialNo, const std::vector<std::string>& lines);
  // Beside the last result file: its extension replaced by "-EN.csv".
  int SaveEnglish(const std::vector<std::string>& lines);
  // "-EN.csv" of the last path replaced by "-DE.csv".
  int SaveGerman(const std::vector<std::string>& lines);

 protected:
  // Every result class starts with ask flag 1, an open dialog and open mode 2,
  // and the default extension text and filter of its kind.
  explicit CTxtResultFile(const measure::TResultKind& kind);

  // Names the file for the serial number: the cyclic kinds get the folder as
  // handed in (with its separator) and a time stamp, the test page's folder
  // gets a separator and no stamp.
  void NameFile(const std::string& folder, uint32_t serialNo, const char* timePattern);

  const measure::TResultKind& m_kind;

 private:
  // A CSV companion: the last path and name with `from` replaced by `to`.
  int SaveCsv(const std::string& from, const std::string& to, const char* header,
              const std::vector<std::string>& lines);
};

class CTxtCyclicResultFile : public CTxtResultFile {
 public:
  // Without asking: a set newFile flag starts a new log name (serial number
  // and time), otherwise the previous name is kept. An existing log gets the
  // newest line (CS: the `count` newest lines, oldest first); a missing one is
  // written new with header, column line and all lines (CA: the newest only).
  int LogLines(const std::string& folder, uint32_t serialNo, const std::vector<std::string>& lines, int newFile,
               int count = 5);
  // The user opens a result file of this kind; each data line becomes one
  // chart sample whose time is its line number (CS: 275 ms per line). The
  // outputs are untouched when no file was read.
  int ReadChart(const std::string& folder, std::vector<int32_t>& time, std::vector<float>& first,
                std::vector<float>& second, int& count);

 protected:
  using CTxtResultFile::CTxtResultFile;
};

// Results of the test in measuring mode CA (.mca).
class CTxtTestCAFile : public CTxtCyclicResultFile {
 public:
  CTxtTestCAFile();
};

// Results of the test in measuring mode CK (.mck).
class CTxtTestCKFile : public CTxtCyclicResultFile {
 public:
  CTxtTestCKFile();
};

// Results of the test in measuring mode CF (.mcf).
class CTxtTestCFFile : public CTxtCyclicResultFile {
 public:
  CTxtTestCFFile();
};

// Results of the test in measuring mode CC (.mcc).
class CTxtTestCCFile : public CTxtCyclicResultFile {
 public:
  CTxtTestCCFile();
};

// Results of the test in measuring mode CH (.mch).
class CTxtTestCHFile : public CTxtCyclicResultFile {
 public:
  CTxtTestCHFile();
};

// Results of the test in measuring mode CS (.mcs): successive samples.
class CTxtTestCSFile : public CTxtCyclicResultFile {
 public:
  CTxtTestCSFile();
};

// Results of the test page (.mes): the three save operations only.
class CTxtTestMeasFile : public CTxtResultFile {
 public:
  CTxtTestMeasFile();
};
