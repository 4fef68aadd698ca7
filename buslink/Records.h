// Records exchanged with QRB probes. All multi-byte values travel little-endian;
// reals are IEEE 754 single precision. The sizes are part of the wire format.
#pragma once

#include <cstdint>

// One probe's system parameters (system parameter 255, items 1 to 5).
struct TSysPara {
  uint32_t SerialNo;       // item 1
  float HWVersion;         // item 2
  float FWVersion;         // item 3
  uint16_t ResetBaudrate;  // item 4, hundreds of baud
  char ProbeName[22];      // item 5, zero-terminated 8-bit text
};
static_assert(sizeof(TSysPara) == 36, "TSysPara is 36 bytes on the wire");

// The whole measure parameter group (parameter 255) after one measurement.
struct TMeasurePara {
  int32_t MesCount;   // 1
  float CalCount;     // 2
  float ASICCount;    // 3
  float ASICTemp;     // 4
  float t;            // 5
  float tp;           // 6
  float StdMst;       // 7
  float MatMst;       // 8
  float TempMst;      // 9
  float Moist;        // 10
  float TDRLevel;     // 11
  float MeasMatTemp;  // 12
  float CompMatTemp;  // 13
  float Density;      // 14
  float EC;           // 15: conductivity
  float Info2;        // 16: additional value
};
static_assert(sizeof(TMeasurePara) == 64, "TMeasurePara is 64 bytes on the wire");

// Bytes 16 to 51 of TMeasurePara: the values of one measurement.
struct TMeasureData {
  float t;
  float tp;
  float StdMst;
  float MatMst;
  float TempMst;
  float Moist;
  float TDRLevel;
  float MeasMatTemp;
  float CompMatTemp;
};
static_assert(sizeof(TMeasureData) == 36, "TMeasureData is 36 bytes");

// A TDR scan request, packed as on the wire.
struct __attribute__((packed)) TTDRScanPara {
  uint8_t StartPoint;
  uint8_t EndPoint;
  uint8_t Span;       // distance of two points
  uint16_t MeasNum;   // measurements per point
};
static_assert(sizeof(TTDRScanPara) == 5, "TTDRScanPara is 5 packed bytes");

// One point of a TDR scan result, packed as on the wire.
struct __attribute__((packed)) TTDRScanOnePoint {
  uint8_t TDRLevel;
  int32_t TransitTime;
};
static_assert(sizeof(TTDRScanOnePoint) == 5, "TTDRScanOnePoint is 5 packed bytes");

// The 7-byte frame header of a request (and, with other meanings, of a reply).
struct TQRBNAddrBlock {
  uint8_t StartByte;   // 0xFD in a request; probe status in a reply
  uint8_t Command;
  uint8_t Length;      // data bytes + 1, or 0 without data
  uint8_t Address[3];  // serial number or range code, least significant first
  uint8_t CRC;         // CRC-8 over bytes 0 to 5
};
static_assert(sizeof(TQRBNAddrBlock) == 7, "TQRBNAddrBlock is 7 bytes");

// One row of a status table.
struct TErrMessage {
  int32_t Code;
  char Text[100];
};
static_assert(sizeof(TErrMessage) == 104, "TErrMessage is a code and a 100-character text");
