// ui::Dialog: the base of every dialog, free of any toolkit.
//
// A dialog class holds its values as members, binds handlers to control
// events, exchanges its members with the controls in DoDataExchange, and
// describes its layout in the constructor. Controls are addressed by their
// resource numbers. Run it with DoModal(); the host in force shows it (the Qt
// program) or runs a test script on it (ui::testing::ScriptedHost).
//
// "Classic" in this layer means the conventions of the Windows class library,
// MFC over Win32 (see ui/README.md): its names, numbering, filter strings and
// data-exchange messages are kept where behaviour depends on them.
//
//   class CSampleDlg : public ui::Dialog {
//    public:
//     explicit CSampleDlg(CQRBBus& bus) : ui::Dialog(141, "Sample"), bus_(bus) {
//       using namespace ui::lay;
//       SetLayout(Column({
//           Group("Command", {
//               Field("Parameter Item", Edit(1045).Chars(6)),
//               Field("Group", DropList(1039).Items({"SystemPara", "ActionPara"})),
//           }),
//           Report(1050).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(420, 200),
//           ButtonRow({DefButton(1041, "Get Parameter"), Button(ui::IDCANCEL, "Close")}),
//       }));
//       OnClick(1041, [this] { OnGetParameter(); });
//       On(1050, ui::Event::ListClick, [this](const ui::Notification& n) { OnTableClick(n.row); });
//     }
//     uint8_t m_item = 0;
//     int m_group = -1;
//
//    protected:
//     bool OnInitDialog() override {
//       List(1050).InsertColumn(0, "No", 30, ui::Align::Right);
//       return ui::Dialog::OnInitDialog();  // shows the members (UpdateData(false))
//     }
//     void DoDataExchange(ui::DataExchange& dx) override {
//       dx.Text(1045, m_item);           // unreadable or > 255: the standard message
//       dx.ComboIndex(1039, m_group);
//     }
//
//    private:
//     void OnGetParameter() {
//       if (!UpdateData(true)) return;   // message shown, focus on the field
//       ...
//     }
//     CQRBBus& bus_;
//   };
//
//   CSampleDlg dlg(bus);
//   if (dlg.DoModal() == ui::IDOK) ...
//
// Keys: Enter presses the default button (IDOK when none is marked), Escape
// and the window's close box press IDCANCEL. A button click with no handler
// of its own ends the dialog through OnOK (IDOK) or OnCancel (IDCANCEL).
// Menus attached with SetMenu send their commands to the handlers bound with
// OnCommand, like buttons. A handler never re-enters itself: an event that
// arrives while its handler runs is dropped.
//
// Modeless windows (progress, "Please Wait...", value lists): Create(owner)
// shows one, DestroyWindow takes it away, ShowWindow hides and shows it. A
// dialog whose title is empty is shown without caption, as a framed panel.
// Long loops inside a handler call CurrentHost().HandleWaitingMessages() once
// per step; that is where a progress window's Cancel arrives.
//
// Property sheets: a PropertySheet holds PropertyPage objects (AddPage, in
// tab order); each page is a dialog with its own controls and layout, opened
// (OnInitDialog) when first shown; leaving it or confirming the sheet calls
// OnKillActive, which takes its values over. The sheet's own controls are
// IDOK, IDCANCEL and ID_APPLY_NOW (hide or relabel them as any control).
//
// Charts draw on a CanvasArea control: Ctl(id).SetPainter(...) and
// Ctl(id).Invalidate() to repaint; printouts go through CurrentHost().Print.
//
// Tests drive a dialog as a user would: SetText / Click / Select / ClickRow /
// PressEnter / Command. Each refuses (returns false) what a user could not do:
// a missing, disabled or hidden control, a disabled menu command.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/Controls.h"
#include "ui/Host.h"
#include "ui/Layout.h"

