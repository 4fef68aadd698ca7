// Dialog 180 "EEPROM Image Operation" on the simulated bus: reading an image
// to file, copying one probe's image into another, every refusal before a
// write (none sends command 61), a write that breaks off, compare, delete,
// the file list and the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "production/Operations.h"
#include "production/BnrEPRImageFile.h"
#include "production/EpromImageDlg.h"
#include "shell/ModulelistDialog.h"
#include "kit/Operations.h"
#include "kit/ProgDlg.h"
#include "kit/testing/SimProbeBus.h"
#include "files/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using kit::testing::SimProbeBus;
using Dlg = CEpromImageDlg;
using Texts = std::vector<std::string>;

// The EEPROM write command: the tests that refuse a write check that no request with it was sent.
constexpr uint8_t kSetEpr = 61;

// Two simulated probes, 30000 and 30001, with a temporary folder as the EEPROM folder; the bus's
// probe records match them.
class EpromImageDlgTest : public ::testing::Test {
 protected:
  EpromImageDlgTest() {
    config.EepromFolder = dir.Path().string();
    // The bus records give two probes with the versions and name that Run also puts into the
    // dialog.
    t.bus.m_ProbeCount = 2;
    for (int i = 0; i < 2; ++i) {
      TSysPara& p = t.bus.m_SysPara[i];
      p.SerialNo = 30000u + static_cast<uint32_t>(i);
      p.HWVersion = 1.1f;
      p.FWVersion = 2.200612f;
      std::strcpy(p.ProbeName, "NELO-P3");
    }
  }

  // Dereferences the lookup, so the serial number must be on the simulated bus.
  sim::Probe& ProbeSN(uint32_t sn) { return *t.simBus->FindProbe(sn); }
  // The probe's EEPROM as the simulator holds it now, used as the reference for every comparison.
  std::vector<uint8_t> ImageOf(uint32_t sn) { return ProbeSN(sn).EepromImage(); }

  // Runs the dialog for a probe as the probe list opens it.
  void Run(uint32_t sn, const std::function<void(Dlg&)>& script, const std::string& moduleType = "NELO-P3") {
    // The script runs inside the ExpectModal callback, that is while DoModal shows the dialog, so
    // ExpectModal has to be registered before DoModal.
    Dlg dlg(t.bus, sn, config);
    // Set apart from the constructor's number; one test gives them different values to trigger the
    // serial number check.
    dlg.m_SerialNo = sn;
    dlg.m_ModuleType = moduleType;
    dlg.m_HWVersion = 1.1f;
    dlg.m_FWVersion = 2.200612f;
    t.host.ExpectModal(Dlg::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  }

  // Reads a probe's EEPROM into <folder>/<title>.epr through the dialog.
  void ReadToFile(uint32_t sn, const std::string& title, const std::string& comment = "factory image") {
    // The save dialog's answer is queued before Run, so the one opened by Read takes it.
    t.host.ChooseFile(dir / (title + ".epr"));
    Run(sn, [&](Dlg& d) {
      d.SetText(Dlg::IDC_COMMENT, comment);
      ASSERT_TRUE(d.Click(Dlg::IDC_READ));
    });
  }

  // Clicks the row of a title and presses Write, answering the question.
  void WriteTitle(Dlg& d, const std::string& title, int answer = ui::IDYES) {
    // A row's index is the title's position in Titles, which is also used to build the question's
    // path.
    const auto& titles = d.Titles();
    const auto it = std::find(titles.begin(), titles.end(), title);
    ASSERT_NE(it, titles.end()) << title;
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, static_cast<int>(it - titles.begin())));
    // The answer applies to the box whose text holds this start, including the file's full path.
    t.host.AnswerWhen("Write the image file " + d.PathOf(static_cast<int>(it - titles.begin())) + "\n", answer);
    ASSERT_TRUE(d.Click(Dlg::IDC_WRITE));
  }

  // True when a write request was recorded since t.sent was last cleared.
  bool SentSetEpr() const { return !t.Requests({kSetEpr}).empty(); }

  // Declared first, so the simulated bus exists before dir, config and the constructor body.
  SimProbeBus t{{30000, 30001}};
  files::testing::TempDir dir{"kavra-epr"};
  TConfiguration config;
};

