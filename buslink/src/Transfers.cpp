// CProtocol parameter transfers: block splitting, group operations, EEPROM
// image, TDR scan and the complete measurement.
#include <algorithm>
#include <cstring>

#include "buslink/src/Internal.h"
#include "buslink/Protocol.h"

using namespace buslink;

namespace {

constexpr int kMaxBlocks = 255;  // the block index travels in one byte
// The action parameter written 1 to start a measurement; GetAllMeasDataImpl then reads it back
// until it reads 0.
constexpr uint8_t kStartMeasurementPara = 6;
// Twenty polls one second apart give a measurement about 20 seconds before it counts as timed out.
constexpr int kMeasurementPolls = 20;
constexpr uint32_t kMeasurementPollMs = 1000;
constexpr uint32_t kProbeCaliReadExtraMs = 400;
constexpr uint32_t kProbeCaliWriteWaitMs = 2000;
constexpr uint32_t kProbeCaliLastWriteExtraMs = 1000;
constexpr uint32_t kTDRWaitSliceMs = 1000;  // how often a TDR scan's wait asks the scan observer

// A length of 0 still gives one block, so a request with no data is still sent. Example: length 70
// with block size 32 gives 3 blocks of 32, 32 and 6 bytes.
int BlockCount(int length, int blockSize) { return length <= blockSize ? 1 : (length + blockSize - 1) / blockSize; }

// Broadcast when every bit of kAllProbes is set; higher bits in serialNo do not matter.
bool IsBroadcast(uint32_t serialNo) { return (serialNo & kAllProbes) == kAllProbes; }

}  // namespace

// Each block is its own request that carries para and either item or the block index, and each
// reply is read into the buffer right after the one before. The first failure stops the loop, and
// blocks already read stay in the buffer.
int CProtocol::GetParaImpl(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                           uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer, bool showSendError) {
  rxStat = kRxOk;
  addrBLStat = 0;
  const int blocks = BlockCount(length, kReadBlockSize);
  if (blocks > kMaxBlocks) {
    DLLMessageBox("#0213,Data length needs more than 255 blocks!");
    return 0;
  }
  // A missing buffer is refused before anything is sent, through IsDataParaValid.
  if (length > 0 && buffer == nullptr) {
    IsDataParaValid(1, nullptr);
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  for (int k = 0; k < blocks; ++k) {
    // A read of one block sends item. A read of several blocks sends the block index in that byte
    // instead, so item is not sent.
    const uint8_t request[2] = {para, blocks == 1 ? item : static_cast<uint8_t>(k)};
    const int sent = showSendError ? SendData(port, static_cast<int32_t>(serialNo), command, 2, request)
                                   : SendData_NoErrShow(port, static_cast<int32_t>(serialNo), command, 2, request);
    if (!sent) return 0;
    // The last block gets the rest: for length 70 and block size 32 the block sizes are 32, 32 and
    // 6.
    const int n = k < blocks - 1 ? kReadBlockSize : length - kReadBlockSize * (blocks - 1);
    // n + 8 matches a reply of seven header bytes, n data bytes and a data CRC.
    port->DelayBeforeNextIo(static_cast<uint32_t>(n + 8) * DelayTimePerByte);
    if (command == kCmdGetProbeCali && para == kItemAll) port->DelayBeforeNextIo(kProbeCaliReadExtraMs);
    // A zero-length block passes a null destination, so nothing is copied.
    if (!ReceiveData(port, rxStat, addrBLStat, n, n > 0 ? out + kReadBlockSize * k : nullptr)) return 0;
  }
  return 1;
}

// Each block sent is para, item or block index, then up to kWriteBlockSize data bytes, built in a
// stack buffer that is reused for every block.
int CProtocol::SetParaImpl(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                           uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, const void* data,
                           bool showSendError) {
  rxStat = kRxOk;
  addrBLStat = 0;
  const int blocks = BlockCount(length, kWriteBlockSize);
  if (blocks > kMaxBlocks) {
    DLLMessageBox("#0213,Data length needs more than 255 blocks!");
    return 0;
  }
  if (length > 0 && data == nullptr) {
    IsDataParaValid(1, nullptr);
    return 0;
  }
  const auto* in = static_cast<const uint8_t*>(data);
  uint8_t block[2 + kWriteBlockSize];
  for (int k = 0; k < blocks; ++k) {
    const int n = k < blocks - 1 ? kWriteBlockSize : length - kWriteBlockSize * (blocks - 1);
    block[0] = para;
    block[1] = blocks == 1 ? item : static_cast<uint8_t>(k);
    // With length 0 the block carries only the two leading bytes.
    if (n > 0) std::memcpy(block + 2, in + kWriteBlockSize * k, static_cast<size_t>(n));
    const int sent = showSendError ? SendData(port, static_cast<int32_t>(serialNo), command, n + 2, block)
                                   : SendData_NoErrShow(port, static_cast<int32_t>(serialNo), command, n + 2, block);
    if (!sent) return 0;
    if (command == kCmdSetProbeCali && para == kItemAll) {
      // The probe writes its calibration to EEPROM before it answers.
      port->DelayBeforeNextIo(kProbeCaliWriteWaitMs);
      if (k == blocks - 1) port->DelayBeforeNextIo(kProbeCaliLastWriteExtraMs);
    }
    // A broadcast write gets no reply and is not read, so rxStat stays kRxOk and the next block
    // follows at once.
    if (!IsBroadcast(serialNo) && !ReceiveData(port, rxStat, addrBLStat, 0, nullptr)) return 0;
  }
  return 1;
}

int CProtocol::GetPara(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                       uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer) {
  return GetParaImpl(port, serialNo, command, para, item, rxStat, addrBLStat, length, buffer, true);
}

int CProtocol::GetPara_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                                 uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, void* buffer) {
  return GetParaImpl(port, serialNo, command, para, item, rxStat, addrBLStat, length, buffer, false);
}

