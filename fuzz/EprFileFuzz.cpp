// Fuzzes the EEPROM image file reader (.epr). A file that does not load leaves
// the caller's image as it was; one that loads is saved and loaded again and
// gives the same image.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/FuzzInput.h"
#include "production/BnrEPRImageFile.h"
#include "ui/testing/ScriptedHost.h"

namespace {

bool SameImage(const TEprImage& a, const TEprImage& b) {
  return a.Length == b.Length && a.Comment == b.Comment && a.ModuleType == b.ModuleType &&
         std::memcmp(&a.FWVersion, &b.FWVersion, sizeof a.FWVersion) == 0 &&
         std::memcmp(a.Image, b.Image, sizeof a.Image) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("epr", "image.epr");
  host.Clear();
  input.Write(data, size);
  auto image = std::make_unique<TEprImage>();
  image->Comment = "kept";
  image->Length = 3;
  const auto before = std::make_unique<TEprImage>(*image);
  auto file = std::make_unique<CBnrEPRImageFile>();
  if (!file->Load(input.Path(), *image)) {
    fuzz::Check(SameImage(*image, *before), "a file that does not load leaves the image");
    return 0;
  }
  fuzz::Check(image->Length <= epr::kMaxImageBytes, "an image holds at most 16384 bytes");
  const std::string copy = input.PathOf("copy.epr");
  fuzz::Check(std::make_unique<CBnrEPRImageFile>()->Save(copy, *image) == 1, "a loaded image can be saved");
  auto again = std::make_unique<TEprImage>();
  fuzz::Check(std::make_unique<CBnrEPRImageFile>()->Load(copy, *again) == 1, "a saved image loads");
  fuzz::Check(SameImage(*image, *again), "an image saved and loaded again is the same");
  return 0;
}