namespace ui {

// Command numbers of the standard buttons.
constexpr int IDC_STATIC = -1;
constexpr int ID_APPLY_NOW = 0x3021;

enum class Event {
  Click,            // button, check box, radio, menu command
  DoubleClick,      // button
  Change,           // edit text changed by the user
  SelChange,        // combo selection changed by the user
  ListClick,        // list: left click (row -1 when on no row)
  ListRightClick,   // list: right click
  ListDoubleClick,  // list: double click
  ListSelChange,    // list: selection changed by keyboard or click
  ListHeaderClick,  // list: a click on a column header (column)
  SetFocus,         // control got the input focus
  KillFocus,        // control lost it
  MouseDown,        // canvas: left button pressed at point
  MouseUp,          // canvas
  MouseMove,        // canvas
  RightMouseDown,   // canvas
};

struct Notification {
  Notification() = default;
  Notification(int id_, Event event_, int row_ = -1, int column_ = -1)
      : id(id_), event(event_), row(row_), column(column_) {}
  int id = 0;
  Event event = Event::Click;
  int row = -1;         // lists: row under the mouse, -1 none
  int column = -1;      // lists: column under the mouse
  Point point;          // lists and canvases: mouse position in the control (lists: x within the row)
  bool onImage = false; // lists: the click lies on the row's image (right of its indent)
};

using Handler = std::function<void(const Notification&)>;

struct MenuItem {
  std::string text;  // "&" marks the mnemonic, "&&" shows one "&"
  int command = 0;   // 0 for a popup or separator
  std::vector<MenuItem> items;  // popup contents
  bool separator = false;
  bool enabled = true;
  bool checkable = false;  // a check item: shows its mark, ticked or not
  bool checked = false;
};
using Menu = std::vector<MenuItem>;  // the bar: popups left to right

namespace lay {
MenuItem Popup(const std::string& text, std::vector<MenuItem> items);
MenuItem Cmd(const std::string& text, int command);
// A command that shows a check mark, ticked when `checked`.
MenuItem CheckCmd(const std::string& text, int command, bool checked);
MenuItem Separator();
}  // namespace lay

class Dialog;
class DataExchange;

// What a renderer implements to follow a dialog's state.
class DialogView {
 public:
  virtual ~DialogView() = default;
  // A control changed by program code (id), or the dialog itself (id 0:
  // title, menu, enabled state, focus request, position, end).
  virtual void Changed(int id) = 0;
};

class Dialog {
 public:
  Dialog(int resourceId, std::string title);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int ResourceId() const { return resourceId_; }

  // ---- Layout and controls ----
  // Creates the controls of the tree (replacing earlier ones) and keeps the tree.
  void SetLayout(Item root);
  const Item& Layout() const { return layout_; }
  // Adds a control that is not part of the layout (drawn by nothing: use for
  // state only, e.g. hidden fields of another dialog).
  Control& AddControl(int id, ControlKind kind, unsigned style = 0, const std::string& text = {});
  Control* Find(int id);
  const Control* Find(int id) const;
  // The control with this number. A missing one is reported once to the
  // plain error stream and in MissingControls(); a detached stand-in is
  // returned so the program keeps running.
  Control& Ctl(int id);
  const std::vector<int>& MissingControls() const { return missing_; }
  // Control numbers in reading order.
  const std::vector<int>& ControlOrder() const { return order_; }
  int DefaultButton() const;  // the button marked default, else IDOK if present, else 0

  // Shorthands in the classic names.
  std::string GetDlgItemText(int id) { return Ctl(id).Text(); }
  void SetDlgItemText(int id, const std::string& text) { Ctl(id).SetText(text); }
  void EnableDlgItem(int id, bool on) { Ctl(id).Enable(on); }
  void ShowDlgItem(int id, bool on) { Ctl(id).Show(on); }
  void CheckDlgButton(int id, int check) { Ctl(id).SetCheck(check); }
  int IsDlgButtonChecked(int id) { return Ctl(id).GetCheck(); }
  // Checks `check` and unchecks the other radios numbered first..last.
  void CheckRadioButton(int first, int last, int check);
  // Number of the checked radio among first..last; 0 if none.
  int GetCheckedRadioButton(int first, int last);
  ReportList& List(int id) { return Ctl(id).List(); }
  Control& Combo(int id) { return Ctl(id); }

  // Window title.
  const std::string& Title() const { return title_; }
  void SetWindowText(const std::string& title);

  // Input focus: the control that has it (0 none), and a request to move it.
  int FocusedControl() const { return focus_; }
  void GotoDlgCtrl(int id);

  // Menu attached to the dialog (or the main frame's menu bar).
  void SetMenu(Menu menu);
  const Menu& GetMenu() const { return menu_; }
  bool HasMenu() const { return !menu_.empty(); }
  // Finds a command in the menu; nullptr if it is not there.
  MenuItem* FindMenuItem(int command);
  bool EnableMenuItem(int command, bool on);
  bool CheckMenuItem(int command, bool on);

