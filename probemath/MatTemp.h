// The material temperature as the probe sends it (measure parameters 12 and
// 13): a value above 6000 carries a negative temperature as the 16-bit two's
// complement of ten times its value, so 6552.0 stands for -1.6.
#pragma once

namespace calib {

// The temperature in degrees Celsius; values up to 6000 are returned unchanged.
float DecodeMatTemp(float compMatTemp);

}  // namespace calib
