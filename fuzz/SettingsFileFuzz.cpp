// Fuzzes the program settings reader ("Settings.txt"). The settings read are
// saved and read again to the same settings.
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "shell/ProgramSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::InputFile input("settings", TProgramSettings::kFileName);
  input.Write(data, size);
  const TProgramSettings settings = TProgramSettings::Load(input.Path());
  std::string why;
  const std::string copy = input.PathOf("again.txt");
  fuzz::Check(settings.Save(copy, why), "the settings read can be saved");
  const TProgramSettings again = TProgramSettings::Load(copy);
  fuzz::Check(again.echoRecognition == settings.echoRecognition &&
                  again.serialNumberDatabase == settings.serialNumberDatabase && again.others == settings.others,
              "settings saved and read again are the same");
  return 0;
}