int CProtocol::SetPara(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                       uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, const void* data) {
  return SetParaImpl(port, serialNo, command, para, item, rxStat, addrBLStat, length, data, true);
}

int CProtocol::SetPara_NoErrShow(CSerialPort* port, uint32_t serialNo, uint8_t command, uint8_t para, uint8_t item,
                                 uint8_t& rxStat, uint8_t& addrBLStat, uint16_t length, const void* data) {
  return SetParaImpl(port, serialNo, command, para, item, rxStat, addrBLStat, length, data, false);
}

// Group operations. The plain forms show the statuses of a failed transfer; the
// _NoErrShow forms only return the flag. Three _NoErrShow reads go through
// GetPara, so a failed port write still shows its box there.
#define BUSLINK_GROUP_GET(Name, Command, Transfer, Show)                                                        \
  int CProtocol::Name(CSerialPort* port, uint32_t serialNo, uint8_t para, uint8_t item, uint8_t& rxStat,      \
                      uint8_t& addrBLStat, uint16_t length, void* buffer) {                                     \
    const int ok = Transfer(port, serialNo, Command, para, item, rxStat, addrBLStat, length, buffer);          \
    if (!ok && (Show)) ShowRxStatOrAddrBLStat(rxStat, addrBLStat);                                              \
    return ok;                                                                                                  \
  }
// The write form of BUSLINK_GROUP_GET: it takes const data, and a failed transfer shows its
// statuses only when Show is true.
#define BUSLINK_GROUP_SET(Name, Command, Transfer, Show)                                                        \
  int CProtocol::Name(CSerialPort* port, uint32_t serialNo, uint8_t para, uint8_t item, uint8_t& rxStat,      \
                      uint8_t& addrBLStat, uint16_t length, const void* data) {                                 \
    const int ok = Transfer(port, serialNo, Command, para, item, rxStat, addrBLStat, length, data);            \
    if (!ok && (Show)) ShowRxStatOrAddrBLStat(rxStat, addrBLStat);                                              \
    return ok;                                                                                                  \
  }

