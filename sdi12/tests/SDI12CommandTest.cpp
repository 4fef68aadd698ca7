// Dialogs 209 "SDI-12 Command" and 210 "SDI-12 Extended Command" against
// simulated SDI-12 probes on virtual time.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>

#include "sdi12/SDI12Command.h"
#include "sdi12/SDI12ExtCommand.h"
#include "sim/Sdi12Bus.h"
#include "sdi12/tests/Sdi12Bench.h"

namespace {

using sdi12::testing::Sdi12Bench;

// The constructor opens SDI-12. Run209 and Run210 build the dialog for the given address and run
// the script inside its modal loop.
class SDI12CommandTest : public ::testing::Test {
 protected:
  SDI12CommandTest() { t.OpenSdi12(); }
  void Run209(char address, const std::function<void(CSDI12Command&)>& script) {
    CSDI12Command dlg(t.bus, t.config, address);
    t.host.ExpectModal(CSDI12Command::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  void Run210(char address, const std::function<void(CSDI12ExtCommand&)>& script) {
    CSDI12ExtCommand dlg(t.bus, t.config, address);
    t.host.ExpectModal(CSDI12ExtCommand::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }
  // Probe 0 has serial 31001 at address 1, and probe 1 has serial 31005 at address 5.
  Sdi12Bench t{{"31001@1", "31005@5"}};
};

TEST_F(SDI12CommandTest, EveryButtonShowsItsResult) {
  sim::Medium cold = sim::Medium::WetGlassBeads();
  // A sub-zero temperature checks that the minus sign reaches the shown text.
  cold.temperature = -1.6f;
  t.Probe(0).SetMedium(cold);
  // Each value has two decimals; the temperature must be negative and between -1 and -2.99.
  const std::regex values(R"(M=-?\d+\.\d\d,T=-[12]\.\d\d,EC=-?\d+\.\d\d)");
  Run209('1', [&](CSDI12Command& d) {
    EXPECT_EQ(d.Title(), "SDI-12 Command");
    EXPECT_EQ(d.GetDlgItemText(CSDI12Command::IDC_PROBE_ADDRESS), "1");
    ASSERT_TRUE(d.Click(CSDI12Command::IDC_GET_ACK));
    EXPECT_EQ(d.GetDlgItemText(CSDI12Command::IDC_ACK_RESULT), "1");
    ASSERT_TRUE(d.Click(CSDI12Command::IDC_SEND_ID));
    const std::string ident = d.GetDlgItemText(CSDI12Command::IDC_ID_RESULT);
    // The identification is right-aligned in 32 characters. "  114" is two spaces, address 1 and
    // SDI-12 version 1.4.
    EXPECT_EQ(ident.size(), 32u);
    EXPECT_EQ(ident.substr(0, 5), "  114");  // right-aligned: address, SDI-12 version 1.4
    EXPECT_NE(ident.find("31001"), std::string::npos);
    ASSERT_TRUE(d.Click(CSDI12Command::IDC_GET_VERIFICATION));
    EXPECT_EQ(d.GetDlgItemText(CSDI12Command::IDC_VERIFICATION_RESULT), "SysErr=0,AppErr=0");
    for (int id : {CSDI12Command::IDC_GET_MEASUREMENT, CSDI12Command::IDC_GET_MEASUREMENT_CRC,
                   CSDI12Command::IDC_GET_CONCURRENT, CSDI12Command::IDC_GET_CONCURRENT_CRC}) {
      ASSERT_TRUE(d.Click(id));
      // Each result field stands beside its button: the next number but 9.
      const std::string shown = d.GetDlgItemText(id + 9);
      EXPECT_TRUE(std::regex_match(shown, values)) << id << ": " << shown;
    }
  });
  // The whole run raises no message.
  EXPECT_TRUE(t.host.Texts().empty());
}

TEST_F(SDI12CommandTest, AddressesAreCheckedAndChanged) {
  Run209('1', [&](CSDI12Command& d) {
    struct Case {
      const char* probe;
      const char* newAddress;
      const char* message;
    } cases[] = {
        {"", "Q", "False address!"},
        {"#", "Q", "False address!"},
        {"1", "#", "False address!"},
        {"1", "", "False address!"},
        {"7", "Q", "Failed to change address!"},  // nobody at 7
    };
    for (const auto& c : cases) {
      t.host.Clear();
      d.SetText(CSDI12Command::IDC_PROBE_ADDRESS, c.probe);
      d.SetText(CSDI12Command::IDC_NEW_ADDRESS, c.newAddress);
      d.Click(CSDI12Command::IDC_CHANGE_ADDRESS);
      // Each case produces exactly that one message.
      EXPECT_EQ(t.host.Texts(), std::vector<std::string>{c.message}) << c.probe << " " << c.newAddress;
    }
    t.host.Clear();
    d.SetText(CSDI12Command::IDC_PROBE_ADDRESS, "1");
    d.SetText(CSDI12Command::IDC_NEW_ADDRESS, "Q");
    ASSERT_TRUE(d.Click(CSDI12Command::IDC_CHANGE_ADDRESS));
    EXPECT_TRUE(t.host.Texts().empty());
    // After a successful change the probe address field follows the probe to Q.
    EXPECT_EQ(d.GetDlgItemText(CSDI12Command::IDC_PROBE_ADDRESS), "Q");
    EXPECT_EQ(t.Probe(0).Sdi12Address(), 'Q');
    // The next button acts on the address shown.
    ASSERT_TRUE(d.Click(CSDI12Command::IDC_GET_ACK));
    EXPECT_EQ(d.GetDlgItemText(CSDI12Command::IDC_ACK_RESULT), "Q");
  });
}

TEST_F(SDI12CommandTest, SilentAddressGivesEachButtonsFailureMessage) {
  // No probe answers at 8.
  Run209('8', [&](CSDI12Command& d) {
    // The texts must match exactly; the plain and concurrent measurement buttons use different
    // failure texts.
    const std::pair<int, const char*> cases[] = {
        {CSDI12Command::IDC_GET_ACK, "Failed to get Ack!"},
        {CSDI12Command::IDC_SEND_ID, "Failed to get ID!"},
        {CSDI12Command::IDC_GET_VERIFICATION, "Failed to get verification!"},
        {CSDI12Command::IDC_GET_MEASUREMENT, "Failed to get mesurement!"},
        {CSDI12Command::IDC_GET_MEASUREMENT_CRC, "Failed to get mesurement!"},
        {CSDI12Command::IDC_GET_CONCURRENT, "Failed to get measurement!"},
        {CSDI12Command::IDC_GET_CONCURRENT_CRC, "Failed to get measurement!"},
    };
    for (const auto& [id, message] : cases) {
      t.host.Clear();
      d.Click(id);
      EXPECT_EQ(t.host.Texts(), std::vector<std::string>{message}) << id;
    }
  });
}

TEST_F(SDI12CommandTest, ProbesSharingAnAddressNeverShowOneProbesIdentification) {
  // Both probes now answer at address 1.
  t.Probe(1).SetSdi12Address('1');
  // 31006: its bits in a wired AND with 31001's give neither ("31000").
  t.Probe(1).Group(sim::kSysPara).Set<uint32_t>(1, 31006);
  // The turnaround range puts the two replies on the line at overlapping times.
  t.simBus->Sdi12().SetTurnaroundUs(8500, 15000);
  char clean[2][40];
  // What each probe alone would show: "1" plus its identification, right-aligned in 32 characters
  // as in the first test.
  for (int i = 0; i < 2; ++i) std::snprintf(clean[i], sizeof clean[i], "%32s", ("1" + t.Probe(i).Sdi12Identification()).c_str());
  Run209('1', [&](CSDI12Command& d) {
    // Repeated because the collision varies with timing.
    for (int i = 0; i < 8; ++i) {
      t.host.Clear();
      // Cleared first, so a failed read shows empty rather than a stale value.
      d.SetText(CSDI12Command::IDC_ID_RESULT, "");
      d.Click(CSDI12Command::IDC_SEND_ID);
      const std::string shown = d.GetDlgItemText(CSDI12Command::IDC_ID_RESULT);
      EXPECT_NE(shown, clean[0]);
      EXPECT_NE(shown, clean[1]);
      // Either a garbled identification is shown or the failure is reported.
      if (shown.empty()) {
        ASSERT_FALSE(t.host.Texts().empty());
        EXPECT_EQ(t.host.Texts().back(), "Failed to get ID!");
      }
    }
  });
}

TEST_F(SDI12CommandTest, ExtendedCommandsActOnTheAddressShown) {
  Run210('1', [&](CSDI12ExtCommand& d) {
    EXPECT_EQ(d.Title(), "SDI-12 Extended Command");
    ASSERT_TRUE(d.Click(CSDI12ExtCommand::IDC_GET_PROTOCOL));
    EXPECT_EQ(d.GetDlgItemText(CSDI12ExtCommand::IDC_PROTOCOL_RESULT), "SDI-12");
    ASSERT_TRUE(d.SelectText(CSDI12ExtCommand::IDC_CALIBRATION, "7"));
    ASSERT_TRUE(d.Click(CSDI12ExtCommand::IDC_SET_CALIBRATION));
    // Probe 0 at address 1 gets calibration 7.
    EXPECT_EQ(t.Probe(0).Sdi12Calibration(), 7);
    ASSERT_TRUE(d.Click(CSDI12ExtCommand::IDC_GET_CALIBRATION));
    EXPECT_EQ(d.GetDlgItemText(CSDI12ExtCommand::IDC_CALIBRATION_RESULT), "7");
    // Typed over to 5: "Set Protocol" switches that probe, not the one at 1.
    d.SetText(CSDI12ExtCommand::IDC_PROBE_ADDRESS, "5");
    ASSERT_TRUE(d.SelectText(CSDI12ExtCommand::IDC_PROTOCOL, "QRB"));
    ASSERT_TRUE(d.Click(CSDI12ExtCommand::IDC_SET_PROTOCOL));
    // Only probe 1 at address 5 switches; "QRB" is stored as protocol '0' and SDI-12 as '1'.
    EXPECT_EQ(t.Probe(1).Sdi12Protocol(), '0');
    EXPECT_EQ(t.Probe(0).Sdi12Protocol(), '1');
    ASSERT_TRUE(d.Click(CSDI12ExtCommand::IDC_GET_PROTOCOL));
    // Reading back also uses address 5.
    EXPECT_EQ(d.GetDlgItemText(CSDI12ExtCommand::IDC_PROTOCOL_RESULT), "QRB");
    ASSERT_TRUE(d.SelectText(CSDI12ExtCommand::IDC_PROTOCOL, "SDI-12"));
    ASSERT_TRUE(d.Click(CSDI12ExtCommand::IDC_SET_PROTOCOL));  // no message for SDI-12
    // An empty address gives "False address!". Setting calibration at 8, where nobody answers,
    // gives the calibration failure.
    d.SetText(CSDI12ExtCommand::IDC_PROBE_ADDRESS, "");
    d.Click(CSDI12ExtCommand::IDC_GET_PROTOCOL);
    d.SetText(CSDI12ExtCommand::IDC_PROBE_ADDRESS, "8");
    d.Click(CSDI12ExtCommand::IDC_SET_CALIBRATION);
  });
  // In order: the calibration success, the QRB change notice, the empty address and the silent
  // address. Switching back to SDI-12 adds nothing.
  EXPECT_EQ(t.host.Texts(), (std::vector<std::string>{"Succeeded to set calibration!", CSDI12ExtCommand::kMsgChangedToQrb,
                                                      "False address!", "Failed to set calibration!"}));
  // Probe 1 is back on SDI-12.
  EXPECT_EQ(t.Probe(1).Sdi12Protocol(), '1');
}

}  // namespace
