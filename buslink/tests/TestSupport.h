// Shared helpers of the BusLink tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "buslink/testing/FakeLine.h"
#include "buslink/NeloProtocol.h"

namespace buslink::testing {

// Records BusLink's message boxes while alive.
class MessageLog {
 public:
  MessageLog() = default;
  // The handler's lambda captures this, so each log has to stay the object it was built as;
  // copying and assigning are not allowed.
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  const std::vector<std::string>& Texts() const { return texts_; }
  const std::vector<std::string>& Captions() const { return captions_; }
  void Clear() {
    texts_.clear();
    captions_.clear();
  }

 private:
  std::vector<std::string> texts_;
  std::vector<std::string> captions_;
  // Declared after both vectors, so it is built after them and torn down before them. While it
  // lives, each message appends one text and one caption, which keeps the two vectors the same
  // length.
  ScopedMessageHandler handler_{[this](const std::string& text, const std::string& caption) {
    texts_.push_back(text);
    captions_.push_back(caption);
  }};
};

// Opens the protected transport and scan members to the tests.
class TestProtocol : public CNeloProtocol {
 public:
  using CNeloProtocol::ChangeBaudrate;
  using CNeloProtocol::GetModulSystemPara;
  using CNeloProtocol::ReceiveData;
  using CNeloProtocol::ReceiveShortData;
  using CNeloProtocol::ScanModulSN;
  using CNeloProtocol::ScanModulSNRange;
  using CNeloProtocol::SendData;
  using CNeloProtocol::SendData_NoErrShow;
  using CNeloProtocol::CalAddrCheckSum;
  using CNeloProtocol::CalDataCheckSum;
  using CNeloProtocol::ComposeAddrBlock;
};

// Byte i is seed + 31 * i, modulo 256. For example, Pattern(3, 1) is {1, 32, 63}. Since 31 is odd,
// any 256 consecutive bytes are all different.
inline Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 31 * i);
  return b;
}

}  // namespace buslink::testing