TEST_F(EpromImageDlgTest, ReadToFileSavesTheProbesImageWithItsTextCopy) {
  t.host.ChooseFile(dir / "p30000.epr");
  Run(30000, [&](Dlg& d) {
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_SERIAL), "30000");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_MODULE_TYPE), "NELO-P3");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_FIRMWARE), "2.200612");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_FOLDER), dir.Path().string());
    // The folder starts empty, so the list has no rows before Read.
    EXPECT_EQ(d.List(Dlg::IDC_FILE_LIST).GetItemCount(), 0);
    // A CR LF comment: the .epr keeps it as typed, while the text copy turns each LF into "; " and
    // keeps the CR.
    d.SetText(Dlg::IDC_COMMENT, "line one\r\nline two");
    ASSERT_TRUE(d.Click(Dlg::IDC_READ));
    ASSERT_EQ(d.List(Dlg::IDC_FILE_LIST).GetItemCount(), 1);
    EXPECT_EQ(d.List(Dlg::IDC_FILE_LIST).GetItemText(0, 0), "1");
    EXPECT_EQ(d.List(Dlg::IDC_FILE_LIST).GetItemText(0, 1), "p30000");
  });
  // The streamed first message is only evaluated when the expectation fails, which is when Texts
  // is not empty.
  EXPECT_TRUE(t.host.Texts().empty()) << t.host.Texts()[0];
  ASSERT_EQ(t.host.fileDialogs.size(), 1u);
  // Read saves through a save dialog that proposes "*.epr" in the folder.
  EXPECT_FALSE(t.host.fileDialogs[0].open);
  EXPECT_EQ(t.host.fileDialogs[0].fileName, dir.Path().string() + "/*.epr");
  EXPECT_EQ(t.host.fileDialogs[0].filter, "EEPROM Files(*.epr)|*.epr|All(*.*)|*.*||");
  EXPECT_EQ(t.host.fileDialogs[0].defaultExt, "epr");

  TEprImage file;
  ASSERT_EQ(CBnrEPRImageFile().Load(dir / "p30000.epr", file), 1);
  const std::vector<uint8_t> probe = ImageOf(30000);
  ASSERT_EQ(file.Length, probe.size());
  EXPECT_TRUE(std::equal(probe.begin(), probe.end(), file.Image));
  EXPECT_EQ(file.Comment, "line one\r\nline two");
  EXPECT_EQ(file.ModuleType, "NELO-P3");
  EXPECT_FLOAT_EQ(file.FWVersion, 2.200612f);
  const std::string text = files::testing::ReadFile(dir / "p30000.ept");
  // The comment with the CR kept, then the firmware with six decimals, the length and the first
  // byte, each ending in CR LF.
  EXPECT_NE(text.find("; line one\r; line two\r\n; Firmware Version = 2.200612\r\n; EPRImage Length = " +
                      std::to_string(probe.size()) + "\r\n" + std::to_string(probe[0]) + "\r\n"),
            std::string::npos);
}

// The image is read block by block under a progress window over the dialog
// that counts the blocks; Cancel stops between two blocks: no file, no
// message, nothing written to the probe, and a write that first saves the
// probe's present image stops there too.
TEST_F(EpromImageDlgTest, ReadShowsItsBlocksAndCancelLeavesProbeAndFolderAsTheyWere) {
  constexpr uint8_t kGetEpr = 60;
  const std::vector<uint8_t> image = ImageOf(30000);
  // Blocks of 252 bytes, rounded up: an image of 2000 bytes gives (2000 + 251) / 252 = 8 blocks.
  const int blocks = static_cast<int>((image.size() + 251) / 252);
  ASSERT_GT(blocks, 3) << "the simulated image must need several blocks";
  Texts statuses;
  // Hooks more waits than the read uses; each hook records the progress window's status only when
  // it changed, so every block's text is kept once.
  for (int n = 1; n <= 3 * blocks; ++n)
    t.host.AtWait(n, [&] {
      auto* w = dynamic_cast<CProgDlg*>(t.host.TopModeless());
      if (w && (statuses.empty() || statuses.back() != w->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS)))
        statuses.push_back(w->GetDlgItemText(CProgDlg::IDC_PROGDLG_STATUS));
    });
  ReadToFile(30000, "whole");
  // One distinct status per block shows that the window counts block by block.
  ASSERT_EQ(statuses.size(), static_cast<size_t>(blocks));
  EXPECT_EQ(statuses.front(), "Reading EEPROM block 1 of " + std::to_string(blocks));
  EXPECT_EQ(statuses.back(), "Reading EEPROM block " + std::to_string(blocks) + " of " + std::to_string(blocks));
  // One read request per block.
  EXPECT_EQ(t.Requests({kGetEpr}).size(), static_cast<size_t>(blocks));
  TEprImage file;
  ASSERT_EQ(CBnrEPRImageFile().Load(dir / "whole.epr", file), 1) << "block by block reads the same image";
  EXPECT_TRUE(file.Length == image.size() && std::equal(image.begin(), image.end(), file.Image));

  // Cancel at the third block of "Read EEPROM to File".
  t.host.Clear();
  t.sent.clear();
  // The cancel falls in the third block before its request, so only blocks 1 and 2 are asked for.
  t.host.CancelAtWait(2 * 3);
  Run(30000, [&](Dlg& d) {
    ASSERT_TRUE(d.Click(Dlg::IDC_READ));
    // After the cancel the progress window is gone and the dialog is usable again.
    EXPECT_EQ(t.host.TopModeless(), nullptr);
    EXPECT_TRUE(d.IsWindowEnabled());
  });
  EXPECT_EQ(t.Requests({kGetEpr}).size(), 2u) << "blocks 1 and 2; the third was cancelled as it was announced";
  EXPECT_TRUE(t.host.fileDialogs.empty()) << "nothing to save";
  EXPECT_TRUE(t.host.Texts().empty()) << "a cancel is no error";
  // Lists the folder sorted, so the checks do not depend on directory order.
  const auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.Path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Only the first read's pair: the cancelled read left neither .epr nor .ept.
  EXPECT_EQ(names(), (Texts{"whole.epr", "whole.ept"}));

  // Cancel while a write first saves the probe's image: nothing is written.
  const std::vector<uint8_t> other = ImageOf(30001);
  t.host.Clear();
  t.sent.clear();
  Run(30001, [&](Dlg& d) {
    // Set only once the dialog is open, so the cancel lands in the backup read that the write
    // starts first.
    t.host.CancelAtWait(2 * 2);
    WriteTitle(d, "whole");
  });
  EXPECT_FALSE(SentSetEpr());
  EXPECT_EQ(ImageOf(30001), other);
  // No Backup folder either: a stopped backup read creates nothing.
  EXPECT_EQ(names(), (Texts{"whole.epr", "whole.ept"})) << "no backup of a read that was stopped";
  // A cancel shows no error, so the confirmation is the only box.
  ASSERT_EQ(t.host.Texts().size(), 1u) << "only the question before the write";
  EXPECT_EQ(t.host.Texts()[0].rfind("Write the image file", 0), 0u);
}