  // What Enter does in an edit field of this dialog.
  enum class EnterInEdit {
    PressDefault,  // the default button, where that loses nothing (see PressEnter)
    AcceptField,   // only takes the field: the default button would lose the input
  };
  void SetEnterInEdit(EnterInEdit what) { enterInEdit_ = what; }
  EnterInEdit GetEnterInEdit() const { return enterInEdit_; }
  // Results the dialog holds that are not saved anywhere yet, in words for the
  // question before it closes ("12 measurement lines are not saved."); empty
  // when there are none.
  virtual std::string UnsavedResults() const { return {}; }
  // The question asked before a dialog with unsaved results closes.
  static std::string CloseQuestion(const std::string& unsaved);
  // A dialog that can save its results itself says so here: the question
  // before it closes is then SaveQuestion (Yes saves and closes once nothing
  // is left unsaved, No closes without, Cancel stays).
  virtual bool SaveResults() { return false; }
  virtual bool SavesResults() const { return false; }
  static std::string SaveQuestion(const std::string& unsaved);
  // An edit field whose typed value takes effect only through a button of
  // the dialog (its Set or Apply): typing into it leaves it pending until that
  // button is clicked, Enter in it clicks the button, and leaving the dialog
  // with a pending field asks first (kTypedQuestion: Yes clicks the buttons,
  // No discards the typing, Cancel stays).
  void AppliedBy(int editId, int buttonId) { appliedBy_[editId] = buttonId; }
  // The fields typed into and not applied since (of a sheet's pages too).
  std::vector<int> PendingFields() const;
  static constexpr const char* kTypedQuestion = "Values typed here are not set yet.\n\nSet them before closing?";

  // ---- Handlers ----
  void On(int id, Event event, Handler handler);
  void OnClick(int id, std::function<void()> handler);
  // Whether a handler is bound to this event of the control.
  bool Handles(int id, Event event) const { return handlers_.count({id, event}) != 0; }
  // Menu commands and buttons share one numbering, as in the classic library.
  void OnCommand(int command, std::function<void()> handler) { OnClick(command, std::move(handler)); }

  // ---- User actions (the renderer and tests call these) ----
  // Delivers an event to its handler; the view stores the user's input
  // before. Returns whether a handler ran or a default action took place.
  bool Dispatch(const Notification& n);
  bool Click(int id);                          // button, check box (toggles), radio (checks it)
  bool SetText(int id, const std::string& text);  // types into an edit (or editable combo)
  bool Select(int id, int index);              // chooses a combo item
  bool SelectText(int id, const std::string& item);
  bool ClickRow(int id, int row, bool right = false, bool onImage = false);
  bool DoubleClickRow(int id, int row);
  // Clicks a column header of a list (only a list with a header and a handler for it).
  bool ClickHeader(int id, int column);
  bool Focus(int id);                          // moves the input focus to a control
  bool Command(int command);                   // chooses a menu command
  // Enter. In an edit field it takes the field as Tab does (the focus moves
  // on to the next control, the field's KillFocus handler reads it) and
  // presses the default button only where that loses nothing: not while the
  // dialog holds unsaved results, not in a dialog whose edits ask for it
  // (SetEnterInEdit) and not where no default button is shown. Elsewhere it
  // presses the default button (else IDOK).
  void PressEnter();
  void PressEscape();
  bool SpinBy(int spinId, int steps);          // presses a spin arrow