// Show decides only the status box after a failure; the Transfer chosen decides whether a failed
// send shows its own box.
BUSLINK_GROUP_GET(GetSysPara, kCmdGetSysPara, GetPara, true)
BUSLINK_GROUP_SET(SetSysPara, kCmdSetSysPara, SetPara, true)
BUSLINK_GROUP_GET(GetDeviceConfig, kCmdGetDeviceConfig, GetPara, true)
BUSLINK_GROUP_GET(GetDeviceConfig_NoErrShow, kCmdGetDeviceConfig, GetPara_NoErrShow, false)
BUSLINK_GROUP_SET(SetDeviceConfig, kCmdSetDeviceConfig, SetPara, true)
BUSLINK_GROUP_SET(SetDeviceConfig_NoErrShow, kCmdSetDeviceConfig, SetPara_NoErrShow, false)
BUSLINK_GROUP_GET(GetDeviceCali, kCmdGetDeviceCali, GetPara, true)
BUSLINK_GROUP_SET(SetDeviceCali, kCmdSetDeviceCali, SetPara, true)
BUSLINK_GROUP_GET(GetProbeConfig, kCmdGetProbeConfig, GetPara, true)
BUSLINK_GROUP_GET(GetProbeConfig_NoErrShow, kCmdGetProbeConfig, GetPara, false)
BUSLINK_GROUP_SET(SetProbeConfig, kCmdSetProbeConfig, SetPara, true)
BUSLINK_GROUP_GET(GetProbeCali, kCmdGetProbeCali, GetPara, true)
BUSLINK_GROUP_SET(SetProbeCali, kCmdSetProbeCali, SetPara, true)
BUSLINK_GROUP_GET(GetActionPara, kCmdGetActionPara, GetPara, true)
BUSLINK_GROUP_GET(GetActionPara_NoErrShow, kCmdGetActionPara, GetPara, false)
BUSLINK_GROUP_SET(SetActionPara, kCmdSetActionPara, SetPara, true)
BUSLINK_GROUP_SET(SetActionPara_NoErrShow, kCmdSetActionPara, SetPara_NoErrShow, false)
BUSLINK_GROUP_GET(GetMeasurePara, kCmdGetMeasurePara, GetPara, true)
BUSLINK_GROUP_GET(GetMeasurePara_NoErrShow, kCmdGetMeasurePara, GetPara_NoErrShow, false)
BUSLINK_GROUP_SET(SetMeasurePara, kCmdSetMeasurePara, SetPara, true)
BUSLINK_GROUP_GET(GetTpMoist, kCmdGetTpMoist, GetPara, true)
BUSLINK_GROUP_SET(SetTpMoist, kCmdSetTpMoist, SetPara, true)
BUSLINK_GROUP_GET(GetApplPara, kCmdGetApplPara, GetPara, true)
BUSLINK_GROUP_SET(SetApplPara, kCmdSetApplPara, SetPara, true)
BUSLINK_GROUP_GET(GetStatisPara, kCmdGetStatisPara, GetPara, true)
BUSLINK_GROUP_GET(GetStatisPara_NoErrShow, kCmdGetStatisPara, GetPara, false)
BUSLINK_GROUP_GET(GetErrorPara, kCmdGetErrorPara, GetPara, true)

#undef BUSLINK_GROUP_GET
#undef BUSLINK_GROUP_SET

int CProtocol::GetEPRImage(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat,
                           uint16_t length, void* buffer) {
  // The whole image goes with para kItemAll and item 0. An image longer than one block sends block
  // indexes in place of item.
  const int ok = GetPara(port, serialNo, kCmdGetEPRImage, kItemAll, 0, rxStat, addrBLStat, length, buffer);
  if (!ok) ShowRxStatOrAddrBLStat(rxStat, addrBLStat);
  return ok;
}

