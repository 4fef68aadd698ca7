// Fuzzes the bus traffic decoder with any sequence of traffic events: each
// event is one byte of kind (sent, read or verdict), then for sent and read
// bytes a length byte and that many bytes, for a verdict its receive and
// probe status. Every frame handed out is described and traced; a frame's
// length byte and checks stay within what its bytes can say.
#include <cstdint>
#include <string>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "buslink/TrafficDecoder.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using buslink::TrafficDirection;
  int frames = 0;
  buslink::TrafficDecoder decoder([&](buslink::TrafficFrame&& frame) {
    ++frames;
    fuzz::Check(frame.lengthByte >= -1 && frame.lengthByte <= 255, "a length byte is a byte or none");
    fuzz::Check(frame.direction != TrafficDirection::Verdict, "a frame is sent or read");
    const buslink::FrameTexts texts = buslink::TrafficDecoder::Describe(frame);
    fuzz::Check(!texts.direction.empty(), "a frame has a direction");
    (void)buslink::TrafficDecoder::Severity(frame);
    fuzz::Check(!buslink::TrafficDecoder::TraceLine(frame).empty(), "a frame has a trace line");
  });
  uint64_t time = 0;
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    buslink::TrafficEvent event{};
    event.timeMs = time += kind >> 4;
    switch (kind % 4) {
      case 0:
      case 1: {
        event.direction = kind % 4 == 0 ? TrafficDirection::Sent : TrafficDirection::Received;
        const size_t length = at < size ? data[at++] % 64 : 0;
        const size_t take = length < size - at ? length : size - at;
        event.data = take ? data + at : nullptr;
        event.length = static_cast<int>(take);
        event.requested = static_cast<int>(kind & 8 ? length + 1 : length);
        at += take;
        decoder.Feed(event);
        break;
      }
      case 2:
        event.direction = TrafficDirection::Verdict;
        event.rxStat = at < size ? data[at++] % 9 : 0;
        event.probeStat = at < size ? data[at++] : 0;
        decoder.Feed(event);
        break;
      default:
        if (kind & 4) decoder.Reset();
        else decoder.Flush();
        break;
    }
  }
  decoder.Flush();
  for (unsigned c = 0; c < 256; c += 37) (void)buslink::TrafficDecoder::CommandName(static_cast<uint8_t>(c));
  (void)frames;
  return 0;
}