TEST_F(EpromImageDlgTest, ImageIsSavedOnlyAsAnEprFile) {
  struct Case {
    std::string name;  // empty: the dialog is cancelled
    Texts messages;
  } cases[] = {
      {"x.ept", {"#1408,EEPROM images are saved only as .epr files, not as " + (dir / "x.ept") + "!",
                 "#1402,Failed to write EEPROM image to file!"}},
      {"", {"#1402,Failed to write EEPROM image to file!"}},
  };
  // Each case must leave the folder empty: an .ept name gives #1408 and then #1402, and a
  // cancelled dialog gives only #1402.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.host.Clear();
    if (c.name.empty())
      t.host.CancelFile();
    else
      t.host.ChooseFile(dir / c.name);
    Run(30000, [&](Dlg& d) { d.Click(Dlg::IDC_READ); });
    EXPECT_EQ(t.host.Texts(), c.messages);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
  }
  // The extension in capitals is an image file; its copy ends in a small t.
  t.host.ChooseFile(dir / "image.EPR");
  Run(30000, [&](Dlg& d) {
    d.Click(Dlg::IDC_READ);
    EXPECT_EQ(d.Titles(), Texts{"image"});
  });
  EXPECT_TRUE(fs::exists(dir / "image.EPt"));
}

TEST_F(EpromImageDlgTest, CopyingAnImageIntoAnotherProbeKeepsItsNumberAndTakesTheSettings) {
  CNeloProtocol& proto = t.bus.m_Protocol;
  // Measuring times of 20 on 30000 before its image is read; finding 20 on 30001 afterwards shows
  // that the settings travelled with the copy.
  ASSERT_TRUE(proto.SetMeasTimes(&t.bus.m_SerialPort, 30000, 20));
  ReadToFile(30000, "golden");
  const std::vector<uint8_t> golden = ImageOf(30000);
  const std::vector<uint8_t> old = ImageOf(30001);
  // The images must differ, or a write could not be told from no write.
  ASSERT_NE(golden, old);
  t.host.Clear();
  t.sent.clear();
  Run(30001, [&](Dlg& d) {
    WriteTitle(d, "golden");
    // Clicking the row fills the file fields from the file's header.
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_FILE_TYPE), "NELO-P3");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_FILE_FIRMWARE), "2.200612");
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_COMMENT), "factory image");
    ASSERT_TRUE(d.Click(Dlg::IDC_COMPARE));
  });
  // The probe keeps its own number after taking another probe's image.
  EXPECT_EQ(ProbeSN(30001).SerialNo(), 30001u);
  EXPECT_EQ(ImageOf(30001), golden);
  uint8_t times = 0;
  ASSERT_TRUE(proto.GetMeasTimes(&t.bus.m_SerialPort, 30001, &times));
  EXPECT_EQ(times, 20);

  const Texts texts = t.host.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Write the image file " + (dir / "golden.epr") +
                          "\n(module type NELO-P3, firmware 2.200612)\ninto the probe with serial number 30001?");
  EXPECT_EQ(texts[1], Dlg::kMsgWriteDone);
  EXPECT_EQ(texts[2], Dlg::kMsgCompareDone);
  // The confirmation defaults to No, so Enter alone writes nothing.
  ASSERT_EQ(t.host.boxes[0].defaultAnswer, ui::IDNO);

  // Order on the bus: unlock, serial number check, backup read, write, read
  // back, then the serial number written and read back.
  std::vector<int> order;
  // Consecutive repeats collapse, so a run of read requests, one per block, counts once.
  for (const auto& [command, para] : t.Requests({21, 10, 60, 61, 11}))
    if (order.empty() || order.back() != command) order.push_back(command);
  // The final 21 and 60 come from the Compare click after the write.
  EXPECT_EQ(order, (std::vector<int>{21, 10, 21, 60, 61, 60, 21, 11, 10, 21, 60}));

  // The old image is in the backup folder.
  const fs::path backups = dir.Path() / "Backup";
  ASSERT_TRUE(fs::is_directory(backups));
  TEprImage saved;
  // Takes the first entry of Backup, which this test expects to be the only one.
  ASSERT_EQ(CBnrEPRImageFile().Load(fs::directory_iterator(backups)->path().string(), saved), 1);
  ASSERT_EQ(saved.Length, old.size());
  EXPECT_TRUE(std::equal(old.begin(), old.end(), saved.Image));
  EXPECT_EQ(fs::directory_iterator(backups)->path().filename().string().rfind("30001-", 0), 0u);
}

