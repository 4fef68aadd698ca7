// CBnrEPRImageFile: an EEPROM image file (.epr), and TEprImage, the image it
// carries.
//
// The file is exactly: comment (string), module type (string), firmware
// version (real), length (word) and that many image bytes; it has no
// checksum. A file that is not exactly that (ends early, announces more than
// 16384 bytes, or has bytes after the image) is refused as damaged, and the
// caller's image stays as it was: an image is written into a probe only when
// it loaded completely.
#pragma once

#include <cstdint>
#include <string>

#include "files/BnrFile.h"

namespace epr {
inline constexpr int kMaxImageBytes = 16384;
}

// One EEPROM image: content, valid length and where it came from.
struct TEprImage {
  uint8_t Image[epr::kMaxImageBytes] = {};
  uint16_t Length = 0;      // valid bytes of Image
  std::string Comment;      // the user's free text; may hold line breaks
  std::string ModuleType;   // probe name of the probe the image came from
  float FWVersion = 0.0f;   // that probe's firmware version

  // Copies length, all 16384 bytes, comment, module type and firmware version.
  void CopyImage(const TEprImage& from) { *this = from; }
};

class CBnrEPRImageFile : public CBnrFile {
 public:
  // Reads the file at path. 1 and the image handed to the caller only when
  // the file could be opened and was whole; otherwise 0 (after "#4001" or the
  // damaged-file message) with the caller's image unchanged.
  int Load(const std::string& path, TEprImage& image);
  // Takes the caller's image over and writes it to path.
  int Save(const std::string& path, const TEprImage& image);

  void Serialize(CBnrArchive& ar) override;

  const TEprImage& Image() const { return m_Image; }

 private:
  TEprImage m_Image;
};
