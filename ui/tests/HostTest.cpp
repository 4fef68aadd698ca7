/*
 * Tests for ScriptedHost, the host that stands in for the user: it runs a script while a modal
 * dialog with a matching number is open, answers message boxes, delivers a cancel at a chosen wait
 * and records modal runs, modeless windows and printouts. Creating a ScriptedHost makes it the
 * current host until it is destroyed. After that, CurrentHost() returns the host that was current
 * before it.
 */
#include <gtest/gtest.h>

#include "ui/Dialog.h"
#include "ui/testing/ScriptedHost.h"

using namespace ui;
using ui::testing::ScriptedHost;

namespace {

// A progress window in miniature: Cancel sets a flag and leaves it open.
class Progress : public Dialog {
 public:
  // A progress control and a Cancel button, with no OK.
  Progress() : Dialog(102, "Progress") {
    SetLayout(lay::Column({lay::Progress(1003), lay::ButtonRow({lay::Button(IDCANCEL, "Cancel")})}));
  }
  int cancel = 0;
  // Lets the host deliver waiting messages, which may call OnCancel. It then returns the flag and
  // clears it, so each cancel is reported exactly once.
  int Check() {
    CurrentHost().HandleWaitingMessages();
    int c = cancel;
    cancel = 0;
    return c;
  }

