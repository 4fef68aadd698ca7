/*
 * Implements the bus sequences shared with the end-of-line station. ReadProbeImage unlocks the
 * probe, reads the image length, checks it and then reads all the bytes. It fills `into` only
 * after the whole read has succeeded. WriteProbeImage hands a write step and a read-back step to
 * kit::VerifyWrite. ImageBackupPath builds the name under which a probe's present image is kept.
 */
#include "production/EpromImageWrite.h"

#include <algorithm>

#include "files/TxtFile.h"
#include "production/ServiceUnlock.h"
#include "ui/Host.h"

namespace production {

int ReadProbeImage(CQRBBus& bus, uint32_t serialNo, CEpromImage& into, const std::function<bool(int, int)>& progress) {
  CServiceUnlock unlock;
  // The service unlock has to succeed before the length or the bytes can be read; if it fails, 0
  // comes back and `into` is not touched.
  if (!unlock.Unlock(bus, serialNo)) return 0;
  uint16_t length = 0;
  if (!into.ReadImageLength(bus, serialNo, length)) return 0;
  // The length is checked before any bytes are read, so a length that does not fit is refused
  // without reading any blocks.
  if (length > epr::kMaxImageBytes) {
    ui::MessageBox("#1409,The probe reports an EEPROM of " + std::to_string(length) +
                   " bytes, more than an image holds (16384)!");
    return 0;
  }
  std::vector<uint8_t> bytes;
  if (!into.ReadImageBytes(bus, serialNo, length, bytes, progress)) return 0;
  // The whole buffer is zeroed before the copy, so no byte past the new Length is left from an
  // earlier image. For example, a 100-byte read after a 200-byte one leaves bytes 100 to 199 at
  // zero.
  std::fill(std::begin(into.Image), std::end(into.Image), uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), into.Image);
  into.Length = length;
  return 1;
}

kit::TVerifiedWrite WriteProbeImage(CQRBBus& bus, uint32_t serialNo, CEpromImage& image) {
  // A service event of the probe; its image before is kept in Backup/ by the
  // callers, not read a second time here.
  probe::TWriteSubject subject;
  subject.serialNo = serialNo;
  subject.parameter = "EEPROM image";
  subject.what = "the EEPROM image";
  // The read-back uses the image's own Length, so VerifyWrite compares exactly the bytes that
  // WriteImage has just sent.
  return kit::VerifyWrite(
      [&] { return image.WriteImage(bus, serialNo) != 0; },
      [&](std::vector<uint8_t>& back) { return image.ReadImageBytes(bus, serialNo, image.Length, back) != 0; },
      image.Image, image.Length, &subject);
}

std::string ImageBackupPath(const std::string& folder, uint32_t serialNo, std::time_t when) {
  char stamp[32] = {};
  std::tm tm{};
  localtime_r(&when, &tm);
  // The stamp is local time to the second, and its leading dash separates it from the serial
  // number in the file name.
  std::strftime(stamp, sizeof stamp, "-%Y%m%d%H%M%S", &tm);
  constexpr char kSep = CTxtFile::kSeparator;
  return folder + kSep + kImageBackupFolder + kSep + std::to_string(serialNo) + stamp + ".epr";
}

}  // namespace production
