#include "measure/ResultFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "ui/Host.h"
#include "files/TextNumbers.h"

namespace measure {

struct TResultKind {
  const char* defaultExt;      // the file dialog's default extension text
  const char* filter;          // the file dialog's filter
  const char* word;            // name prefix, e.g. "MeasureCC"
  const char* extension;       // e.g. ".mcc"
  const char* logTimePattern;  // strftime pattern of the log name's time stamp (none: test page)
  bool logNewestOnly;          // a new log starts with the newest line only (CA)
  bool successive;             // successive samples (CS): five values per line
  const char* header;          // comment line of the result file
  const char* englishHeader;
  const char* germanHeader;
  const char* saveFailure;     // message when the result file cannot be written
};

}  // namespace measure

using measure::TResultKind;

namespace {

constexpr const char* kStatHeader =
    ";No Time Date MoistAve MatTemp EC-Kavra TDRAve DeltaCount tpAve Moist1 Moist2 Moist3 Moist4 TDR1 TDR2 TDR3 "
    "TDR4\n";
constexpr const char* kStatEnglish =
    "No,Time,Date,MoistAve,MatTemp,EC-Kavra,TDRAve,DeltaCount,tpAve,Moist1,Moist2,Moist3,Moist4,TDR1,TDR2,TDR3,TDR4\n";
constexpr const char* kStatGerman =
    "No;Time;Date;MoistAve;MatTemp;EC-Kavra;TDRAve;DeltaCount;tpAve;Moist1;Moist2;Moist3;Moist4;TDR1;TDR2;TDR3;TDR4\n";
constexpr const char* kMinuteStamp = "-%Y%m%d%H%M";
constexpr const char* kSecondStamp = "-%Y%m%d%H%M%S";

const TResultKind kCA{"MeasureCA", "MeasureCA Files(*.mca)|*.mca|All(*.*)|*.*||",
                      "MeasureCA", ".mca", kMinuteStamp, true,  false, kStatHeader, kStatEnglish, kStatGerman,
                      CTxtResultFile::kMsgWriteFailed};
const TResultKind kCK{"MeasureCK", "MeasureCK Files(*.mck)|*.mck|All(*.*)|*.*||",
                      "MeasureCK", ".mck", kSecondStamp, false, false, kStatHeader, kStatEnglish, kStatGerman,
                      CTxtResultFile::kMsgWriteFailed};
const TResultKind kCF{"MeasureCF", "MeasureCF Files(*.mcf)|*.mcf|All(*.*)|*.*||",
                      "MeasureCF", ".mcf", kSecondStamp, false, false, kStatHeader, kStatEnglish, kStatGerman,
                      CTxtResultFile::kMsgWriteFailed};
// The filter's description reads "MeasureCA": the text the dialog has always shown for .mcc files.
const TResultKind kCC{"MeasureCC", "MeasureCA Files(*.mcc)|*.mcc|All(*.*)|*.*||",
                      "MeasureCC", ".mcc", kSecondStamp, false, false, kStatHeader, kStatEnglish, kStatGerman,
                      CTxtResultFile::kMsgWriteFailed};
const TResultKind kCH{"MeasureCH", "MeasureCH Files(*.mch)|*.mch|All(*.*)|*.*||",
                      "MeasureCH", ".mch", kSecondStamp, false, false, kStatHeader, kStatEnglish, kStatGerman,
                      CTxtResultFile::kMsgWriteFailed};
const TResultKind kCS{"MeasureCS",
                      "MeasureCS Files(*.mcs)|*.mcs|All(*.*)|*.*||",
                      "MeasureCS",
                      ".mcs",
                      kSecondStamp,
                      false,
                      true,
                      ";No Time Date Moist TDR\n",
                      "No,Time,Date,Moist,TDR\n",
                      "No;Time;Date;Moist;TDR\n",
                      CTxtResultFile::kMsgWriteFailed};
const TResultKind kMeas{
    "TestMeasure",
    "TestMeasure Files(*.mes)|*.mes|All(*.*)|*.*||",
    "TestMeas",
    ".mes",
    nullptr,
    false,
    false,
    "; No   Time   Date  MeasCount  CalcuCount CountASICTC  ASICTemp t  tp  StdMoist  MatMoist TempMoist Moist TDR  "
    "MeasMatTemp  CompMatTemp Density DryGravMoist WetGravMoist EC Info2\n",
    "No, TimeDate, MeasCount, CalcuCount, CountASICTC, ASICTemp, t, tp, StdMoist, "
    "MatMoist,TempMoist,Moist,TDR,MeasMatTemp,CompMatTemp,Density,DryGravMoist,WetGravMoist,EC,Info2\n",
    "No; TimeDate; MeasCount; CalcuCount; CountASICTC; ASICTemp; t; tp; StdMoist; "
    "MatMoist;TempMoist;Moist;TDR;MeasMatTemp;CompMatTemp;Density;DryGravMoist;WetGravMoist;EC;Info2\n",
    CTxtResultFile::kMsgCsvWriteFailed};

// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Local time formatted with a strftime pattern.
std::string TimeText(std::time_t when, const char* pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, n);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(CTxtFile::Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The values a chart takes from one data line of a result file: for the
// statistics kinds MoistAve and EC (the first and third real), for CS the
// moisture and the TDR value. Words that are missing or no number give 0;
// words of any length are accepted. The numbers carry decimal points whatever
// the process locale (the desktop program runs in the user's locale).
void ChartValues(const TResultKind& kind, const std::string& line, float& first, float& second) {
  // Words: number, time, date, then the reals (statistics: MoistAve, MatTemp,
  // EC, ...; successive: moisture, TDR value).
  const size_t firstWord = 3;
  const size_t secondWord = kind.successive ? 4 : 5;
  first = 0.0f;
  second = 0.0f;
  size_t i = 0, word = 0;
  const size_t n = line.size();
  while (word <= secondWord) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && line[i] != ' ' && line[i] != '\t') ++i;
    if (word == firstWord || word == secondWord) {
      const std::string text = line.substr(start, i - start);
      (word == firstWord ? first : second) = files::ScanFloat(text.c_str());
    }
    ++word;
  }
}

