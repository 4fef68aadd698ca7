// Controls of a ui::Dialog, addressed by their resource numbers, and the
// report-list model behind list and tree-list controls. The state lives here,
// free of any toolkit; a renderer (the Qt program) mirrors it into widgets and
// writes the user's input back. Every change made by program code is reported
// to the dialog's view so the widget follows.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Canvas.h"

namespace ui {

class Dialog;

enum class ControlKind {
  Static,      // text (label with a number the code addresses)
  GroupBox,    // frame with a title
  Edit,        // one-line or multi-line edit field
  Button,      // push button
  Check,       // check box (push-like: a toggle button)
  Radio,       // radio button; consecutive radios of one group exclude each other
  Combo,       // drop-down list, or drop-down with an editable field
  ReportList,  // list control in report view
  TreeList,    // report list whose rows carry an expander image and an indent
  Spin,        // up-down control attached to an edit (its buddy)
  Progress,    // progress bar
  Canvas,      // owner-drawn area drawn through ui::Canvas
  Picture,     // small picture (tick, icon) named by a resource number
  Chart,       // a canvas in the place of another control (Over()): a chart over its list
};

const char* KindName(ControlKind kind);

// Style flags of a control (or-ed).
namespace style {
constexpr unsigned DefaultButton = 1u << 0;  // Button: pressed by Enter
constexpr unsigned ReadOnly = 1u << 1;       // Edit
constexpr unsigned Password = 1u << 2;       // Edit: masked input
constexpr unsigned Multiline = 1u << 3;      // Edit, Static
constexpr unsigned PushLike = 1u << 4;       // Check, Radio
constexpr unsigned Editable = 1u << 5;       // Combo: drop-down with edit field
constexpr unsigned Sorted = 1u << 6;         // Combo
constexpr unsigned FullRowSelect = 1u << 7;  // lists
constexpr unsigned GridLines = 1u << 8;      // lists
constexpr unsigned MultiSelect = 1u << 9;    // lists: more than one selected row
constexpr unsigned NoHeader = 1u << 10;      // lists
constexpr unsigned Wrap = 1u << 11;          // Spin: wraps from one end to the other
constexpr unsigned AlignRight = 1u << 12;    // Edit, Static text alignment
constexpr unsigned AlignCenter = 1u << 13;   // Static
constexpr unsigned Sunken = 1u << 14;        // Static: framed, sunken (status texts)
constexpr unsigned OwnerDraw = 1u << 15;     // Button: draws nothing of its own
constexpr unsigned Number = 1u << 16;        // Edit: digits only
constexpr unsigned WantReturn = 1u << 17;    // multi-line Edit: Enter makes a new line
constexpr unsigned Bold = 1u << 18;          // Static
}  // namespace style

enum class Align { Left, Center, Right };

// List item states, as the classic LVIS_ values.
namespace state {
constexpr unsigned Focused = 0x1;
constexpr unsigned Selected = 0x2;
}  // namespace state

struct ListColumn {
  std::string title;
  int width = 80;  // pixels
  Align align = Align::Left;
};

// A row drawn in the list's own colours.
constexpr Color kDefaultRowColor = 0xFFFFFFFFu;

struct ListRow {
  std::vector<std::string> texts;  // one per column
  int image = -1;                  // index in the list's image set; -1 none
  int indent = 0;                  // indent in levels
  int64_t data = 0;                // the program's own value for the row
  unsigned state = 0;              // state::Selected | state::Focused
  Color background = kDefaultRowColor;  // a row marked in a colour of its own
};

// The images a list can show in front of its first column.
enum class ImageSet {
  None,
  Expander,  // 0: collapsed (plus sign), 1: expanded (minus sign), 16 pixels wide
};

// Report-view list: columns with titles, widths and alignment; rows of texts
// with selection and focus. Row and column indexes count from 0; an index
// outside the list makes the call fail (false, empty text) without effect.
class ReportList {
 public:
  // Columns
  int InsertColumn(int index, const std::string& title, int width, Align align = Align::Left);
  bool DeleteColumn(int index);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const std::vector<ListColumn>& Columns() const { return columns_; }
  bool SetColumnWidth(int index, int width);

