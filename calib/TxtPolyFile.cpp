#include "TxtPolyFile.h"

#include "Host.h"
#include "TextNumbers.h"

void CTxtPolyFile::FormatCoeffs(char letter, const TCoeffs& c, std::vector<std::string>& list) const {
  list.assign(6, std::string());
  for (int i = 0; i < 6; ++i)
    list[i] = std::string(1, letter) + std::to_string(i) + "= " + files::FormatExp(c[i], 6) + "\n";
}

int CTxtPolyFile::ParseCoeffs(const std::vector<std::string>& data, TCoeffs& c) const {
  if (data.size() != 6) ui::MessageBox(kMsgCoeffCount, ui::Buttons::Ok, ui::Icon::Warning);
  if (data.size() < 6) return 0;
  float value = 0.0f;
  std::string comment;
  TCoeffs read{};
  for (int i = 0; i < 6; ++i) {
    ReadReal(data[i], value, comment);
    read[i] = value;
  }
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

int CTxtPolyFile::ReadFixed(const std::string& folder, const char* prefix, const std::string& number,
                            const char* extension, TCoeffs& c) {
  NameFromNumber(folder, prefix, number, extension);
  m_ask = 0;
  m_openMode = modeRead;
  std::vector<std::string> comments;
  return ReadCoeffs(comments, c);
}

int CTxtPolyFile::WriteFixed(const std::string& folder, const char* prefix, const std::string& number,
                             const char* extension, char letter, const TCoeffs& c) {
  NameFromNumber(folder, prefix, number, extension);
  PrepareCreate(folder);
  return WriteCoeffs(letter, {}, c);
}

int CTxtPolyFile::ReadAsk(const std::string& folder, const char* prefix, const std::string& number,
                          const char* extension, TCoeffs& c) {
  NameFromNumber(folder, prefix, number, extension);
  m_ask = 1;
  m_dialogKind = kindOpen;
  m_openMode = modeRead;
  std::vector<std::string> comments;
  return ReadCoeffs(comments, c);
}

int CTxtPolyFile::WriteAsk(const std::string& folder, const char* prefix, const std::string& number,
                           const char* extension, char letter, const TCoeffs& c) {
  NameFromNumber(folder, prefix, number, extension);
  m_ask = 1;
  m_dialogKind = kindSave;
  m_openMode = modeCreate;
  return WriteCoeffs(letter, {}, c);
}

int CTxtPolyFile::ReadChosen(const std::string& folder, const char* wildcard, TCoeffs& c) {
  PrepareRead(folder, wildcard);
  std::vector<std::string> comments;
  return ReadCoeffs(comments, c);
}