TEST_F(EpromImageDlgTest, RefusalsSendNothingToWrite) {
  ReadToFile(30000, "good");
  // A damaged copy, a shorter image, one of another module type.
  {
    const std::vector<uint8_t> bytes = files::testing::ReadBytes(dir / "good.epr");
    // "cut" lacks the last byte, "short" has a Length 256 lower, and "other" has the full length
    // but another module type.
    files::testing::WriteBytes(dir / "cut.epr", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    TEprImage image;
    ASSERT_EQ(CBnrEPRImageFile().Load(dir / "good.epr", image), 1);
    image.Length = static_cast<uint16_t>(image.Length - 256);
    ASSERT_EQ(CBnrEPRImageFile().Save(dir / "short.epr", image), 1);
    // Length restored, so "other" differs from the probe only in its module type.
    image.Length = static_cast<uint16_t>(image.Length + 256);
    image.ModuleType = "NELO-X9";
    ASSERT_EQ(CBnrEPRImageFile().Save(dir / "other.epr", image), 1);
  }
  const uint16_t length = static_cast<uint16_t>(ImageOf(30001).size());
  const std::string in = "\nNothing was written to the probe.";
  const std::string damaged = std::string(kMsgBnrDamaged) + "\n" + (dir / "cut.epr") + ": the file ends early";
  struct Case {
    std::string title;  // empty: no file selected
    int answer;
    Texts messages;
  } cases[] = {
      {"", ui::IDYES, {"#1403,Please choose the file!"}},
      {"cut", ui::IDYES,
       {damaged, damaged,  // when its row is clicked, and again before the write
        "#1407,The image file " + (dir / "cut.epr") + " could not be loaded whole!" + in}},
      {"short", ui::IDYES,
       {"#1410,The image file " + (dir / "short.epr") + " holds " + std::to_string(length - 256) +
        " bytes, the probe's EEPROM " + std::to_string(length) + " bytes!" + in}},
      {"other", ui::IDYES,
       {"#1411,The image file " + (dir / "other.epr") +
        " is of module type NELO-X9, the probe of module type NELO-P3!" + in}},
      {"good", ui::IDNO, {"Write the image file " + (dir / "good.epr") +
                          "\n(module type NELO-P3, firmware 2.200612)\ninto the probe with serial number 30001?"}},
  };
  const std::vector<uint8_t> before = ImageOf(30001);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    t.host.Clear();
    t.sent.clear();
    Run(30001, [&](Dlg& d) {
      if (c.title.empty()) {
        // With no row selected, Write only asks for a file.
        ASSERT_TRUE(d.Click(Dlg::IDC_WRITE));
        return;
      }
      WriteTitle(d, c.title, c.answer);
    });
    EXPECT_EQ(t.host.Texts(), c.messages);
    EXPECT_FALSE(SentSetEpr());
    EXPECT_EQ(ImageOf(30001), before);
  }
}

TEST_F(EpromImageDlgTest, ProbeThatAnswersWithAnotherNumberIsNotWritten) {
  ReadToFile(30000, "good");
  t.host.Clear();
  t.sent.clear();
  // The probe list's record says 30002, the probe at 30001 answers 30001.
  Dlg dlg(t.bus, 30001, config);
  // The record says 30002 while the bus address is 30001, so the serial number check refuses with
  // #1412 before any write.
  dlg.m_SerialNo = 30002;
  dlg.m_ModuleType = "NELO-P3";
  t.host.ExpectModal(Dlg::IDD, [&](ui::Dialog&) { WriteTitle(dlg, "good"); });
  dlg.DoModal();
  EXPECT_EQ(t.host.Texts().back(),
            "#1412,The probe answers with serial number 30001 instead of 30002!\nNothing was written to the probe.");
  EXPECT_FALSE(SentSetEpr());
}

