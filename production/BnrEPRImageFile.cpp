/*
 * Load and Save stage the image in the member m_Image around the base class's LoadFile and
 * StoreFile. Serialize reads into a separate copy and replaces m_Image only once the whole file,
 * with nothing after it, has been read.
 */
#include "production/BnrEPRImageFile.h"

#include <memory>

int CBnrEPRImageFile::Load(const std::string& path, TEprImage& image) {
  if (!LoadFile(path)) return 0;
  image.CopyImage(m_Image);
  return 1;
}

int CBnrEPRImageFile::Save(const std::string& path, const TEprImage& image) {
  m_Image.CopyImage(image);
  return StoreFile(path);
}

void CBnrEPRImageFile::Serialize(CBnrArchive& ar) {
  if (ar.IsStoring()) {
    // A Length above 16384 is written as 16384, so the byte loop never reads past the end of
    // Image.
    const uint16_t n = m_Image.Length <= epr::kMaxImageBytes ? m_Image.Length : uint16_t{epr::kMaxImageBytes};
    ar << m_Image.Comment << m_Image.ModuleType << m_Image.FWVersion << n;
    for (int i = 0; i < n; ++i) ar << m_Image.Image[i];
    return;
  }
  // Read into a copy so that a damaged file leaves the image as it was.
  auto read = std::make_unique<TEprImage>();
  ar >> read->Comment >> read->ModuleType >> read->FWVersion >> read->Length;
  if (read->Length > epr::kMaxImageBytes) throw CBnrReadError("image longer than 16384 bytes");
  for (int i = 0; i < read->Length; ++i) ar >> read->Image[i];
  if (ar.Remaining() != 0) throw CBnrReadError("bytes after the image");
  m_Image.CopyImage(*read);
}
