/*
 * Implements the modeless progress window and a step counter built on it. Create disables an
 * enabled owner and DestroyWindow enables it again; the destructor closes an open window by the
 * same path. SetPos, OffsetPos, StepIt and CheckCancelButton first let the host handle waiting
 * messages, so a Cancel press reaches OnCancel between steps and becomes a flag. In a stop-cycle
 * window a press also asks "Are you sure to stop?" at once, and StopCycleConfirmed collects that
 * answer once. CStepProgress opens its CProgDlg on the first Step.
 */
#include "kit/ProgDlg.h"

#include <algorithm>
#include <cstdio>

#include "kit/Strings.h"

CProgDlg::CProgDlg(int captionId)
    : ui::Dialog(IDD, std::string()), m_nCaptionID(captionId ? captionId : kit::IDS_PROGRESS_CAPTION) {
  SetWindowText(kit::ResourceString(m_nCaptionID));
  using namespace ui::lay;
  SetLayout(Column({
      Static(IDC_PROGDLG_STATUS, "").Width(300),
      Row({Progress(IDC_PROGDLG_PROGRESS).Stretch(1), Static(IDC_PROGDLG_PERCENT, m_strPercent).Chars(5)}),
      ButtonRow({Button(ui::IDCANCEL, "Cancel")}),
  }));
}

CProgDlg::~CProgDlg() {
  if (IsOpen()) DestroyWindow();
}

bool CProgDlg::Create(ui::Dialog* owner) {
  m_pOwner = owner;
  // Only an owner that this window disabled is enabled again at the end.
  if (owner && owner->IsWindowEnabled()) {
    owner->EnableWindow(false);
    m_bParentDisabled = true;
  }
  // When the window fails to open, the owner is enabled again so that it is not left locked.
  if (!ui::Dialog::Create(owner)) {
    if (m_bParentDisabled) {
      owner->EnableWindow(true);
      m_bParentDisabled = false;
    }
    return false;
  }
  return true;
}

void CProgDlg::DestroyWindow() {
  // A question left open goes with the window: there is no loop left to answer.
  m_pStopQuestion.reset();
  if (m_bParentDisabled && m_pOwner) {
    m_pOwner->EnableWindow(true);
    m_bParentDisabled = false;
  }
  ui::Dialog::DestroyWindow();
}

bool CProgDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  // Pushes the range, step and position stored by earlier setters into the control, now that the
  // control exists.
  Ctl(IDC_PROGDLG_PROGRESS).SetRange(m_nLower, m_nUpper);
  Ctl(IDC_PROGDLG_PROGRESS).SetStep(m_nStep);
  ShowPos();
  SetWindowText(kit::ResourceString(m_nCaptionID));
  return true;
}

void CProgDlg::PumpMessages() { ui::CurrentHost().HandleWaitingMessages(); }

void CProgDlg::ShowPos() {
  if (Find(IDC_PROGDLG_PROGRESS)) Ctl(IDC_PROGDLG_PROGRESS).SetPos(m_nPos);
}

void CProgDlg::SetStatus(const std::string& text) { SetDlgItemText(IDC_PROGDLG_STATUS, text); }

