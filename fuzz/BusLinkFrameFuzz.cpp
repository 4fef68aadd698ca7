// Fuzzes BusLink's frame receiver: whatever bytes come back from the line,
// ReceiveData, ReceiveShortData and the multi-block transfers built on them
// must neither read nor write out of bounds, must deliver data only with right
// CRCs, and must leave the caller's buffer alone on failure.
#include <cstdint>
#include <cstring>
#include <vector>

#include "buslink/testing/FakeLine.h"
#include "buslink/NeloProtocol.h"

namespace {

using buslink::testing::Bytes;
using buslink::testing::FakeBus;

class FuzzProtocol : public CNeloProtocol {
 public:
  using CNeloProtocol::ReceiveData;
  using CNeloProtocol::ReceiveShortData;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Splits the input into replies: a length byte, then that many bytes.
std::vector<Bytes> Replies(const uint8_t* data, size_t size) {
  std::vector<Bytes> replies;
  size_t i = 0;
  while (i < size) {
    const size_t n = data[i++];
    const size_t take = n < size - i ? n : size - i;
    replies.emplace_back(data + i, data + i + take);
    i += take;
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    buslink::SetMessageHandler([](const std::string&, const std::string&) {});
    return true;
  }();
  (void)quiet;
  if (size < 3) return 0;
  const uint8_t mode = data[0] % 4;
  const uint8_t a = data[1];
  const uint8_t b = data[2];
  data += 3;
  size -= 3;

  FakeBus bus;
  FuzzProtocol protocol;
  protocol.SetDelayTimePerByte(static_cast<uint16_t>(a % 4));
  uint8_t rx = 0xAA, st = 0xAA;

  switch (mode) {
    case 0: {  // one reply, any expected length (253 and above are refused)
      bus.line->Inject(Bytes(data, data + size));
      const int length = a;
      std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1, 0xEE);
      const int ok = protocol.ReceiveData(&bus.port, rx, st, length, length ? buffer.data() : nullptr);
      Check(rx <= 7);
      if (ok) {
        Check(rx == 0);
        Check(st == 0 || (st >= 100 && st <= 199));
        Check(std::memcmp(buffer.data(), protocol.RxBuffer + 7, static_cast<size_t>(length)) == 0);
      } else {
        for (int i = 0; i < length; ++i) Check(buffer[static_cast<size_t>(i)] == 0xEE);
      }
      Check(buffer[static_cast<size_t>(length)] == 0xEE);
      break;
    }
    case 1: {  // single-byte reply
      bus.line->Inject(Bytes(data, data + size));
      uint8_t byte = 0;
      const int ok = protocol.ReceiveShortData(&bus.port, rx, byte);
      Check(ok ? (rx == 0 && byte == data[0]) : (rx == 1 && size == 0));
      Check(!ok || bus.line->PendingBytes() == 0);
      break;
    }
    case 2: {  // multi-block read, one scripted reply per request
      bus.line->Script(Replies(data, size));
      const uint16_t length = static_cast<uint16_t>(a | (b & 0x07) << 8);
      std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1, 0xEE);
      protocol.GetPara_NoErrShow(&bus.port, 30000, 12, 255, 0, rx, st, length, buffer.data());
      Check(buffer[length] == 0xEE);
      break;
    }
    default: {  // TDR scan, one scripted reply per chunk
      bus.line->Script(Replies(data, size));
      TTDRScanPara para{static_cast<uint8_t>(a & 0x0F), static_cast<uint8_t>(a | 0x80), static_cast<uint8_t>(b % 3),
                        static_cast<uint16_t>(b)};
      std::vector<TTDRScanOnePoint> points(buslink::kMaxTDRPoints);
      protocol.DoTDRScan_NoErrShow(&bus.port, 30000, para, rx, st, points.data());
      break;
    }
  }
  return 0;
}