void Fail(const char* message) { ui::MessageBox(message); }

}  // namespace

CTxtResultFile::CTxtResultFile(const TResultKind& kind) : m_kind(kind) {
  ApplySettings({kind.defaultExt, kind.filter, 1, kindOpen, modeCreate});
}

void CTxtResultFile::NameFile(const std::string& folder, uint32_t serialNo, const char* timePattern) {
  if (!timePattern) {
    NameFromNumber(folder, m_kind.word, Decimal(serialNo), m_kind.extension);
    return;
  }
  const std::string name =
      m_kind.word + Decimal(serialNo) + TimeText(ui::CurrentHost().Now(), timePattern) + m_kind.extension;
  SetPathName(Trim(folder) + name, name);
}

int CTxtResultFile::SaveLines(const std::string& folder, uint32_t serialNo, const std::vector<std::string>& lines) {
  SetAskFlag(1);
  SetDialogKind(kindSave);
  SetOpenMode(modeCreate);
  NameFile(folder, serialNo, m_kind.logTimePattern ? kSecondStamp : nullptr);
  const int ok = WriteLines({m_kind.header}, lines);
  if (!ok && !Cancelled()) Fail(m_kind.saveFailure);
  return ok;
}

int CTxtResultFile::SaveCsv(const std::string& from, const std::string& to, const char* header,
                            const std::vector<std::string>& lines) {
  SetAskFlag(0);
  SetDialogKind(kindSave);
  SetOpenMode(modeCreate);
  SetPathName(ReplaceAll(PathName(), from, to), ReplaceAll(FileName(), from, to));
  const int ok = WriteLines({header}, lines);
  if (!ok && !Cancelled()) Fail(kMsgCsvWriteFailed);
  return ok;
}

int CTxtResultFile::SaveEnglish(const std::vector<std::string>& lines) {
  return SaveCsv(m_kind.extension, kEnglishSuffix, m_kind.englishHeader, lines);
}

int CTxtResultFile::SaveGerman(const std::vector<std::string>& lines) {
  return SaveCsv(kEnglishSuffix, kGermanSuffix, m_kind.germanHeader, lines);
}

int CTxtCyclicResultFile::LogLines(const std::string& folder, uint32_t serialNo,
                                   const std::vector<std::string>& lines, int newFile, int count) {
  if (!m_kind.successive) count = 1;
  SetAskFlag(0);
  SetOpenMode(modeAppend);
  if (newFile || PathName().empty()) NameFile(folder, serialNo, m_kind.logTimePattern);
  int ok;
  if (Exists(PathName())) {
    if (lines.empty()) return 1;
    const size_t n = count < 1 ? 1 : std::min(static_cast<size_t>(count), lines.size());
    std::string text;
    for (size_t i = lines.size() - n; i < lines.size(); ++i) text += lines[i];
    ok = AppendLine(text);
  } else if (m_kind.logNewestOnly) {
    ok = WriteLastLine({m_kind.header}, lines);
  } else {
    ok = WriteLines({m_kind.header}, lines);
  }
  if (!ok && !Cancelled()) Fail(kMsgWriteFailed);
  return ok;
}

int CTxtCyclicResultFile::ReadChart(const std::string& folder, std::vector<int32_t>& time, std::vector<float>& first,
                                    std::vector<float>& second, int& count) {
  // The dialog proposes "*" and the extension in the folder; the folder may
  // arrive with or without its separator.
  const std::string wildcard = std::string("*") + m_kind.extension;
  std::string path = folder;
  if (!path.empty() && path.back() != kSeparator) path += kSeparator;
  SetPathName(path + wildcard, wildcard);
  SetFolder(folder);
  SetAskFlag(1);
  SetDialogKind(kindOpen);
  SetOpenMode(modeRead);
  std::vector<std::string> comments, data;
  if (!ReadLines(comments, data)) {
    if (!Cancelled()) Fail(kMsgReadFailed);
    return 0;
  }
  const int32_t step = m_kind.successive ? 275 : 1;
  std::vector<int32_t> t(data.size());
  std::vector<float> a(data.size()), b(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    t[i] = static_cast<int32_t>(static_cast<int64_t>(i + 1) * step);
    ChartValues(m_kind, data[i], a[i], b[i]);
  }
  time = std::move(t);
  first = std::move(a);
  second = std::move(b);
  count = static_cast<int>(data.size());
  return 1;
}

// Each class is its kind: settings, names, headers and log rules.

CTxtTestCAFile::CTxtTestCAFile() : CTxtCyclicResultFile(kCA) {}

CTxtTestCKFile::CTxtTestCKFile() : CTxtCyclicResultFile(kCK) {}

CTxtTestCFFile::CTxtTestCFFile() : CTxtCyclicResultFile(kCF) {}

CTxtTestCCFile::CTxtTestCCFile() : CTxtCyclicResultFile(kCC) {}

CTxtTestCHFile::CTxtTestCHFile() : CTxtCyclicResultFile(kCH) {}

CTxtTestCSFile::CTxtTestCSFile() : CTxtCyclicResultFile(kCS) {}

CTxtTestMeasFile::CTxtTestMeasFile() : CTxtResultFile(kMeas) {}