TEST_F(EpromImageDlgTest, ProbeWithAnEepromLongerThanAnImageIsRefused) {
  sim::ProbeSetup big;
  big.serialNo = 30002;
  // 20000 bytes exceeds the image limit of 16384; Write and Read both refuse on the reported
  // length alone.
  big.eepromLength = 20000;
  t.simBus->AddProbe(big);
  ReadToFile(30000, "good");
  t.host.Clear();
  t.sent.clear();
  Run(30002, [&](Dlg& d) {
    WriteTitle(d, "good");
    // Read in the same dialog is refused with the same message and creates no file.
    t.host.ChooseFile(dir / "big.epr");
    ASSERT_TRUE(d.Click(Dlg::IDC_READ));
  });
  const std::string msg = "#1409,The probe reports an EEPROM of 20000 bytes, more than an image holds (16384)!";
  EXPECT_EQ(t.host.Texts(), (Texts{msg + "\nNothing was written to the probe.", msg}));
  EXPECT_FALSE(SentSetEpr());
  EXPECT_FALSE(fs::exists(dir / "big.epr"));
  EXPECT_TRUE(t.Requests({60}).empty()) << "the image itself is never asked for";
}

class BrokenWrite : public EpromImageDlgTest {
 protected:
  // Copies 30000's image into 30001; the reply to block 5 of the write is lost.
  void WriteWithBreak(int answerWriteBack) {
    CNeloProtocol& proto = t.bus.m_Protocol;
    // One change in the first block and one in a late block, so a partial write differs from both
    // the old and the golden image.
    ASSERT_TRUE(proto.SetMeasTimes(&t.bus.m_SerialPort, 30000, 20));  // in the first block
    ProbeSN(30000).Group(sim::kApplPara).Set<uint16_t>(3, 77);           // in a late block
    ReadToFile(30000, "golden");
    golden = ImageOf(30000);
    old = ImageOf(30001);
    sim::FaultRule lost;
    lost.command = kSetEpr;
    lost.serialNo = 30001;
    // The first five write requests to 30001 are answered and the next one's reply is lost; that
    // block itself is stored.
    lost.skip = 5;
    lost.count = 1;
    t.simBus->AddFault(lost);
    t.host.Clear();
    // Registered before Run, for the question that offers to write the old image back.
    t.host.AnswerWhen("back into the probe?", answerWriteBack);
    Run(30001, [&](Dlg& d) {
      WriteTitle(d, "golden");
      // Taken while the dialog still exists, for the checks on the backup file.
      backup = d.LastBackupPath();
    });
  }
  std::vector<uint8_t> golden, old;
  std::string backup;
};

TEST_F(BrokenWrite, IsReportedAndTheOldImageCanBeWrittenBack) {
  WriteWithBreak(ui::IDYES);
  const Texts texts = t.host.Texts();
  // Five boxes: the confirmation, the bus error, #1414, the write-back question and its result.
  ASSERT_EQ(texts.size(), 5u) << texts.back();
  // The lost reply shows first as the bus's no-answer error, then as the dialog's own message.
  EXPECT_EQ(texts[1], "Kavr Error: #0201,No answer");
  EXPECT_EQ(texts[2], "#1414,Writing the EEPROM failed: the EEPROM may be partly written and the probe must not be "
                      "used!\nIts old image is saved in " + backup + ".");
  EXPECT_EQ(texts[3], "Write the old image " + backup + " back into the probe?");
  EXPECT_EQ(texts[4], "The old image has been written back into the probe.");
  // After the write-back the probe holds its old image again.
  EXPECT_EQ(ImageOf(30001), old);
  EXPECT_EQ(ProbeSN(30001).SerialNo(), 30001u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), Dlg::kMsgWriteDone), 0);
}

TEST_F(BrokenWrite, LeavesTheBlocksSentWhenTheUserDeclines) {
  WriteWithBreak(ui::IDNO);
  const Texts texts = t.host.Texts();
  // Four boxes: declining gives no write-back confirmation.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2].rfind("#1414,", 0), 0u);
  const std::vector<uint8_t> now = ImageOf(30001);
  // Neither image: the probe is partly written.
  EXPECT_NE(now, old);
  EXPECT_NE(now, golden);
  // Six blocks of 250 bytes, 0 to 5, match golden: the block whose reply was lost was still
  // stored.
  EXPECT_TRUE(std::equal(now.begin(), now.begin() + 6 * 250, golden.begin())) << "blocks 0 to 5 arrived";
  TEprImage saved;
  ASSERT_EQ(CBnrEPRImageFile().Load(backup, saved), 1);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), saved.Image));
}

