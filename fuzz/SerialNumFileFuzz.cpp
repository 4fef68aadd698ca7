// Fuzzes the serial number database reader ("SerialNum.dat", whose backups
// SerialNum1.bak and SerialNum2.bak are byte copies). A database that loads
// is saved and loaded again to the same database.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzInput.h"
#include "production/BnrSNFile.h"
#include "ui/testing/ScriptedHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("serialnum", CBnrSNFile::kFileName);
  host.Clear();
  input.Write(data, size);
  CSNData records;
  if (!LoadSNDatabase(input.Folder(), records)) {
    fuzz::Check(records.Count() == 0, "a damaged database gives no records");
    return 0;
  }
  for (int i = 0; i < records.Count(); ++i) (void)records.At(i);  // every column has every record
  if (records.Count() == 0) return 0;  // an empty database is not written
  fuzz::Check(SaveSNDatabase(input.Folder(), records) == 1, "a loaded database can be saved");
  CSNData again;
  if (!LoadSNDatabase(input.Folder(), again))
    for (const std::string& text : host.Texts()) std::fprintf(stderr, "message: %s\n", text.c_str());
  fuzz::Check(again.Count() == records.Count(), "a saved database loads");
  fuzz::Check(again == records, "a database saved and loaded again is the same");
  return 0;
}
