// Fuzzes the reader of a station's parameter set file ("GROUP PARA ITEM TYPE
// VALUE" lines). A file that is refused says why as "FILE:LINE: reason"; each
// write taken carries a value of one, two or four bytes, a real a finite one.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "station/Recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::InputFile input("paramset", "set.txt");
  input.Write(data, size);
  std::vector<station::TParamWrite> writes;
  std::string error;
  if (!station::LoadParamSet(input.Path(), writes, error)) {
    fuzz::Check(error.rfind(input.Path() + ":", 0) == 0, "a refused file names itself");
    return 0;
  }
  for (const station::TParamWrite& w : writes) {
    const size_t n = w.bytes.size();
    fuzz::Check(n == 1 || n == 2 || n == 4, "a value is one, two or four bytes");
    fuzz::Check(w.line >= 1, "a write names its line");
    std::istringstream words(w.text);
    std::string group, para, item, type;
    words >> group >> para >> item >> type;
    if (type == "f32") {
      float value = 0;
      fuzz::Check(n == sizeof value, "a real is four bytes");
      std::memcpy(&value, w.bytes.data(), sizeof value);
      fuzz::Check(std::isfinite(value), "a real goes to the probe as a finite number");
    }
  }
  return 0;
}
