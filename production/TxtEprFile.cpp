/*
 * Writes the text copy of an EEPROM image beside the image file. TextCopyPath derives the copy's
 * path, ImageTexts turns the image into comment lines and one data line per byte, and
 * WriteTextCopy points the base file at that path without a dialog, then writes the lines through
 * the base's WriteLines.
 */
#include "production/TxtEprFile.h"

#include "ui/Host.h"
#include "files/TextNumbers.h"

CTxtEprFile::CTxtEprFile() {
  ApplySettings({"EEPROMText", "EEPROM Text Files(*.ept)|*.ept|All(*.*)|*.*||", 1, kindOpen, modeCreate});
}

std::string CTxtEprFile::TextCopyPath(const std::string& imagePath) {
  std::string path = Trim(imagePath);
  // Only the last character changes, so "x.epr" gives "x.ept" and "image.EPR" gives "image.EPt";
  // an empty or all-blank path stays empty.
  if (!path.empty()) path.back() = 't';
  return path;
}

void CTxtEprFile::ImageTexts(const TEprImage& image, std::vector<std::string>& comments,
                             std::vector<std::string>& data) {
  std::string comment = "; ";
  for (char c : image.Comment) {
    if (c == '\n')
      comment += "; ";
    else
      comment += c;
  }
  comments = {comment + "\n", "; Firmware Version = " + files::FormatFixed(image.FWVersion, 6) + "\n",
              "; EPRImage Length = " + std::to_string(image.Length) + "\n"};
  data.clear();
  // Capped at kMaxImageBytes, so a Length above the array's size never reads past Image.
  const int n = image.Length <= epr::kMaxImageBytes ? image.Length : epr::kMaxImageBytes;
  data.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) data.push_back(std::to_string(image.Image[i]) + "\n");
}

int CTxtEprFile::WriteTextCopy(const std::string& imagePath, const TEprImage& image) {
  const std::string path = TextCopyPath(imagePath);
  const auto slash = path.find_last_of(kSeparator);
  SetPathName(path, slash == std::string::npos ? path : path.substr(slash + 1));
  SetAskFlag(0);
  SetOpenMode(modeCreate);
  std::vector<std::string> comments, data;
  ImageTexts(image, comments, data);
  if (!WriteLines(comments, data)) {
    ui::MessageBox(kMsgWriteFailed);
    return 0;
  }
  return 1;
}
