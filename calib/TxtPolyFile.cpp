/*
 * Holds the shared reading and writing of six-coefficient files. Each mode first sets the path,
 * the ask flag, the dialog kind and the open mode. Then WriteCoeffs formats six lines with the
 * kind's letter, and ReadCoeffs parses six data lines back. The kind given to the constructor
 * fixes the settings, letter, prefix, extension and whether numbers take five digits.
 * CTxtCaliCoeffFile adds the conversion to and from TCoeffsSingle.
 */
#include "calib/TxtPolyFile.h"

#include "ui/Host.h"
#include "files/TextNumbers.h"

namespace {
// The bare base's kind: what a default CTxtFile has, and the letter c.
constexpr TCoeffFileKind kBareKind{{"", "", 0, CTxtFile::kindSave, CTxtFile::modeRead}, 'c', "", "", false};
}  // namespace

CTxtPolyFile::CTxtPolyFile() : CTxtPolyFile(kBareKind) {}

CTxtPolyFile::CTxtPolyFile(const TCoeffFileKind& kind) : kind_(kind) { ApplySettings(kind.settings); }

void CTxtPolyFile::FormatCoeffs(char letter, const TCoeffs& c, std::vector<std::string>& list) const {
  list.assign(6, std::string());
  for (int i = 0; i < 6; ++i)
    list[i] = std::string(1, letter) + std::to_string(i) + "= " + files::FormatExp(c[i], 6) + "\n";
}

int CTxtPolyFile::ParseCoeffs(const std::vector<std::string>& data, TCoeffs& c) const {
  // A count other than 6 warns. Seven or more lines still read the first six, while fewer return 0
  // with c unchanged.
  if (data.size() != 6) ui::MessageBox(kMsgCoeffCount, ui::Buttons::Ok, ui::Icon::Warning);
  if (data.size() < 6) return 0;
  float value = 0.0f;
  std::string comment;
  TCoeffs read{};
  for (int i = 0; i < 6; ++i) {
    ReadReal(data[i], value, comment);
    read[i] = value;
  }
  // Assigned only after all six lines are read, so c changes only on success.
  c = read;
  return 1;
}

int CTxtPolyFile::ReadCoeffs(std::vector<std::string>& comments, TCoeffs& c) {
  std::vector<std::string> data;
  if (!ReadLines(comments, data)) return 0;
  return ParseCoeffs(data, c);
}

int CTxtPolyFile::WriteCoeffs(char letter, const std::vector<std::string>& comments, const TCoeffs& c) {
  std::vector<std::string> lines;
  FormatCoeffs(letter, c, lines);
  return WriteLines(comments, lines);
}

int CTxtPolyFile::ReadFixed(const std::string& folder, uint32_t number, TCoeffs& c) {
  NameFrom(folder, number);
  // No dialog: the numbered name is read directly.
  m_ask = 0;
  m_openMode = modeRead;
  std::vector<std::string> comments;
  return ReadCoeffs(comments, c);
}

int CTxtPolyFile::WriteFixed(const std::string& folder, uint32_t number, const TCoeffs& c) {
  NameFrom(folder, number);
  PrepareCreate(folder);
  return WriteCoeffs(kind_.letter, {}, c);
}

int CTxtPolyFile::ReadAsk(const std::string& folder, uint32_t number, TCoeffs& c) {
  NameFrom(folder, number);
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = modeRead;
  std::vector<std::string> comments;
  return ReadCoeffs(comments, c);
}

int CTxtPolyFile::WriteAsk(const std::string& folder, uint32_t number, const TCoeffs& c) {
  NameFrom(folder, number);
  m_ask = 1;
  m_dialogKind = kindSave;
  m_openMode = modeCreate;
  return WriteCoeffs(kind_.letter, {}, c);
}

int CTxtPolyFile::ReadChosen(const std::string& folder, const char* wildcard, TCoeffs& c) {
  PrepareRead(folder, wildcard);
  std::vector<std::string> comments;
  return ReadCoeffs(comments, c);
}

int CTxtPolyFile::WriteChosen(const std::string& folder, int ask, const TCoeffs& c) {
  PrepareWrite(folder, ask);
  return WriteCoeffs(kind_.letter, {}, c);
}

void CTxtPolyFile::NameFrom(const std::string& folder, uint32_t number) {
  // For prefix "Mat", number 42 and fiveDigits true the name is "Mat00042" followed by the kind's
  // extension.
  NameFromNumber(folder, kind_.prefix, kind_.fiveDigits ? FiveDigits(number) : Decimal(number), kind_.extension);
}

int CTxtCaliCoeffFile::ReadSingle(const std::string& folder, uint32_t number, bool ask, TCoeffsSingle& c) {
  TCoeffs d{};
  // Both paths read into the local set, so c stays as it was when the read fails.
  if (!(ask ? ReadAsk(folder, number, d) : ReadFixed(folder, number, d))) return 0;
  c = CCalculate().CoeffsToSingle(d);
  return 1;
}

int CTxtCaliCoeffFile::ReadNumberedFile(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  return ReadSingle(folder, number, false, c);
}

int CTxtCaliCoeffFile::WriteNumberedFile(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  // Writing converts the single set to TCoeffs first.
  return WriteFixed(folder, number, CCalculate().CoeffsToDouble(c));
}

int CTxtCaliCoeffFile::ReadNumberedFileAsk(const std::string& folder, uint32_t number, TCoeffsSingle& c) {
  return ReadSingle(folder, number, true, c);
}

int CTxtCaliCoeffFile::WriteNumberedFileAsk(const std::string& folder, uint32_t number, const TCoeffsSingle& c) {
  return WriteAsk(folder, number, CCalculate().CoeffsToDouble(c));
}