 protected:
  // Overridden so Cancel only raises the flag and does not end or close the window.
  void OnCancel() override { cancel = 1; }
};

TEST(ScriptedHost, CancelInAModelessWindowArrivesAtTheScriptedWait) {
  ScriptedHost host;
  Dialog owner(134, "Probe List");
  Progress prog;
  host.ExpectModal(134, [&](Dialog& d) {
    ASSERT_TRUE(prog.Create(&d));
    // The third HandleWaitingMessages call brings the cancel, so the third Check returns 1. The
    // fourth Check returns 0 because Check cleared the flag.
    host.CancelAtWait(3);
    std::vector<int> checks;
    for (int i = 0; i < 4; ++i) checks.push_back(prog.Check());
    EXPECT_EQ(checks, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_TRUE(prog.IsOpen()) << "Cancel leaves the window open";
    EXPECT_EQ(host.FindOpen(102), &prog);
    prog.DestroyWindow();
    EXPECT_EQ(host.FindOpen(102), nullptr);
  });
  owner.DoModal();
  // The modeless window is recorded with its own number and its owner's.
  ASSERT_EQ(host.modeless.size(), 1u);
  EXPECT_EQ(host.modeless[0].resourceId, 102);
  EXPECT_EQ(host.modeless[0].ownerId, 134);
}

TEST(ScriptedHost, AnswersByTextComeBeforeTheQueueAndDefaultsAfterIt) {
  ScriptedHost host;
  // A text rule matches any box whose text contains the phrase, and it is tried before the queued
  // answers. The queued IDCANCEL therefore stays for the second box.
  host.AnswerWhen("sure to stop", IDNO);
  host.AnswerNext(IDCANCEL);
  EXPECT_EQ(MessageBox("Are you sure to stop?", Buttons::YesNo), IDNO);
  EXPECT_EQ(MessageBox("Overwrite?", Buttons::OkCancel), IDCANCEL);
  // With no rule and an empty queue, an OkCancel box answers IDOK and a YesNo box answers IDYES.
  EXPECT_EQ(MessageBox("Overwrite?", Buttons::OkCancel), IDOK) << "queue empty: the default";
  EXPECT_EQ(MessageBox("Again?", Buttons::YesNo), IDYES);
  MessageBoxRequest r;
  r.text = "Delete?";
  r.buttons = Buttons::YesNo;
  r.defaultAnswer = IDNO;
  EXPECT_EQ(CurrentHost().MessageBox(r), IDNO) << "the box's own default answer";
  EXPECT_EQ(host.boxes.size(), 5u);
}

// Leaving the block destroys prog, which also closes its window in the host.
TEST(ScriptedHost, AModelessWindowClosesWithItsDialogObject) {
  ScriptedHost host;
  {
    Progress prog;
    ASSERT_TRUE(prog.Create(nullptr));
    EXPECT_EQ(host.FindOpen(102), &prog);
  }
  EXPECT_EQ(host.FindOpen(102), nullptr);
  EXPECT_TRUE(host.OpenWindows().empty());
}

TEST(ScriptedHost, ModalScriptsMatchByNumberInOrderAndNest) {
  ScriptedHost host;
  Dialog outer(134, "Probe List"), inner(141, "Get and Set Parameters");
  // The inner dialog is opened by a menu command from inside the outer dialog's script, so it
  // nests in the outer run.
  outer.OnCommand(32775, [&] { inner.DoModal(); });
  outer.SetMenu({lay::Cmd("Parameters", 32775)});
  std::vector<std::string> seen;
  host.ExpectModal(141, [&](Dialog& d) {
    seen.push_back("inner, owner " + std::to_string(d.Owner()->ResourceId()));
    d.EndDialog(IDOK);
  });
  // Scripts are matched by dialog number, so registering 141 before 134 does not matter.
  host.ExpectModal(134, [&](Dialog& d) {
    seen.push_back("outer");
    d.Command(32775);
    // The inner dialog is already closed at this point.
    EXPECT_EQ(host.OpenWindows(), std::vector<Dialog*>{&d});
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(outer.DoModal(), IDOK);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner, owner 134"}));
  ASSERT_EQ(host.modals.size(), 2u);
  // Runs are recorded as they finish, so the nested inner run comes first.
  EXPECT_EQ(host.modals[0].resourceId, 141);
  EXPECT_EQ(host.modals[0].result, IDOK);
}

// A dialog that ends itself in OnInitDialog returns its result without the host running the script
// for its number.
TEST(ScriptedHost, DialogEndedDuringInitIsNotScripted) {
  class Refuses : public Dialog {
   public:
    Refuses() : Dialog(141, "x") {}

   protected:
    bool OnInitDialog() override {
      EndDialog(IDCANCEL);
      return true;
    }
  };
  ScriptedHost host;
  bool ran = false;
  host.ExpectModal(141, [&](Dialog&) { ran = true; });
  Refuses r;
  EXPECT_EQ(r.DoModal(), IDCANCEL);
  EXPECT_FALSE(ran);
}

TEST(ScriptedHost, PrintoutsAreDrawnAndRecordedUnlessCancelled) {
  ScriptedHost host;
  PrintJob job;
  job.title = "Chart";
  job.pageCount = 2;
  job.landscape = true;
  job.paint = [](Canvas& c, int page) {
    c.SetTextAlign(align::Center | align::Bottom);
    c.TextOut(c.GetSize().cx / 2, 40, "Page " + std::to_string(page + 1));
    c.MoveTo(0, 0);
    c.LineTo(10, 10);
    c.LineTo(20, 0);
  };
  // The next Print returns false and records nothing. The print after it is drawn and recorded.
  host.CancelNextPrint();
  EXPECT_FALSE(CurrentHost().Print(job));
  EXPECT_TRUE(CurrentHost().Print(job));
  ASSERT_EQ(host.prints.size(), 1u);
  ASSERT_EQ(host.prints[0].pages.size(), 2u);
  const auto& p2 = host.prints[0].pages[1];
  EXPECT_EQ(p2.Strings(), std::vector<std::string>{"Page 2"});
  // The text was placed at half the page width, so the landscape page is 1100 or 1101 units wide.
  EXPECT_EQ(p2.texts[0].x, 550);
  EXPECT_EQ(p2.texts[0].align, align::Center | align::Bottom);
  EXPECT_EQ(p2.ops.back(), "line 10,10,20,0") << "LineTo continues from the current position";
}

// After the block the plain host is current again, and it closes any modal dialog with IDCANCEL.
TEST(ScriptedHost, PlainHostClosesModalDialogsAndRestoresOnDestruction) {
  Dialog d(5, "x");
  {
    ScriptedHost host;
    EXPECT_EQ(&CurrentHost(), &host);
  }
  EXPECT_EQ(d.DoModal(), IDCANCEL) << "the plain host has nobody to work in the dialog";
}

}  // namespace
