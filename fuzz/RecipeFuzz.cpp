// Fuzzes the station recipe reader (TOML). A recipe that is refused says why
// as "FILE:LINE: reason"; one that is taken has steps of known kinds whose
// bands are in order.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "station/Recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::InputFile input("recipe", "recipe.toml");
  const std::string text(reinterpret_cast<const char*>(data), size);
  station::TRecipe recipe;
  std::string error;
  if (!station::ParseRecipe(text, input.Path(), recipe, error)) {
    fuzz::Check(error.rfind(input.Path() + ":", 0) == 0, "a refused recipe names its file");
    return 0;
  }
  fuzz::Check(recipe.firmware.low <= recipe.firmware.high, "the firmware band is in order");
  for (const station::TStep& step : recipe.steps) {
    fuzz::Check(!step.name.empty(), "a step has its kind's name");
    for (const auto* band : {&step.reflectLevel, &step.reflectTime, &step.voltage, &step.moisture, &step.temperature,
                             &step.ec})
      if (*band) fuzz::Check((*band)->low <= (*band)->high, "a band is in order");
  }
  return 0;
}
