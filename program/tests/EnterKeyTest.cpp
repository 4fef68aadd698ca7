// Enter in an edit field never loses work: it takes the field (the focus
// moves on as with Tab) and presses the default button only where nothing
// can be lost; a dialog holding unsaved results asks before it closes,
// whichever way it is closed. One table of the dialogs where Enter used to
// close the window, each run headless on the simulated probe, and the
// dialogs where Enter keeps pressing the default button.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calib/MaterialCalibration.h"
#include "files/testing/TestFiles.h"
#include "kit/Configuration.h"
#include "kit/testing/SimProbeBus.h"
#include "measure/CyclicTest.h"
#include "measure/TestPage.h"
#include "params/GetSetPara.h"
#include "production/SNPassword.h"
#include "production/SerialNum.h"
#include "ui/Dialog.h"

namespace {

using Texts = std::vector<std::string>;

// The table's rows build their dialogs from the fixture's bus and folders.
class EnterKey : public ::testing::Test {
 public:
  void SetUp() override {
    for (std::string* f : {&config.MeasuringDataFolder, &config.SerialNumberFolder, &config.MaterialCoefFolder,
                           &config.MeasuringPointFolder, &config.CalNameFolder})
      *f = temp.Path().string();
    sim.host.AnswerWhen(cyclic::kMsgSureToStop, ui::IDYES);
    sim.host.AnswerWhen(CTestPage::kMsgSureToStop, ui::IDYES);
    // The probe table's first entry, which dialog 160 prefills from.
    sim.bus.m_ProbeCount = 1;
    sim.bus.m_SysPara[0].SerialNo = 30000;
  }

