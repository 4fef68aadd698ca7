// Fuzzes the service password file reader: the hash kept in the file against
// the default password. A file that cannot be used says why, naming the file.
#include <cstdint>
#include <string>

#include "files/ServicePassword.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::InputFile input("password", files::kServicePasswordFileName);
  input.Write(data, size);
  std::string error;
  const files::EPasswordCheck result = files::CheckServicePassword(files::kDefaultServicePassword, input.Path(), error);
  if (result == files::EPasswordCheck::Unreadable)
    fuzz::Check(error.find(input.Path()) != std::string::npos, "an unusable file is named with why");
  else
    fuzz::Check(error.empty(), "a usable file gives no error");
  return 0;
}