// A probe that acknowledges every block of the image and stores other bytes
// in one: the image read back differs, so the write is a failure (never
// "written"), and the old image is offered back.
TEST_F(BrokenWrite, ImageTheProbeStoresOtherwiseIsAFailedWrite) {
  CNeloProtocol& proto = t.bus.m_Protocol;
  ASSERT_TRUE(proto.SetMeasTimes(&t.bus.m_SerialPort, 30000, 20));
  ReadToFile(30000, "golden");
  golden = ImageOf(30000);
  // A bit of the second block, the last byte of the third, the whole sixth
  // (blocks of the probe's parameters: the padding at the image's end is not
  // kept by the probe, whatever is written there).
  ASSERT_GE(golden.size(), 6u * 250u);
  const std::string cases[] = {"alter=bit,skip=1", "alter=last,skip=2", "alter=block,skip=5"};
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    // Cleared every round so that only one fault acts; each round writes golden again.
    t.simBus->ClearFaults();
    sim::FaultRule rule;
    std::string error;
    ASSERT_TRUE(sim::ParseFault("store:sn=30001,cmd=61,count=1," + c, rule, error)) << error;
    t.simBus->AddFault(rule);
    t.host.Clear();
    // Declining the write-back leaves the altered image on the probe, which the last check looks
    // at.
    t.host.AnswerWhen("back into the probe?", ui::IDNO);
    Run(30001, [&](Dlg& d) { WriteTitle(d, "golden"); });
    const Texts texts = t.host.Texts();
    // An acknowledged but altered image never counts as written: the compare failure and #1414 are
    // shown instead.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), Dlg::kMsgWriteDone), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(Dlg::kMsgCompareFailed)), texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_NE(std::find_if(texts.begin(), texts.end(), [](const std::string& x) { return x.rfind("#1414,", 0) == 0; }),
              texts.end());
    EXPECT_NE(ImageOf(30001), golden) << "the fault did act";
  }
}

TEST_F(EpromImageDlgTest, CompareTellsLengthAndContentDifferences) {
  ReadToFile(30000, "a");
  {
    TEprImage image;
    ASSERT_EQ(CBnrEPRImageFile().Load(dir / "a.epr", image), 1);
    // b's header says 10 bytes, so comparing it gives "lengths differ".
    image.Length = 10;
    ASSERT_EQ(CBnrEPRImageFile().Save(dir / "b.epr", image), 1);
  }
  t.host.Clear();
  Run(30000, [&](Dlg& d) {
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 0));  // a
    // Three compares: equal, then different after the measuring times change to 33, then b with
    // its other length.
    d.Click(Dlg::IDC_COMPARE);
    ASSERT_TRUE(t.bus.m_Protocol.SetMeasTimes(&t.bus.m_SerialPort, 30000, 33));
    d.Click(Dlg::IDC_COMPARE);
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 1));  // b
    d.Click(Dlg::IDC_COMPARE);
    EXPECT_EQ(t.host.Texts(), (Texts{Dlg::kMsgCompareDone, Dlg::kMsgCompareFailed, Dlg::kMsgLengthsDiffer}));
    // A good file, then a damaged one: its load fails, and the comparison
    // does not take the good file's image for it.
    files::testing::WriteFile(dir / "c.epr", "damaged");
    t.host.ChooseFile(dir / "d.epr");
    ASSERT_TRUE(d.Click(Dlg::IDC_READ));  // the probe as it is now; the list: a, b, c, d
    ASSERT_EQ(d.Titles(), (Texts{"a", "b", "c", "d"}));
    t.host.Clear();
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 3));  // d
    d.Click(Dlg::IDC_COMPARE);
    EXPECT_EQ(t.host.Texts(), Texts{Dlg::kMsgCompareDone});
    t.host.Clear();
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 2));  // c
    // Clicking c shows its load failure, and Compare then reports different lengths rather than
    // equal, so d's image was not reused.
    EXPECT_FALSE(t.host.Texts().empty()) << "the damaged file is reported";
    t.host.Clear();
    d.Click(Dlg::IDC_COMPARE);
    EXPECT_EQ(t.host.Texts(), Texts{Dlg::kMsgLengthsDiffer});
  });
}

