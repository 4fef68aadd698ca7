// Declarative layout of a dialog: groups, labels and controls with their
// resource numbers, in reading order (the order is also the Tab order). A
// dialog builds one tree in its constructor; ui::Dialog creates the controls
// from it, and the Qt renderer turns it into widgets and layouts.
//
//   using namespace ui::lay;
//   SetLayout(Column({
//       Group("Serial Port", {
//           Field("Port", DropList(1104).Items({"COM1", "COM2"})),
//           Radios({Radio(1286, "Use the selected port"),
//                   Radio(1287, "Automatically search the port")}),
//       }),
//       Field("First Serial Number", Edit(1005).WithSpin(1007, 0, 16777215).Chars(10)),
//       Report(1009).Style(style::FullRowSelect | style::GridLines).Size(520, 240),
//       ButtonRow({DefButton(IDOK, "OK"), Button(IDCANCEL, "Cancel")}),
//   }));
//
// Sizes are pixels at 96 dots per inch; the renderer scales them. A size of 0
// lets the toolkit choose. What the renderer does with the tree:
// - consecutive Field items form one label column; fields of a column and of
//   the groups stacked in it line up;
// - in a Row, edits, combos and lists take the room, buttons keep their size
//   (give Chars() a Stretch() to have both);
// - push buttons stacked in a column share the widest one's width;
// - a Label directly above a control (or a row of them) hides with it;
// - lists ask for the width of their columns (a column is never narrower than
//   its title; width 0 hides it) and Lines() rows; the last column takes the rest;
// - Picture 128 is the program's icon, any other number the tick of a finished step.
#pragma once

#include <string>
#include <vector>

#include "ui/Controls.h"

namespace ui {

struct Item {
  enum class Type {
    Control,  // one control (kind, id, text, style)
    Label,    // text without a number (the classic IDC_STATIC)
    Group,    // group box with a title around a column of items
    Column,   // items top to bottom
    Row,      // items left to right
    Field,    // a label and one control on a line; consecutive fields line up
    Buttons,  // a row of push buttons aligned to the right (dialog buttons)
    Stretch,  // empty space that takes what is left
    Spacing,  // fixed empty space
  };

  Type type = Type::Column;
  ControlKind kind = ControlKind::Static;
  int id = 0;
  std::string text;
  unsigned style = 0;
  bool disabled = false;
  bool hidden = false;
  int width = 0, height = 0;  // size hint in pixels
  int chars = 0;              // width hint in average characters (edits, combos)
  int lines = 0;              // height hint in text lines (multi-line edits, lists)
  int stretch = 0;
  bool radioGroup = false;    // Column/Row of radios forming one group
  std::vector<std::string> items;  // combo items
  int spinId = 0, spinLower = 0, spinUpper = 100;  // Edit with an attached spin
  unsigned spinStyle = 0;
  int image = 0;                                   // Picture
  int over = 0;                                    // Chart: the control it lies over
  std::vector<Item> children;

  // Modifiers; each returns a changed copy so calls chain on temporaries.
  Item Style(unsigned s) const { Item c = *this; c.style |= s; return c; }
  Item Disabled() const { Item c = *this; c.disabled = true; return c; }
  Item Hidden() const { Item c = *this; c.hidden = true; return c; }
  Item Size(int w, int h) const { Item c = *this; c.width = w; c.height = h; return c; }
  Item Width(int w) const { Item c = *this; c.width = w; return c; }
  Item Height(int h) const { Item c = *this; c.height = h; return c; }
  Item Chars(int n) const { Item c = *this; c.chars = n; return c; }
  Item Lines(int n) const { Item c = *this; c.lines = n; return c; }
  Item Stretch(int n) const { Item c = *this; c.stretch = n; return c; }
  Item Items(std::vector<std::string> list) const { Item c = *this; c.items = std::move(list); return c; }
  Item Id(int n) const { Item c = *this; c.id = n; return c; }
  // Edit with an up-down control `spin` that sets it within lower..upper
  // (with style::Wrap it wraps from one end of the range to the other).
  Item WithSpin(int spin, int lower, int upper, unsigned spinStyle = 0) const {
    Item c = *this;
    c.spinId = spin;
    c.spinLower = lower;
    c.spinUpper = upper;
    c.spinStyle = spinStyle;
    return c;
  }
};

// Builders.
namespace lay {

Item Column(std::vector<Item> items);
Item Row(std::vector<Item> items);
Item Group(const std::string& title, std::vector<Item> items);
Item Label(const std::string& text);
Item Field(const std::string& label, Item control);
Item ButtonRow(std::vector<Item> buttons);
Item Stretch(int factor = 1);
Item Spacing(int pixels);
// A column (or, with Horizontal, a row) of radio buttons forming one group.
Item Radios(std::vector<Item> radios);
Item RadiosInRow(std::vector<Item> radios);

Item Static(int id, const std::string& text);
Item GroupBox(int id, const std::string& title, std::vector<Item> items);
Item Edit(int id);
Item Button(int id, const std::string& text);
Item DefButton(int id, const std::string& text);
Item Check(int id, const std::string& text);
Item Radio(int id, const std::string& text);
Item DropList(int id);  // drop-down list without edit field
Item Combo(int id);     // drop-down with edit field
Item Report(int id);
Item Tree(int id);
Item Progress(int id);
Item CanvasArea(int id);
// A chart canvas in the place of control `over` (a list), at its size:
// hidden until shown, then shown instead of it. It needs a number of its own
// and follows `over` in the layout.
Item ChartOver(int id, int over);
Item Picture(int id, int image);

}  // namespace lay

// Walks a layout tree in reading order.
template <typename F>
void ForEachItem(const Item& item, F&& f) {
  f(item);
  for (const auto& child : item.children) ForEachItem(child, f);
}

}  // namespace ui
