// CSNChange: dialog 163 "Change Serial Number" for the probe selected in the
// probe list.
#pragma once

#include <cstdint>

#include "ui/Dialog.h"
#include "buslink/Protocol.h"
#include "production/SNModuleWrite.h"

class CQRBBus;

class CSNChange : public ui::Dialog {
 public:
  enum { IDD = 163 };
  enum : int { IDC_NOW_SN = 1617, IDC_NEW_SN = 1618, IDC_SET_SN = 1619 };
  // The highest number one probe can be given (16777215 addresses all probes).
  static constexpr uint32_t kMaxProbeSerialNo = buslink::kAllProbes - 1;

  // selectedRow: the probe list's selected row, whose probe table entry takes
  // the new number after a successful write.
  CSNChange(CQRBBus& bus, uint32_t serialNo, int& selectedRow);

  uint32_t m_NowSerialNo;
  uint32_t m_NewSerialNo = 0;

  // The number by which the next write addresses the probe.
  uint32_t AddressedSerialNo() const { return writer_.SerialNo(); }

 protected:
  void DoDataExchange(ui::DataExchange& dx) override;

 private:
  void OnSetNewSerialNumber();

  CQRBBus& bus_;
  CSNModuleWrite writer_;
  int& selectedRow_;
};

namespace production {
}  // namespace production