// Compare looks at the whole image: a change near its start and one near the
// end of the probe's parameters each differ on their own.
TEST_F(EpromImageDlgTest, CompareFindsADifferenceAnywhereInTheImage) {
  ReadToFile(30000, "a");
  const std::vector<uint8_t> before = ImageOf(30000);
  sim::ParaGroup& config = ProbeSN(30000).Group(sim::kDeviceConfig);
  sim::ParaGroup& appl = ProbeSN(30000).Group(sim::kApplPara);
  // The present values, kept to undo each change.
  const uint8_t measTimes = config.Get<uint8_t>(2);
  const uint16_t appl3 = appl.Get<uint16_t>(3);
  struct Case {
    const char* what;
    std::function<void(bool)> change;  // true: changed, false: as in the file
  };
  const Case cases[] = {
      {"measure times (first block)", [&](bool on) { config.Set<uint8_t>(2, on ? 33 : measTimes); }},
      {"application parameter 3 (a late block)", [&](bool on) { appl.Set<uint16_t>(3, on ? 77 : appl3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(true);
    const std::vector<uint8_t> changed = ImageOf(30000);
    ASSERT_NE(changed, before);
    // The first differing byte, printed on failure to show where the change landed.
    size_t at = 0;
    while (at < changed.size() && changed[at] == before[at]) ++at;
    t.host.Clear();
    Run(30000, [&](Dlg& d) {
      ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 0));  // a
      d.Click(Dlg::IDC_COMPARE);
    });
    EXPECT_EQ(t.host.Texts(), Texts{Dlg::kMsgCompareFailed}) << "differs from byte " << at << " of " << changed.size();
    // Undone, so the next case starts from the file's image.
    c.change(false);
    ASSERT_EQ(ImageOf(30000), before);
  }
}

TEST_F(EpromImageDlgTest, ListIsSortedByteWiseAndTheSelectionFollowsItsFile) {
  // Only .epr files are listed, sorted by byte value: "A" and "B" come before "a".
  for (const char* name : {"B.epr", "a.epr", "A.epr", "notes.txt", "C.ept"}) files::testing::WriteFile(dir / name, "x");
  Run(30000, [&](Dlg& d) {
    EXPECT_EQ(d.Titles(), (Texts{"A", "B", "a"}));
    // The files hold "x", so the load fails and the file fields stay empty.
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 1));  // B (damaged: its fields stay empty)
    EXPECT_EQ(d.SelectedPosition(), 1);
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_FILE_TYPE), "");
    // A new file sorts before B: the selection moves with B.
    t.host.ChooseFile(dir / "0new.epr");
    ASSERT_TRUE(d.Click(Dlg::IDC_READ));
    EXPECT_EQ(d.Titles(), (Texts{"0new", "A", "B", "a"}));
    EXPECT_EQ(d.SelectedPosition(), 2);
    EXPECT_NE(d.List(Dlg::IDC_FILE_LIST).GetItemState(2, ui::state::Selected), 0u);
    EXPECT_EQ(d.PathOf(d.SelectedPosition()), dir / "B.epr");
  });
}

TEST_F(EpromImageDlgTest, DeleteRemovesOnlyTheImageAndClearsTheSelection) {
  ReadToFile(30000, "a");
  ReadToFile(30000, "b");
  t.host.Clear();
  Run(30000, [&](Dlg& d) {
    // Delete with no selection only asks for a file.
    d.Click(Dlg::IDC_DELETE);  // nothing selected
    ASSERT_TRUE(d.ClickRow(Dlg::IDC_FILE_LIST, 0));
    // No keeps a.epr; the next Delete is answered Yes.
    t.host.AnswerNext(ui::IDNO);
    d.Click(Dlg::IDC_DELETE);
    EXPECT_TRUE(fs::exists(dir / "a.epr"));
    t.host.AnswerNext(ui::IDYES);
    d.Click(Dlg::IDC_DELETE);
    EXPECT_EQ(d.Titles(), Texts{"b"});
    // Row 0 now holds b, so the selection is cleared instead of following the row.
    EXPECT_EQ(d.SelectedPosition(), -1) << "Write must not take the file that moved into the row";
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_COMMENT), "");
    d.Click(Dlg::IDC_WRITE);
  });
  EXPECT_FALSE(fs::exists(dir / "a.epr"));
  // Delete removes the .epr only; the text copy stays.
  EXPECT_TRUE(fs::exists(dir / "a.ept"));
  EXPECT_EQ(t.host.Texts(), (Texts{Dlg::kMsgChooseFile, Dlg::kAskDelete, Dlg::kAskDelete, Dlg::kMsgChooseFile}));
  // boxes[1] is the first delete question, which defaults to No.
  EXPECT_EQ(t.host.boxes[1].defaultAnswer, ui::IDNO);
}

TEST_F(EpromImageDlgTest, FilePathChangesAndSavesTheEepromFolder) {
  fs::create_directory(dir.Path() / "other");
  files::testing::WriteFile(dir / "other/x.epr", "x");
  std::vector<std::string> saved;
  // Records each configuration save; it is reset after the run so later tests record nothing.
  kit::SetConfigurationSaver([&](const TConfiguration& c) {
    saved.push_back(c.EepromFolder);
    return true;
  });
  // A file chosen in the other folder makes that file's folder the EEPROM folder.
  t.host.ChooseFile(dir / "other/EEPROM.epr");
  Run(30000, [&](Dlg& d) {
    ASSERT_TRUE(d.Click(Dlg::IDC_CHOOSE_FOLDER));
    EXPECT_EQ(d.GetDlgItemText(Dlg::IDC_FOLDER), dir / "other");
    EXPECT_EQ(d.Titles(), Texts{"x"});
  });
  kit::SetConfigurationSaver({});
  EXPECT_EQ(config.EepromFolder, dir / "other");
  EXPECT_EQ(saved, Texts{dir / "other"});
  ASSERT_EQ(t.host.fileDialogs.size(), 1u);
  EXPECT_TRUE(t.host.fileDialogs[0].open);
  // The open dialog starts in the old folder; its filter text differs from the one Read uses.
  EXPECT_EQ(t.host.fileDialogs[0].fileName, dir.Path().string() + "/EEPROM.epr");
  EXPECT_EQ(t.host.fileDialogs[0].filter, "EEPROMFiles(*.epr)|*.epr|All(*.*)|*.*||");
}