  // ---- Running ----
  // Runs the dialog modally through the host; returns the EndDialog value.
  int DoModal();
  // Ends a modal dialog (and marks a modeless one for closing). An open
  // dialog holding unsaved results (UnsavedResults) asks first, however it is
  // being closed; "No" keeps it open.
  void EndDialog(int result);
  // Ends it without the question: for a host that takes the window away.
  void EndDialogUnasked(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  bool IsOpen() const { return open_; }
  // Modeless: shows it over `owner` (nullptr: the top window); false when the host cannot.
  bool Create(Dialog* owner);
  void DestroyWindow();
  Dialog* Owner() const { return owner_; }

  // Where a modeless window opens: centred over its owner (progress and wait
  // windows, which speak of the owner's work), or beside it (a window of
  // results read alongside the owner's own, which it must not cover).
  enum class Placement { OverOwner, BesideOwner };
  void SetPlacement(Placement p) { placement_ = p; }
  Placement GetPlacement() const { return placement_; }

  // A modeless window that belongs to no other window (the bus traffic
  // window): it stays usable while modal dialogs are open, and dialogs opened
  // by others never stand over it. Set before Create.
  void SetStandsAlone(bool on) { standsAlone_ = on; }
  bool StandsAlone() const { return standsAlone_; }

  // A button of a modeless window that acts at once while the bus waits,
  // when the rest of the user's input waits for the program's next look at
  // its messages (the measuring loops' "Stop Cycle", whose question comes at
  // once). 0: none.
  void SetActsDuringWaits(int id) { actsDuringWaits_ = id; }
  int ActsDuringWaits() const { return actsDuringWaits_; }

  // Shows or hides an open modeless window without destroying it (a list
  // window whose "Close" only hides it).
  void ShowWindow(bool show);
  bool IsWindowVisible() const { return open_ && windowVisible_; }

  // The whole window's enabled state (an owner disabled under a progress window).
  void EnableWindow(bool on);
  bool IsWindowEnabled() const { return windowEnabled_; }

  // Window position on the screen, kept up to date by the view; MoveWindow asks it to move.
  Rect WindowRect() const { return rect_; }
  void MoveWindow(int x, int y);
  bool MoveRequested(Point& to);
  void SetRectFromView(const Rect& r) { rect_ = r; }

  // Data exchange between members and controls: false when a field could not
  // be read (the message is shown and the focus is on the field).
  bool UpdateData(bool saveAndValidate = true);

  // For hosts: the steps of a window's life. OpenWindow calls OnInitDialog
  // (which may end the dialog at once); CloseWindow calls OnDestroy.
  // RunWithoutWindow is a modal run where nobody works in the dialog: opened,
  // ended as if closed (unless it ended itself), closed; its result. The
  // host's defaults reach them through the dialog's virtual table, so that a
  // program without dialogs (kavractl) links no dialog code through ui::Host.
  virtual void OpenWindow(Dialog* owner);
  virtual void CloseWindow();
  virtual int RunWithoutWindow();

  // For renderers.
  void SetView(DialogView* view) { view_ = view; }
  DialogView* View() const { return view_; }
  void NotifyChanged(int id);
  // Property sheets: the renderer shows pages in tabs.
  virtual bool IsPropertySheet() const { return false; }
  // Main frame: rendered as the main window with a menu bar.
  virtual bool IsFrame() const { return false; }

 protected:
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnDestroy() {}
  virtual void DoDataExchange(DataExchange& dx);

 private:
  void CreateControls(const Item& item);
  bool Usable(int id);
  // Whether the control takes typed text that Enter could accept.
  bool IsTypingField(int id) const;
  // The control Tab moves to after id (0: none).
  int NextTabStop(int id) const;

  int resourceId_;
  std::string title_;
  Item layout_;
  std::map<int, std::unique_ptr<Control>> controls_;
  std::vector<int> order_;
  std::vector<int> missing_;
  std::map<int, std::unique_ptr<Control>> standIns_;
  Menu menu_;
  std::map<std::pair<int, Event>, Handler> handlers_;
  std::vector<std::pair<int, Event>> running_;
  int focus_ = 0;
  bool ended_ = false;
  bool open_ = false;
  int result_ = 0;
  bool windowEnabled_ = true;
  bool windowVisible_ = true;
  Placement placement_ = Placement::OverOwner;
  bool standsAlone_ = false;
  int actsDuringWaits_ = 0;
  Rect rect_;
  bool moveRequested_ = false;
  Point moveTo_;
  Dialog* owner_ = nullptr;
  DialogView* view_ = nullptr;
  EnterInEdit enterInEdit_ = EnterInEdit::PressDefault;
  bool askingToClose_ = false;
  std::map<int, int> appliedBy_;  // edit field -> the button that applies it
  std::vector<int> pending_;      // fields typed into since their button
  // Asks about pending typed values before the dialog ends; false: it stays.
  bool SettleTypedValues();

  friend class Control;
};

// One direction of data exchange (the classic m_bSaveAndValidate). Saving
// reads each control's text into the member and checks it; a failure shows
// the standard message, puts the focus on the control and skips the rest.
// Loading writes the members into the controls.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate) : dlg_(dialog), save_(saveAndValidate) {}
  bool Saving() const { return save_; }
  bool Failed() const { return failed_; }
  Dialog& Dlg() { return dlg_; }

  // Edit texts. Integers are shown in decimal; single-precision values with
  // "%.6g", double-precision with "%.15g".
  void Text(int id, int8_t& value);
  void Text(int id, uint8_t& value);
  void Text(int id, int16_t& value);
  void Text(int id, uint16_t& value);
  void Text(int id, int32_t& value);
  void Text(int id, uint32_t& value);
  void Text(int id, int64_t& value);
  void Text(int id, uint64_t& value);
  void Text(int id, float& value);
  void Text(int id, double& value);
  void Text(int id, std::string& value);