  kit::testing::SimProbeBus sim{{30000}};
  TConfiguration config = TConfiguration::WithoutSettings(0, 1, "/unused/");
  files::testing::TempDir temp{"kavra-enter"};
  std::function<void()> watch_;
};

// One dialog of the table.
struct Case {
  const char* what;
  int idd;
  std::function<std::unique_ptr<ui::Dialog>(EnterKey&)> make;
  // Brings the dialog into the state to test (a run, a measurement) from
  // inside its modal loop; nullptr: as it opens.
  std::function<void(ui::Dialog&, EnterKey&)> results;
  int field;                 // the edit Enter is pressed in
  bool onPage;               // the field lies on the sheet's active page
  std::string typed;
  std::string unsavedStart;  // how the close question starts; empty: no question
};

ui::Dialog& FieldOwner(ui::Dialog& d, const Case& c) {
  if (!c.onPage) return d;
  return *static_cast<ui::PropertySheet&>(d).GetActivePage();
}

// Enter in a field that a button of its own applies presses that button:
// the parameters console's Set Data goes to "Set Parameter", which here
// refuses it for want of a chosen item, and the dialog stays.
TEST_F(EnterKey, EnterInAFieldWithItsOwnSetPressesIt) {
  CGetSetPara dlg(sim.bus, 30000);
  bool checked = false;
  sim.host.ExpectModal(CGetSetPara::IDD, [&](ui::Dialog& d) {
    sim.host.Clear();
    ASSERT_TRUE(d.Focus(CGetSetPara::IDC_SET_DATA));
    ASSERT_TRUE(d.SetText(CGetSetPara::IDC_SET_DATA, "1234"));
    d.PressEnter();
    EXPECT_FALSE(d.Ended()) << "Enter closed the dialog";
    EXPECT_EQ(sim.host.Texts(), std::vector<std::string>{"#3105,The parameter item is not valid!"});
    checked = true;
  });
  dlg.DoModal();
  EXPECT_TRUE(checked) << "the dialog did not open";
}

TEST_F(EnterKey, EnterInAFieldKeepsTheDialogAndItsWork) {
  const Case cases[] = {
      {"Material Calibration, a typed name", CMaterialCalibration::IDD,
       [](EnterKey& t) { return std::make_unique<CMaterialCalibration>(t.sim.bus, 30000, t.config, t.temp.Path().string()); },
       nullptr, CMaterialCalibration::IDC_NAME, false, "Quartz sand", ""},
      {"dialog 160, the tester field", CSerialNum::IDD,
       [](EnterKey& t) { return std::make_unique<CSerialNum>(t.sim.bus, 0, t.config); }, nullptr,
       CSerialNum::IDC_TESTER, false, "anna", ""},
      {"Test in Mode CS, a Graph run without log", cyclic::kCS.dialogId,
       [](EnterKey& t) { return std::make_unique<CTestCS>(t.sim.bus, 30000, t.config); },
       [](ui::Dialog& d, EnterKey& t) {
         auto& cs = static_cast<CCyclicTest&>(d);
         ASSERT_TRUE(cs.Click(cyclic::kCS.graphRadioId));
         t.watch_ = [&t, &cs] {
           if (cs.SampleCount() >= 10 && t.sim.host.TopModeless()) t.sim.host.TopModeless()->Click(ui::IDCANCEL);
           else t.sim.host.AtWait(1, t.watch_);
         };
         t.sim.host.AtWait(1, t.watch_);
         ASSERT_TRUE(cs.Click(cyclic::kCS.measureId));
         ASSERT_GE(cs.SampleCount(), 10);
       },
       cyclic::kCS.intervalId, false, "2", "The "},
      {"test page, a measured line", 0,
       [](EnterKey& t) {
         auto sheet = std::make_unique<CTestSheet>(t.sim.bus, 30000, t.config);
         sheet->SetActivePage(1);
         return sheet;
       },
       [](ui::Dialog& d, EnterKey&) {
         auto& page = static_cast<CTestPage&>(*static_cast<ui::PropertySheet&>(d).GetActivePage());
         ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
         ASSERT_EQ(page.Lines().CsvCount(), 1u);
       },
       CTestPage::IDC_INPUT, true, "4000", "1 measurement line is not saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ui::Dialog> dlg = c.make(*this);
    bool checked = false;
    sim.host.ExpectModal(c.idd, [&](ui::Dialog& d) {
      if (c.results) c.results(d, *this);
      sim.host.Clear();
      ui::Dialog& owner = FieldOwner(d, c);
      ASSERT_TRUE(owner.Focus(c.field));
      ASSERT_TRUE(owner.SetText(c.field, c.typed));
      d.PressEnter();
      EXPECT_FALSE(d.Ended()) << "Enter closed the dialog";
      EXPECT_EQ(owner.GetDlgItemText(c.field), c.typed);
      EXPECT_NE(owner.FocusedControl(), c.field) << "the field was not taken as Tab takes it";
      // Closing: with unsaved results the question comes; the answer that
      // keeps the window keeps it, the one that drops the results closes it.
      if (!c.unsavedStart.empty()) {
        sim.host.AnswerNext(ui::IDCANCEL);
        d.PressEscape();
        ASSERT_EQ(sim.host.Texts().size(), 1u);
        const std::string question = sim.host.Texts()[0];
        EXPECT_EQ(question.rfind(c.unsavedStart, 0), 0u) << question;
        const bool offersSave = question.find("Save them before closing?") != std::string::npos;
        EXPECT_TRUE(offersSave || question.find("Close without saving them?") != std::string::npos) << question;
        EXPECT_FALSE(d.Ended());
        sim.host.AnswerNext(offersSave ? ui::IDNO : ui::IDYES);
        d.PressEscape();
        EXPECT_TRUE(d.Ended());
      } else {
        EXPECT_TRUE(sim.host.Texts().empty()) << sim.host.Texts()[0];
      }
      checked = true;
    });
    dlg->DoModal();
    EXPECT_TRUE(checked) << "the dialog did not open";
  }
}

// Without anything to lose Enter presses the default button as before: the
// password dialog's OK, and the test page's OK once its lines are saved.
TEST_F(EnterKey, EnterPressesTheDefaultButtonWhereNothingIsLost) {
  CSNPassword password;
  sim.host.ExpectModal(CSNPassword::IDD, [](ui::Dialog& d) {
    ASSERT_TRUE(d.Focus(CSNPassword::IDC_PASSWORD));
    d.SetText(CSNPassword::IDC_PASSWORD, "kestrel");
    d.PressEnter();
    EXPECT_TRUE(d.Ended());
  });
  EXPECT_EQ(password.DoModal(), ui::IDOK);

  CTestSheet sheet(sim.bus, 30000, config);
  sheet.SetActivePage(1);
  sim.host.ExpectModal(0, [&](ui::Dialog& d) {
    CTestPage& page = sheet.m_TestPage;
    ASSERT_TRUE(page.Click(CTestPage::IDC_SINGLE_MEASURE));
    sim.host.ChooseFile(temp / "Test30000.txt");
    ASSERT_TRUE(page.Click(CTestPage::IDC_SAVE));
    ASSERT_EQ(page.UnsavedResults(), "") << "the save did not take";
    ASSERT_TRUE(page.Focus(CTestPage::IDC_INPUT));
    sim.host.Clear();
    d.PressEnter();
    EXPECT_TRUE(d.Ended()) << "saved lines lose nothing";
    EXPECT_TRUE(sim.host.Texts().empty()) << sim.host.Texts()[0];
  });
  EXPECT_EQ(sheet.DoModal(), ui::IDOK);
}

}  // namespace
