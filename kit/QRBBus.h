// CQRBBus: the bus object. It owns the program's one serial port and one
// protocol object, and the probe table filled by the last scan. The main frame
// holds it for the whole run; dialogs borrow it.
#pragma once

#include <cstdint>

#include "buslink/NeloProtocol.h"
#include "buslink/Records.h"
#include "probe/BusLine.h"
#include "serialcom/SerialPort.h"

class CQRBBus {
 public:
  CQRBBus();
  virtual ~CQRBBus();
  CQRBBus(const CQRBBus&) = delete;
  CQRBBus& operator=(const CQRBBus&) = delete;

  CSerialPort m_SerialPort;
  // Target rate of the last scan in hundreds of baud (96 for 9600); the SDI-12
  // probe list sets 12.
  uint16_t m_Baudrate = 96;
  CNeloProtocol m_Protocol{9600};
  // Valid entries of the probe table.
  uint16_t m_ProbeCount = 0;
  // Row of the probe table that the probe list last selected.
  uint16_t m_SelectedIndex = 0;
  // One record per probe found, in the order of the scan.
  TSysPara m_SysPara[256];

  // The bus-wide questions (scan, range and negative acknowledgements, the
  // last frames) on this bus object's line.
  probe::BusLine Line() { return {m_Protocol, m_SerialPort}; }
};