int CProtocol::SetEPRImage(CSerialPort* port, uint32_t serialNo, uint8_t& rxStat, uint8_t& addrBLStat,
                           uint16_t length, const void* data) {
  const int ok = SetPara(port, serialNo, kCmdSetEPRImage, kItemAll, 0, rxStat, addrBLStat, length, data);
  if (!ok) ShowRxStatOrAddrBLStat(rxStat, addrBLStat);
  return ok;
}

// Points are start, start+span, start+2*span, and so on up to end. Example: start 10, end 50, span
// 8 gives q 5 and 6 points.
int CProtocol::TDRPointCount(const TTDRScanPara& para) {
  const int start = para.StartPoint;
  const int end = para.EndPoint;
  const int span = para.Span;
  // A span of 0 has no points and an end below the start no scan; both are
  // refused outright (an 8-bit wrap of the count could otherwise pass them).
  if (span == 0 || end < start) return 0;
  const int q = (end - start) / span;
  const int count = start + q * span <= end ? q + 1 : q;
  // Counts above kMaxTDRPoints are refused by returning 0, the same as invalid parameters.
  return count >= 1 && count <= kMaxTDRPoints ? count : 0;
}

// About 0.12 ms per measurement per point, rounded down, plus 1 ms per point and a 2 s margin.
// Example: 10 points at 1000 gives (120+1)*10+2000 = 3210 ms; at 5 measurements the per-point part
// is just 1 ms.
uint32_t CProtocol::TDRChunkWaitMs(int points, uint16_t measNum) {
  return (120u * measNum / 1000u + 1u) * static_cast<uint32_t>(points < 0 ? 0 : points) + 2000u;
}

// The scan is split into chunks of kTDRChunkPoints points, each its own request and reply, and
// each reply is written right after the one before in points.
int CProtocol::DoTDRScanImpl(CSerialPort* port, uint32_t serialNo, TTDRScanPara para, uint8_t& rxStat,
                             uint8_t& addrBLStat, TTDRScanOnePoint* points, bool showErrors) {
  rxStat = kRxOk;
  addrBLStat = 0;
  const int count = TDRPointCount(para);
  if (count == 0) {
    if (showErrors) DLLMessageBox("#0211,TDR scan parameters are false!");
    return 0;
  }
  if (points == nullptr) {
    IsDataParaValid(1, nullptr);
    return 0;
  }
  // A TDR scan is one run of the scan observer: its no ends this scan only.
  const detail::ScanScope scope(port);
  const uint8_t span = para.Span;
  const uint16_t measNum = para.MeasNum;
  // For example, with a chunk size of 16, a scan of 40 points runs as 3 chunks of 16, 16 and 8
  // points.
  const int chunks = count <= kTDRChunkPoints ? 1 : (count + kTDRChunkPoints - 1) / kTDRChunkPoints;
  uint8_t chunkStart = para.StartPoint;
  for (int k = 0; k < chunks; ++k) {
    const int p = k < chunks - 1 ? kTDRChunkPoints : count - kTDRChunkPoints * (chunks - 1);
    const int n = static_cast<int>(sizeof(TTDRScanOnePoint)) * p;
    // The chunk's end point covers its last point; near the top of the 8-bit
    // range it is held at 255 instead of wrapping to a point below the start.
    const int chunkEnd = std::min(chunkStart + p * span - 1, 255);
    const uint8_t request[5] = {chunkStart, static_cast<uint8_t>(chunkEnd), span,
                                static_cast<uint8_t>(measNum), static_cast<uint8_t>(measNum >> 8)};
    // Progress gives the chunk index, the number of chunks and the number of points already
    // finished.
    const ScanProgress progress{ScanStage::TDRChunks, k, chunks, kTDRChunkPoints * k};
    // The observer can end the scan before each chunk's request is sent.
    if (!detail::ScanGoesOn(progress)) return 0;
    const int sent = showErrors ? SendData(port, static_cast<int32_t>(serialNo), kCmdTDRScan, 5, request)
                                : SendData_NoErrShow(port, static_cast<int32_t>(serialNo), kCmdTDRScan, 5, request);
    if (!sent) return 0;
    // Up to 6.6 minutes a chunk. A scan observer hears about once a second
    // that the scan is still waiting, and may end it there.
    uint32_t wait = TDRChunkWaitMs(p, measNum);
    // Only an observed scan waits in slices; the remainder, at most one slice, is waited for in
    // the last Delay. An unobserved scan waits the whole time in one call.
    while (detail::ScanObserved() && wait > kTDRWaitSliceMs) {
      port->Delay(kTDRWaitSliceMs);
      wait -= kTDRWaitSliceMs;
      if (!detail::ScanGoesOn(progress)) return 0;
    }
    port->Delay(wait);
    if (!ReceiveData(port, rxStat, addrBLStat, n, points + kTDRChunkPoints * k)) return 0;
    // The next chunk starts one whole chunk of points further on.
    chunkStart = static_cast<uint8_t>(chunkStart + kTDRChunkPoints * span);
  }
  return 1;
}