  // Range checks (only when saving, after the Text of the same control).
  template <typename T, typename L, typename U>
    requires std::is_integral_v<T> && std::is_integral_v<L> && std::is_integral_v<U>
  void MinMax(int id, T value, L lower, U upper) {
    if constexpr (std::is_signed_v<T>) MinMaxSigned(id, value, lower, upper);
    else MinMaxUnsigned(id, value, static_cast<uint64_t>(lower), static_cast<uint64_t>(upper));
  }
  void MinMaxSigned(int id, int64_t value, int64_t lower, int64_t upper);
  void MinMaxUnsigned(int id, uint64_t value, uint64_t lower, uint64_t upper);
  void MinMax(int id, float value, float lower, float upper);
  void MinMax(int id, double value, double lower, double upper);
  void MaxChars(int id, const std::string& value, size_t count);

  void Check(int id, int& value);                 // 0/1
  void Radio(int firstId, int& value);            // index in the radio group, -1 none
  void ComboIndex(int id, int& value);            // selected item, -1 none
  void ComboString(int id, std::string& value);   // text of the (editable) combo
  void ListIndex(int id, int& value);             // first selected row of a list, -1 none

  // Shows a message, focuses the control and marks the exchange failed.
  void Fail(int id, const std::string& message);

 private:
  template <typename T>
  void Integer(int id, T& value);
  template <typename T>
  void Real(int id, T& value);

  Dialog& dlg_;
  bool save_;
  bool failed_ = false;
};

// The classic messages of data exchange.
namespace ddx {
extern const char* const kInteger;        // "Please enter an integer."
extern const char* const kNumber;         // "Please enter a number."
extern const char* const kPositive;       // "Please enter a positive integer."
std::string IntegerRange(int64_t lower, int64_t upper);
std::string UnsignedRange(uint64_t lower, uint64_t upper);
std::string NumberRange(double lower, double upper, bool single);
std::string MaxChars(size_t count);
// How a real is shown in an edit field.
std::string FormatReal(double value, bool single);
}  // namespace ddx

class PropertySheet;

// One page of a property sheet. Its controls are its own; its first
// activation calls OnInitDialog (which shows the values). Leaving the page
// and confirming the sheet call OnKillActive, which takes the values over
// (UpdateData(true)); returning false keeps the page open.
class PropertyPage : public Dialog {
 public:
  PropertyPage(int resourceId, std::string caption) : Dialog(resourceId, std::move(caption)) {}
  PropertySheet* Sheet() const { return sheet_; }
  bool Initialised() const { return initialised_; }

  virtual bool OnSetActive();
  virtual bool OnKillActive();
  // Called for every initialised page when the sheet is confirmed or cancelled.
  virtual void OnSheetOK() {}
  virtual void OnSheetCancel() {}

 private:
  friend class Dialog;
  friend class PropertySheet;
  PropertySheet* sheet_ = nullptr;
  bool initialised_ = false;
};

// A property sheet: pages in tabs, with OK, Cancel and Apply (ID_APPLY_NOW)
// below. Pages are borrowed, not owned.
class PropertySheet : public Dialog {
 public:
  PropertySheet(int resourceId, std::string caption);
  void AddPage(PropertyPage* page);
  bool RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  PropertyPage* GetPage(int index) const;
  int GetActiveIndex() const { return active_; }
  PropertyPage* GetActivePage() const { return GetPage(active_); }
  // Leaves the active page (it may refuse) and activates another one; before
  // the sheet runs, chooses the page it starts with.
  bool SetActivePage(int index);
  int FindPage(const std::string& caption) const;
  bool IsPropertySheet() const override { return true; }
  // The unsaved results of its opened pages.
  std::string UnsavedResults() const override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  virtual void OnApply();

 private:
  std::vector<PropertyPage*> pages_;
  int active_ = -1;
  int start_ = 0;
};

// The main window: a title, a menu bar and an empty view. The program's
// frame class derives from it and binds the menu commands with OnCommand.
class Frame : public Dialog {
 public:
  explicit Frame(std::string title) : Dialog(0, std::move(title)) {}
  bool IsFrame() const override { return true; }
  // Start-up work after the window exists (before it is shown).
  virtual void OnCreate() {}
  // Ends the program's main loop.
  void Close() { EndDialog(IDOK); }
};

}  // namespace ui
