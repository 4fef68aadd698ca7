// CProgDlg: the modeless progress window shown during scans and measurements.
//
// Its "Cancel" button (and Escape) only sets a flag and leaves the window
// open; the loop that shows it looks at the flag with CheckCancelButton once
// per step. While it is open its owner is disabled, if the owner was enabled.
//
// A measuring loop's window (CreateStopCycle) has "Stop Cycle" instead, which
// acts at once, even during a reading on the bus: its question "Are you sure
// to stop?" is shown at once and the reading goes on behind it; the loop's
// next look (StopCycleConfirmed) takes the answer, or waits for it.
#pragma once

#include <memory>
#include <string>

#include "ui/Dialog.h"

class CProgDlg : public ui::Dialog {
 public:
  // The measuring loops' window: "Stop Cycle" in place of Cancel.
  static constexpr const char* kMeasuringStatus = "Now Measuring,Please Wait 5s ...";
  static constexpr const char* kMsgSureToStop = "Are you sure to stop?";

 public:
  enum { IDD = 102, IDC_PROGDLG_PROGRESS = 1003, IDC_PROGDLG_PERCENT = 1004, IDC_PROGDLG_STATUS = 1005 };

  // captionId: string resource of the title; 0 for "Progress".
  explicit CProgDlg(int captionId = 0);
  ~CProgDlg() override;

  // Opens the window over owner (nullptr: the top window).
  bool Create(ui::Dialog* owner = nullptr);
  // Re-enables the owner when Create disabled it, then closes the window.
  void DestroyWindow();

  void SetStatus(const std::string& text);
  void SetRange(int lower, int upper);
  int SetStep(int step);           // the old step
  int SetPos(int pos);             // the old position
  int OffsetPos(int offset);       // the old position
  int StepIt();                    // the old position
  // Whether Cancel was pressed since the last look; clears the flag.
  int CheckCancelButton();

  // Opens the window of a measuring loop over owner: "Stop Cycle" in place of
  // Cancel and focused, moved up by `lift` pixels where there is room (0: not
  // moved), the measuring status, range 1 to 10, step 1, at `pos`.
  bool CreateStopCycle(ui::Dialog* owner, int pos, int lift);
  // The loop's look at "Stop Cycle": whether it was pressed since the last
  // look and the user answered Yes to "Are you sure to stop?" (No is the
  // default answer). A question still open is waited for here; the answer
  // counts for this look only.
  bool StopCycleConfirmed();
  // Whether "Stop Cycle" was pressed and its answer not yet taken by a look:
  // a loop that closes the window before its next look takes it first.
  bool StopCycleAsked() const { return m_pStopQuestion != nullptr; }

  const std::string& PercentText() const { return m_strPercent; }
  int Lower() const { return m_nLower; }
  int Upper() const { return m_nUpper; }
  int Step() const { return m_nStep; }
  int Pos() const { return m_nPos; }
  bool OwnerDisabledByCreate() const { return m_bParentDisabled; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}  // Enter does nothing
  void OnCancel() override;

 private:
  void AskToStop();
  void UpdatePercent(int newPos);
  void PumpMessages();
  void ShowPos();

  int m_nCaptionID;
  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nStep = 10;
  int m_nPos = 0;
  int m_bCancel = 0;
  bool m_bParentDisabled = false;
  bool m_bStopCycle = false;  // opened by CreateStopCycle
  std::unique_ptr<ui::PendingQuestion> m_pStopQuestion;  // "Are you sure to stop?", asked at the press
  ui::Dialog* m_pOwner = nullptr;
  std::string m_strPercent = " 0 %";
};

// The progress window of a bus wait made of counted steps (the calibrations
// of a table, the blocks of an EEPROM image): what is being done ("Reading
// calibration 7 of 16"), a bar that moves with the steps, and Cancel only
// where stopping between two steps leaves the probe and the files as they
// were. Opened over owner on the first step, closed with the object.
class CStepProgress {
 public:
  // what: the text before the count ("Reading calibration").
  CStepProgress(ui::Dialog* owner, std::string what, bool cancellable);
  ~CStepProgress();
  CStepProgress(const CStepProgress&) = delete;
  CStepProgress& operator=(const CStepProgress&) = delete;

  // Before step `done` (0-based) of `count`: shows "what N of count" with N
  // = done + 1 and the bar at done of count. False once the user has
  // pressed Cancel (or Escape): the caller stops before this step.
  bool Step(int done, int count);
  // The step's text: "Reading calibration 7 of 16".
  static std::string StepText(const std::string& what, int done, int count);

  bool Cancelled() const { return cancelled_; }
  CProgDlg& Window() { return window_; }

 private:
  ui::Dialog* owner_;
  std::string what_;
  bool cancellable_;
  bool cancelled_ = false;
  CProgDlg window_;
};
