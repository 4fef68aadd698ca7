// CSDI12AddressOneTest: dialog 191 "SDI12 Test with Address 1", a production check
// opened from the QRB probe list: one probe on an SDI-12 bus, in wet glass
// beads, must read a moisture from 42 to 47 %. "Measure" switches the port to
// SDI-12's line format; closing the dialog gives the port back the line format
// it had when the dialog opened (a port that was not open: QRB's 9600 baud,
// 8 data bits, odd parity, two stop bits, DTR and RTS off).
#pragma once

#include "ui/Dialog.h"
#include "sdi12/SDI12Link.h"
#include "serialcom/SerialPort.h"

class CQRBBus;
struct TConfiguration;

class CSDI12AddressOneTest : public ui::Dialog {
 public:
  enum { IDD = 191, IDC_MEASURE = 1342, IDC_RESULT = 1345 };
  static constexpr float kLowest = 42.0f;
  static constexpr float kHighest = 47.0f;

  CSDI12AddressOneTest(CQRBBus& bus, TConfiguration& config);

  // Colour of the result text: green inside 42.0 to 47.0, red outside.
  ui::Color ResultColor() const { return color_; }
  const ui::Font& ResultFont() const { return font_; }
  // The address measured: that of the first probe table entry, or "1" when
  // the entry carries no SDI-12 address (a probe found on the QRB bus).
  char Address() const;

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnMeasure();

  CQRBBus& bus_;
  TConfiguration& config_;
  CSDI12Link link_;
  bool savedOpen_ = false;
  DCB saved_;
  ui::Color color_ = ui::Rgb(0, 0, 0);
  ui::Font font_;
};

namespace sdi12 {
}  // namespace sdi12