  // Rows
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  // Inserts a row before `row` (clamped to the end) with the text of column 0;
  // returns its index.
  int InsertItem(int row, const std::string& text, int image = -1);
  bool SetItemText(int row, int column, const std::string& text);
  std::string GetItemText(int row, int column) const;
  bool DeleteItem(int row);
  void DeleteAllItems();
  bool SetItemData(int row, int64_t data);
  int64_t GetItemData(int row) const;
  bool SetItemImage(int row, int image);
  int GetItemImage(int row) const;
  bool SetItemIndent(int row, int indent);
  int GetItemIndent(int row) const;
  // The row's background; kDefaultRowColor for the list's own.
  bool SetItemColor(int row, Color background);
  Color GetItemColor(int row) const;
  const std::vector<ListRow>& Rows() const { return rows_; }
  // Sorts the rows by their data with compare(a, b) (negative: a before b,
  // 0 equal, positive: a after b), as the classic SortItems. The sort is
  // stable: rows that compare equal keep their order. Texts, state and data
  // move with their rows.
  void SortItems(const std::function<int(int64_t a, int64_t b)>& compare);

  // Selection and focus. Without MultiSelect, selecting a row deselects the
  // others; focusing a row takes the focus from the others.
  bool SetItemState(int row, unsigned state, unsigned mask);
  unsigned GetItemState(int row, unsigned mask) const;
  // Next row after `start` (-1: from the top) that has all bits of `mask`; -1 if none.
  int GetNextItem(int start, unsigned mask) const;
  int GetSelectedCount() const;
  int GetFocusedRow() const { return GetNextItem(-1, state::Focused); }
  // Asks the view to scroll the row into sight.
  bool EnsureVisible(int row);
  int VisibleRequest() const { return ensureVisible_; }

  // Look
  unsigned Style() const { return style_; }
  void SetStyle(unsigned style);  // FullRowSelect, GridLines, MultiSelect, NoHeader
  ImageSet Images() const { return images_; }
  void SetImages(ImageSet images);
  // Drawing off: changes are collected and shown when drawing is switched on again.
  void SetRedraw(bool on);
  bool RedrawOn() const { return redraw_; }

  // Counts every change; a view compares it to know whether to rebuild.
  uint64_t Revision() const { return revision_; }
  // For a view that follows a list growing at the end and losing rows at the
  // top (a log) without reading it all again: the rows deleted at the top so
  // far, a count of every other change to the rows' number, order or columns
  // (then the view reads the list anew), and the first row whose texts,
  // colour, image, indent or state changed since the view last took it
  // (INT_MAX when none; rows deleted at the top move it up).
  uint64_t RowsDeletedAtTop() const { return deletedAtTop_; }
  uint64_t ReshapeCount() const { return reshapes_; }
  int TakeFirstChangedRow();

  // For the view: the user's selection, stored without reporting back.
  void SetSelectionFromView(const std::vector<int>& selected, int focused);

  // Called on every change by program code (set by the owning control).
  std::function<void()> onChange;

 private:
  void Changed();
  void Reshaped() { ++reshapes_; }
  void Touched(int row) { firstChanged_ = std::min(firstChanged_, row); }
  bool Valid(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }

  std::vector<ListColumn> columns_;
  std::vector<ListRow> rows_;
  unsigned style_ = 0;
  ImageSet images_ = ImageSet::None;
  bool redraw_ = true;
  int ensureVisible_ = -1;
  uint64_t revision_ = 0;
  uint64_t deletedAtTop_ = 0;
  uint64_t reshapes_ = 0;
  int firstChanged_ = INT_MAX;
};

// Draws a canvas control; called by the view whenever it repaints.
using Painter = std::function<void(Canvas& canvas)>;

// One control of a dialog. What applies depends on the kind: text and
// enabled/visible state for every kind; check state for check boxes and
// radios; items and selection for combos; range and position for spins and
// progress bars; the list model for report and tree lists; a painter for
// canvases.
class Control {
 public:
  Control(Dialog* owner, int id, ControlKind kind, unsigned style, std::string text);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int Id() const { return id_; }
  ControlKind Kind() const { return kind_; }
  unsigned Style() const { return style_; }
  bool Has(unsigned styleBit) const { return (style_ & styleBit) != 0; }

  const std::string& Text() const { return text_; }
  void SetText(const std::string& text);
  bool Enabled() const { return enabled_; }
  void Enable(bool on);
  bool Visible() const { return visible_; }
  void Show(bool on);

  // Check, Radio: 0 unchecked, 1 checked.
  int GetCheck() const { return check_; }
  void SetCheck(int check);
  // Radio: number of the first radio of its group.
  int RadioGroup() const { return radioGroup_; }

  // Combo (the Edit text of an editable combo is Text()).
  int AddString(const std::string& s);  // index of the new item
  int InsertString(int index, const std::string& s);
  bool DeleteString(int index);
  void ResetContent();
  int GetCount() const { return static_cast<int>(items_.size()); }
  std::string GetLBText(int index) const;
  const std::vector<std::string>& Items() const { return items_; }
  int GetCurSel() const { return curSel_; }
  // -1 clears the selection; an index outside the list does too and fails.
  bool SetCurSel(int index);
  int FindStringExact(const std::string& s) const;
  int SelectString(const std::string& s);  // selects the exact match; its index or -1

  // Spin and Progress: range and position; Progress also has a step.
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  void SetRange(int lower, int upper);
  int GetPos() const { return pos_; }
  void SetPos(int pos);
  int GetStep() const { return step_; }
  void SetStep(int step);
  // Spin: the edit it sets, and one arrow step (+1 up, -1 down) as the user makes it.
  int Buddy() const { return buddy_; }
  void SpinBy(int steps);

  // Report and tree lists.
  ReportList& List() { return list_; }
  const ReportList& List() const { return list_; }

  // Canvas: what draws it, and a request to repaint.
  void SetPainter(Painter painter);
  // Chart: the number of the control it lies over (0 none). It takes that
  // control's place and size and is shown instead of it. A chart is drawn
  // and repainted as a canvas.
  int Over() const { return over_; }
  // Canvas, Chart: the client size in pixels. The view reports the real one; until
  // then it is the layout's size hint (a chart: that of the control under it).
  Size ClientSize() const { return size_; }
  void SetSizeFromView(Size size) { size_ = size; }
  const Painter& GetPainter() const { return painter_; }
  void Invalidate();
  uint64_t PaintRequests() const { return paintRequests_; }

  // Picture: the resource number of the image it shows (0 none).
  int Image() const { return image_; }
  void SetImage(int image);

  // For the view: the user's input, stored without reporting back.
  void SetTextFromView(const std::string& text) { text_ = text; }
  void SetCheckFromView(int check) { check_ = check; }
  void SetCurSelFromView(int index);
  void SetPosFromView(int pos) { pos_ = pos; }

 private:
  friend class Dialog;
  void Changed();

  Dialog* owner_;
  int id_;
  ControlKind kind_;
  unsigned style_;
  std::string text_;
  bool enabled_ = true;
  bool visible_ = true;
  int check_ = 0;
  int radioGroup_ = 0;
  std::vector<std::string> items_;
  int curSel_ = -1;
  int lower_ = 0, upper_ = 100, pos_ = 0, step_ = 10;
  int buddy_ = 0;
  ReportList list_;
  Painter painter_;
  uint64_t paintRequests_ = 0;
  int over_ = 0;
  Size size_;
  int image_ = 0;
};

}  // namespace ui