TEST(EpromImageFromProbeList, TheCommandOpensTheDialogForTheSelectedProbe) {
  SimProbeBus t({30000, 30001});
  t.bus.m_ProbeCount = 2;
  for (int i = 0; i < 2; ++i) {
    t.bus.m_SysPara[i].SerialNo = 30000u + static_cast<uint32_t>(i);
    t.bus.m_SysPara[i].FWVersion = 2.5f;
    std::strcpy(t.bus.m_SysPara[i].ProbeName, "NELO-P3");
  }
  TConfiguration config;
  // Only the EEPROM image operation is registered for the list, and the registrations are cleared
  // again afterwards.
  kit::ClearOperations();
  production::RegisterEpromImageOperation();
  CModulelistDialog list(t.bus, config);
  t.host.ExpectModal(CModulelistDialog::IDD, [&](ui::Dialog& d) {
    // Row 1 is the second probe, 30001, for which the command opens the image dialog.
    ASSERT_TRUE(d.ClickRow(1009, 1));
    ASSERT_TRUE(d.Command(32782));
    d.PressEscape();
  });
  t.host.ExpectModal(CEpromImageDlg::IDD, [&](ui::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(CEpromImageDlg::IDC_SERIAL), "30001");
    EXPECT_EQ(d.GetDlgItemText(CEpromImageDlg::IDC_MODULE_TYPE), "NELO-P3");
    // The firmware 2.5 is shown with six decimals.
    EXPECT_EQ(d.GetDlgItemText(CEpromImageDlg::IDC_FIRMWARE), "2.500000");
    d.PressEscape();
  });
  list.DoModal();
  kit::ClearOperations();
  // Two modals: the probe list and the image dialog.
  EXPECT_EQ(t.host.modals.size(), 2u);
}

}  // namespace

namespace {

// Below 9600 baud a full frame takes longer on the line than the image
// object's initial 2 ms a byte; the transfers use the bus object's wait.
TEST(EpromImageAtLowBaud, CopiesWithTheBusObjectsTransmitWait) {
  // An empty bus; both probes are added at 2400 baud.
  SimProbeBus t(std::vector<uint32_t>{});
  for (uint32_t sn : {30000u, 30001u}) {
    sim::ProbeSetup s;
    s.serialNo = sn;
    s.baud100 = 24;
    t.simBus->AddProbe(s);
  }
  ASSERT_TRUE(t.bus.m_SerialPort.SetBaudRate(2400));
  // 600 / 24 = 25 ms a byte, the bus object's wait, as the bench computes from the rate.
  t.bus.m_Protocol.SetDelayTimePerByte(600 / 24);
  files::testing::TempDir dir("kavra-epr-slow");
  TConfiguration config;
  config.EepromFolder = dir.Path().string();
  // Makes 30000's image differ from 30001's, so the final equality shows that the copy happened.
  t.simBus->FindProbe(30000)->Group(sim::kApplPara).Set<uint16_t>(3, 77);
  auto run = [&](uint32_t sn, const std::function<void(CEpromImageDlg&)>& script) {
    CEpromImageDlg dlg(t.bus, sn, config);
    dlg.m_ModuleType = "NELO-P3";
    t.host.ExpectModal(CEpromImageDlg::IDD, [&](ui::Dialog&) { script(dlg); });
    dlg.DoModal();
  };
  t.host.ChooseFile(dir / "slow.epr");
  run(30000, [](CEpromImageDlg& d) { d.Click(CEpromImageDlg::IDC_READ); });
  // Registered for the confirmation that Write asks.
  t.host.AnswerWhen("into the probe", ui::IDYES);
  run(30001, [](CEpromImageDlg& d) {
    d.ClickRow(CEpromImageDlg::IDC_FILE_LIST, 0);
    d.Click(CEpromImageDlg::IDC_WRITE);
  });
  EXPECT_EQ(t.host.Texts().back(), CEpromImageDlg::kMsgWriteDone);
  // The whole EEPROM of 30001 now equals 30000's.
  EXPECT_EQ(t.simBus->FindProbe(30001)->EepromImage(), t.simBus->FindProbe(30000)->EepromImage());
}

}  // namespace
