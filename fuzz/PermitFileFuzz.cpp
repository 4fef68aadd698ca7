// Fuzzes the readers of the serial number database's permit: the permit byte
// file ("SerialNum.pmt") and the holder's record in its lock file. The first
// byte says how many of the following bytes form the permit file (0 to 3; 4
// or more: no permit file); the rest is the lock file. A holder read, written
// as a record and read again is the same holder.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "files/BnrSNPermitFile.h"
#include "files/SNPermit.h"
#include "fuzz/FuzzInput.h"
#include "ui/testing/ScriptedHost.h"

namespace {

bool SameHolder(const TPermitHolder& a, const TPermitHolder& b) {
  return a.program == b.program && a.pid == b.pid && a.user == b.user && a.host == b.host && a.since == b.since;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ui::testing::ScriptedHost host;
  static const fuzz::InputFile input("permit", CBnrSNPermitFile::kFileName);
  static const std::string lockPath = CSNPermit::LockPath(input.Folder());
  if (size < 1) return 0;
  host.Clear();
  const size_t permitBytes = data[0] & 7u;
  size_t at = 1;
  if (permitBytes < 4) {
    const size_t n = permitBytes < size - at ? permitBytes : size - at;
    input.Write(data + at, n);
    at += n;
  } else {
    unlink(input.Path().c_str());
  }
  const std::string record(reinterpret_cast<const char*>(data + at), size - at);
  fuzz::InputFile::WriteAt(lockPath, data + at, size - at);

  uint8_t permit = 0x5A;
  if (!LoadPermit(input.Folder(), permit)) fuzz::Check(permit == 0x5A, "a permit not read leaves the byte");

  const CSNPermit::TState state = CSNPermit::Inspect(input.Folder());
  fuzz::Check(state.byte >= -2 && state.byte <= 255, "the permit byte is a byte, missing or unreadable");
  fuzz::Check(!state.held, "no living program holds the lock");

  const TPermitHolder holder = TPermitHolder::Parse(record);
  fuzz::Check(SameHolder(TPermitHolder::Parse(holder.Record()), holder), "a holder written and read again is the same");
  (void)holder.Describe();
  (void)holder.Since(0);
  return 0;
}
