// The bus sequences of the EEPROM image dialog that the end-of-line station
// runs too: the whole image read out of a probe (its backup, its comparison),
// and an image written and verified by reading it back.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "kit/ProbeAccess.h"
#include "production/EpromImage.h"

class CQRBBus;

namespace production {

// Unlocks the probe and reads its whole EEPROM into `into` (Length and
// Image, the rest zeroed); 0 when it fails (bus errors shown, and "#1409"
// for an EEPROM larger than an image holds). Before block k of n,
// progress(k, n) (may be empty); when it returns false the read stops there,
// quietly (0), and `into` is unchanged.
int ReadProbeImage(CQRBBus& bus, uint32_t serialNo, CEpromImage& into,
                   const std::function<bool(int, int)>& progress = {});

// Writes the image's Length bytes into the (unlocked) probe, reads them back
// and compares them byte for byte.
kit::TVerifiedWrite WriteProbeImage(CQRBBus& bus, uint32_t serialNo, CEpromImage& image);

// The folder, beside the images, that keeps the images probes had before.
inline constexpr const char* kImageBackupFolder = "Backup";

// Where the probe's present image is kept before another is written:
// "FOLDER/Backup/<serial>-YYYYMMDDhhmmss.epr".
std::string ImageBackupPath(const std::string& folder, uint32_t serialNo, std::time_t when);

}  // namespace production
