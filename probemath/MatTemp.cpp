#include "probemath/MatTemp.h"

#include <cstdint>

namespace calib {

float DecodeMatTemp(float compMatTemp) {
  if (!(compMatTemp > 6000.0f)) return compMatTemp;
  // Ten times the value, truncated, is the 16-bit pattern of the tenths.
  // The product stays in single precision so that 6550.3 gives 65503, the
  // pattern the probe meant, and not 65502.
  const float tenfold = compMatTemp * 10.0f;
  const int64_t tenths = tenfold < 2147483647.0f ? static_cast<int64_t>(tenfold) : 2147483647;
  const auto negated = static_cast<uint16_t>(static_cast<uint64_t>(-tenths) & 0xFFFFu);
  return static_cast<float>(static_cast<double>(negated) / -10.0);
}

}  // namespace calib