void CProgDlg::SetRange(int lower, int upper) {
  // The bar takes 16-bit bounds.
  m_nLower = static_cast<int16_t>(lower);
  m_nUpper = static_cast<int16_t>(upper);
  Ctl(IDC_PROGDLG_PROGRESS).SetRange(m_nLower, m_nUpper);
  m_nPos = std::clamp(m_nPos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
  ShowPos();
}

int CProgDlg::SetStep(int step) {
  const int old = m_nStep;
  m_nStep = step;
  Ctl(IDC_PROGDLG_PROGRESS).SetStep(step);
  return old;
}

int CProgDlg::SetPos(int pos) {
  PumpMessages();
  const int old = m_nPos;
  m_nPos = std::clamp(pos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
  ShowPos();
  UpdatePercent(pos);
  return old;
}

int CProgDlg::OffsetPos(int offset) {
  PumpMessages();
  const int old = m_nPos;
  m_nPos = std::clamp(old + offset, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
  ShowPos();
  UpdatePercent(old + offset);
  return old;
}

int CProgDlg::StepIt() {
  PumpMessages();
  const int old = m_nPos;
  // A bar stepped past its end starts over from the other end.
  int next = old + m_nStep;
  const int range = m_nUpper - m_nLower;
  if (range > 0) {
    if (next > m_nUpper) next = (next - m_nLower) % range + m_nLower;
    if (next < m_nLower) next = (next - m_nLower) % range + m_nUpper;
  }
  m_nPos = next;
  ShowPos();
  UpdatePercent(old + m_nStep);
  return old;
}

int CProgDlg::CheckCancelButton() {
  PumpMessages();
  const int result = m_bCancel;
  m_bCancel = 0;
  return result;
}

void CProgDlg::UpdatePercent(int newPos) {
  const int divisor = m_nUpper - m_nLower;
  // An empty range has no share to show; it stays at 0.
  long long percent = divisor != 0 ? (static_cast<long long>(newPos) - m_nLower) * 100 / divisor : 0;
  if (percent != 100) percent %= 100;
  char text[32];
  std::snprintf(text, sizeof text, "%d%c", static_cast<int>(percent), '%');
  if (m_strPercent != text) {
    m_strPercent = text;
    SetDlgItemText(IDC_PROGDLG_PERCENT, m_strPercent);
  }
}

bool CProgDlg::CreateStopCycle(ui::Dialog* owner, int pos, int lift) {
  m_bStopCycle = true;
  // This is set before Create, so Cancel already acts during waits when the window opens.
  SetActsDuringWaits(ui::IDCANCEL);
  if (!Create(owner)) return false;
  ShowDlgItem(ui::IDCANCEL, true);
  SetDlgItemText(ui::IDCANCEL, "Stop Cycle");
  GotoDlgCtrl(ui::IDCANCEL);
  const ui::Rect where = WindowRect();
  // The window moves up only when its top is at least lift pixels, so its top never goes below 0.
  if (lift > 0 && where.top >= lift) MoveWindow(where.left, where.top - lift);
  SetStatus(kMeasuringStatus);
  SetRange(1, 10);
  SetStep(1);
  SetPos(pos);
  return true;
}

void CProgDlg::OnCancel() {
  m_bCancel = 1;
  if (m_bStopCycle) AskToStop();
}

void CProgDlg::AskToStop() {
  // One question a press: while one is open, or answered Yes and not yet
  // taken, a further press adds nothing.
  if (m_pStopQuestion && (!m_pStopQuestion->Answered() || m_pStopQuestion->Answer() == ui::IDYES)) return;
  ui::MessageBoxRequest ask;
  ask.text = kMsgSureToStop;
  ask.buttons = ui::Buttons::YesNo;
  ask.icon = ui::Icon::Question;
  ask.defaultAnswer = ui::IDNO;
  m_pStopQuestion = ui::CurrentHost().Ask(ask);
}

bool CProgDlg::StopCycleConfirmed() {
  // A press still waiting among the messages asks its question now.
  CheckCancelButton();
  // With no press since the last look, there is nothing to wait for.
  if (!m_pStopQuestion) return false;
  // Nothing runs on the bus here: an open question can be waited for.
  const int answer = m_pStopQuestion->Wait();
  m_pStopQuestion.reset();
  return answer == ui::IDYES;
}

CStepProgress::CStepProgress(ui::Dialog* owner, std::string what, bool cancellable)
    : owner_(owner), what_(std::move(what)), cancellable_(cancellable) {}

CStepProgress::~CStepProgress() {
  if (window_.IsOpen()) window_.DestroyWindow();
}

std::string CStepProgress::StepText(const std::string& what, int done, int count) {
  return what + " " + std::to_string(done + 1) + " of " + std::to_string(count);
}

bool CStepProgress::Step(int done, int count) {
  if (cancelled_) return false;
  if (!window_.IsOpen()) {
    // A failed Create is tried again on the next Step, because the window is still closed.
    if (!window_.Create(owner_)) return true;  // the work goes on without a window
    window_.ShowDlgItem(ui::IDCANCEL, cancellable_);
    if (cancellable_) window_.GotoDlgCtrl(ui::IDCANCEL);
    window_.SetStep(1);
  }
  window_.SetStatus(StepText(what_, done, count));
  // Example: with done 6, count 16 and what "Reading calibration", the status shows "Reading
  // calibration 7 of 16" and the bar sits at 6 of 16, which is 37%.
  window_.SetRange(0, count);
  window_.SetPos(done);
  // Once cancelled, later calls return false at the top without touching the window.
  if (cancellable_ && window_.CheckCancelButton()) cancelled_ = true;
  return !cancelled_;
}
