#include "ResultFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "Host.h"

namespace measure {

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

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(CTxtFile::Resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Cyclic kinds: the folder arrives with its separator; the test page's folder
// arrives without one and gets it here.
void NameFile(CTxtFile& file, const TResultKind& kind, const std::string& folder, uint32_t serialNo,
              const char* timePattern) {
  const std::string stamp = timePattern ? resultfile::TimeText(ui::CurrentHost().Now(), timePattern) : std::string();
  const std::string name = kind.word + std::to_string(serialNo) + stamp + kind.extension;
  std::string path = resultfile::TrimBlanks(folder);
  if (!timePattern) path += CTxtFile::kSeparator;
  file.SetPathName(path + name, name);
}

void Fail(const char* message) { ui::MessageBox(message); }

}  // namespace

namespace kinds {
const TResultKind CA{"MeasureCA", ".mca", kMinuteStamp,  true,  false, kStatHeader, kStatEnglish,
                     kStatGerman, kMsgWriteFailed};
const TResultKind CK{"MeasureCK", ".mck", kSecondStamp,  false, false, kStatHeader, kStatEnglish,
                     kStatGerman, kMsgWriteFailed};
const TResultKind CF{"MeasureCF", ".mcf", kSecondStamp,  false, false, kStatHeader, kStatEnglish,
                     kStatGerman, kMsgWriteFailed};
const TResultKind CC{"MeasureCC", ".mcc", kSecondStamp,  false, false, kStatHeader, kStatEnglish,
                     kStatGerman, kMsgWriteFailed};
const TResultKind CH{"MeasureCH", ".mch", kSecondStamp,  false, false, kStatHeader, kStatEnglish,
                     kStatGerman, kMsgWriteFailed};
const TResultKind CS{"MeasureCS",
                     ".mcs",
                     kSecondStamp,
                     false,
                     true,
                     ";No Time Date Moist TDR\n",
                     "No,Time,Date,Moist,TDR\n",
                     "No;Time;Date;Moist;TDR\n",
                     kMsgWriteFailed};
const TResultKind Meas{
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
    kMsgCsvWriteFailed};
}  // namespace kinds

namespace resultfile {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string TimeText(std::time_t when, const char* pattern) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, n);
}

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
      const float value = std::strtof(text.c_str(), nullptr);
      (word == firstWord ? first : second) = value;
    }
    ++word;
  }
}

int LogLines(CTxtFile& file, const TResultKind& kind, const std::string& folder, uint32_t serialNo,
             const std::vector<std::string>& lines, int newFile, int count) {
  file.SetAskFlag(0);
  file.SetOpenMode(CTxtFile::modeAppend);
  if (newFile || file.PathName().empty()) NameFile(file, kind, folder, serialNo, kind.logTimePattern);
  int ok;
  if (Exists(file.PathName())) {
    if (lines.empty()) return 1;
    const size_t n = count < 1 ? 1 : std::min(static_cast<size_t>(count), lines.size());
    std::string text;
    for (size_t i = lines.size() - n; i < lines.size(); ++i) text += lines[i];
    ok = file.AppendLine(text);
  } else if (kind.logNewestOnly) {
    ok = file.WriteLastLine({kind.header}, lines);
  } else {
    ok = file.WriteLines({kind.header}, lines);
  }
  if (!ok) Fail(kMsgWriteFailed);
  return ok;
}

int SaveLines(CTxtFile& file, const TResultKind& kind, const std::string& folder, uint32_t serialNo,
              const std::vector<std::string>& lines) {
  file.SetAskFlag(1);
  file.SetDialogKind(CTxtFile::kindSave);
  file.SetOpenMode(CTxtFile::modeCreate);
  NameFile(file, kind, folder, serialNo, kind.logTimePattern ? kSecondStamp : nullptr);
  const int ok = file.WriteLines({kind.header}, lines);
  if (!ok) Fail(kind.saveFailure);
  return ok;
}

namespace {

int SaveCsv(CTxtFile& file, const std::string& from, const std::string& to, const char* header,
            const std::vector<std::string>& lines) {
  file.SetAskFlag(0);
  file.SetDialogKind(CTxtFile::kindSave);
  file.SetOpenMode(CTxtFile::modeCreate);
  file.SetPathName(ReplaceAll(file.PathName(), from, to), ReplaceAll(file.FileName(), from, to));
  const int ok = file.WriteLines({header}, lines);
  if (!ok) Fail(kMsgCsvWriteFailed);
  return ok;
}

}  // namespace

int SaveEnglish(CTxtFile& file, const TResultKind& kind, const std::vector<std::string>& lines) {
  return SaveCsv(file, kind.extension, kEnglishSuffix, kind.englishHeader, lines);
}

int SaveGerman(CTxtFile& file, const TResultKind& kind, const std::vector<std::string>& lines) {
  return SaveCsv(file, kEnglishSuffix, kGermanSuffix, kind.germanHeader, lines);
}

int ReadChart(CTxtFile& file, const TResultKind& kind, const std::string& folder, std::vector<int32_t>& time,
              std::vector<float>& first, std::vector<float>& second, int& count) {
  std::string path = folder;
  if (!path.empty() && path.back() != CTxtFile::kSeparator) path += CTxtFile::kSeparator;
  path += std::string("*") + kind.extension;
  file.SetPathName(path, std::string("*") + kind.extension);
  file.SetFolder(folder);
  file.SetAskFlag(1);
  file.SetDialogKind(CTxtFile::kindOpen);
  file.SetOpenMode(CTxtFile::modeRead);
  std::vector<std::string> comments, data;
  if (!file.ReadLines(comments, data)) {
    Fail(kMsgReadFailed);
    return 0;
  }
  const int32_t step = kind.successive ? 275 : 1;
  std::vector<int32_t> t(data.size());
  std::vector<float> a(data.size()), b(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    t[i] = static_cast<int32_t>(static_cast<int64_t>(i + 1) * step);
    ChartValues(kind, data[i], a[i], b[i]);
  }
  time = std::move(t);
  first = std::move(a);
  second = std::move(b);
  count = static_cast<int>(data.size());
  return 1;
}

}  // namespace resultfile
}  // namespace measure
