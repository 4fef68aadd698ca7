/*
 * Switches one QRB probe, picked by serial number, over to the SDI-12 protocol from a
 * single-button dialog. Pressing the button first asks Question, with No as the default answer. A
 * yes then drives a probe access on the bus through three steps in order: event 0, measure mode 0,
 * then the SDI-12 protocol command. Each step reports its own failure and stops the run.
 */
#include "sdi12/ChangeProtocol.h"

#include "kit/Operations.h"
#include "kit/QRBBus.h"
#include "kit/ProbeAccess.h"

CChangeProtocol::CChangeProtocol(CQRBBus& bus, uint32_t serialNo)
    : ui::Dialog(IDD, "Change to SDI-12"), bus_(bus), serialNo_(serialNo) {
  using namespace ui::lay;
  SetLayout(Column({
      Row({Stretch(), Button(IDC_CHANGE, "Change to SDI-12").Size(160, 32), Stretch()}),
      ButtonRow({Button(ui::IDCANCEL, "Close")}),
  }));
  OnClick(IDC_CHANGE, [this] { OnChangeToSdi12(); });
}

std::string CChangeProtocol::Question(uint32_t serialNo) {
  return "Change probe " + std::to_string(serialNo) +
         " to the SDI-12 protocol?\n\nAfter its next power cycle it answers only on SDI-12: it is no longer found "
         "on this bus until it is changed back.";
}

void CChangeProtocol::OnChangeToSdi12() {
  if (!ui::AskYesNoDefaultNo(Question(serialNo_))) return;
  // The probe access is built only after the user confirms, so answering No sends nothing on the
  // bus.
  kit::ProbeAccess probe(bus_, serialNo_);
  if (!probe.EnterEvent(0)) {
    ui::MessageBox("Failed to set the event!");
    return;
  }
  if (!probe.SetMeasureMode(0)) {
    ui::MessageBox("Failed to set the mode!");
    return;
  }
  // The protocol command is reached only when event 0 and mode 0 were both accepted.
  if (probe.SetSDI12Protocol()) {
    ui::MessageBox(
        "The protocol has been changed to SDI-12.\n"
        "1.Please switch the probe off and then switch it on in order to use it!\n"
        "2.Please close KavraTool and then start it again!\n"
        "3.Only the option Use the selected port can be used on the Bus Configuration for SDI-12!");
  } else {
    ui::MessageBox("Failed to set protocol!");
  }
}

namespace sdi12 {

}  // namespace sdi12
