// CChangeProtocol: dialog 213 "Change to SDI-12". Switches a probe that
// answers on the QRB bus over to SDI-12; the probe takes the new protocol
// after its next power cycle.
#pragma once

#include <cstdint>
#include <string>

#include "ui/Dialog.h"

class CQRBBus;

class CChangeProtocol : public ui::Dialog {
 public:
  enum { IDD = 213 };
  enum : int { IDC_CHANGE = 1060 };

  CChangeProtocol(CQRBBus& bus, uint32_t serialNo);

  // Asked before anything is sent (No is the default): the probe then leaves
  // the QRB bus for good, until it is changed back over SDI-12.
  static std::string Question(uint32_t serialNo);

 private:
  void OnChangeToSdi12();

  CQRBBus& bus_;
  uint32_t serialNo_;
};

namespace sdi12 {
}  // namespace sdi12
