// CTxtEprFile: the text copy of an EEPROM image (.ept), written beside the
// image file and never read.
//
// After the standard header: "; " and the comment with each line feed turned
// into "; " (a carriage return before it stays), "; Firmware Version = %f",
// "; EPRImage Length = %d", then one line per image byte, 0 to 255.
#pragma once

#include <string>
#include <vector>

#include "production/BnrEPRImageFile.h"
#include "files/TxtFile.h"

class CTxtEprFile : public CTxtFile {
 public:
  CTxtEprFile();

  // Without a dialog, under the image file's path (surrounding blanks
  // removed) with its last character replaced by 't': x.epr gives x.ept.
  // "#1301,Failed to write file!" after the base's messages on failure.
  int WriteTextCopy(const std::string& imagePath, const TEprImage& image);

  // The path of the text copy of an image file.
  static std::string TextCopyPath(const std::string& imagePath);
  static void ImageTexts(const TEprImage& image, std::vector<std::string>& comments, std::vector<std::string>& data);

  static constexpr const char* kMsgWriteFailed = "#1301,Failed to write file!";
};