int CProtocol::DoTDRScan(CSerialPort* port, uint32_t serialNo, TTDRScanPara para, uint8_t& rxStat,
                         uint8_t& addrBLStat, TTDRScanOnePoint* points) {
  return DoTDRScanImpl(port, serialNo, para, rxStat, addrBLStat, points, true);
}

int CProtocol::DoTDRScan_NoErrShow(CSerialPort* port, uint32_t serialNo, TTDRScanPara para, uint8_t& rxStat,
                                   uint8_t& addrBLStat, TTDRScanOnePoint* points) {
  return DoTDRScanImpl(port, serialNo, para, rxStat, addrBLStat, points, false);
}

// Writes 1 to the start parameter, then once a second reads it back up to kMeasurementPolls times.
// A read of 0 means the measurement is done, and the full TMeasurePara block is read. Any failed
// transfer returns 0 at once.
int CProtocol::GetAllMeasDataImpl(CSerialPort* port, uint32_t serialNo, TMeasurePara* measurePara,
                                  bool showErrors) {
  uint8_t rxStat = 0;
  uint8_t addrBLStat = 0;
  const uint8_t start = 1;
  const int started = showErrors
                          ? SetActionPara(port, serialNo, kStartMeasurementPara, 0, rxStat, addrBLStat, 1, &start)
                          : SetActionPara_NoErrShow(port, serialNo, kStartMeasurementPara, 0, rxStat, addrBLStat, 1,
                                                    &start);
  if (!started) return 0;
  for (int poll = 0; poll < kMeasurementPolls; ++poll) {
    // The delay comes before each read, so the first poll happens one second after the start.
    port->Delay(kMeasurementPollMs);
    uint8_t running = 0;
    const int read =
        showErrors
            ? GetActionPara(port, serialNo, kStartMeasurementPara, 0, rxStat, addrBLStat, 1, &running)
            : GetActionPara_NoErrShow(port, serialNo, kStartMeasurementPara, 0, rxStat, addrBLStat, 1, &running);
    if (!read) return 0;
    if (running == 0) {
      // The whole struct is read with item 0; GetParaImpl splits it into blocks if it is larger
      // than one block.
      return showErrors ? GetMeasurePara(port, serialNo, kItemAll, 0, rxStat, addrBLStat,
                                         sizeof(TMeasurePara), measurePara)
                        : GetMeasurePara_NoErrShow(port, serialNo, kItemAll, 0, rxStat, addrBLStat,
                                                   sizeof(TMeasurePara), measurePara);
    }
  }
  // When no poll reads 0, the timeout message is shown only in the showing form, and both forms
  // return 0.
  if (showErrors) DLLMessageBox("#0212,The measurement is timeout!");
  return 0;
}

int CProtocol::GetAllMeasData(CSerialPort* port, uint32_t serialNo, TMeasurePara* measurePara) {
  return GetAllMeasDataImpl(port, serialNo, measurePara, true);
}

int CProtocol::GetAllMeasData_NoErrShow(CSerialPort* port, uint32_t serialNo, TMeasurePara* measurePara) {
  return GetAllMeasDataImpl(port, serialNo, measurePara, false);
}
