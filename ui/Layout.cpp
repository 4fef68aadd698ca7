/*
 * Builders that fill in ui::Item values: container builders set a type and move their items into
 * children, and control builders go through Ctl to set kind, number, text and style. Some then set
 * one more field, such as radioGroup, over, image or a group's number. Each returns a new Item by
 * value, so the modifiers in Item can chain on it.
 */
#include "ui/Layout.h"

namespace ui::lay {

namespace {

// Moves the given items in as children; every other field keeps Item's defaults, so kind, id and
// text stay unset.
Item Container(Item::Type type, std::vector<Item> items) {
  Item i;
  i.type = type;
  i.children = std::move(items);
  return i;
}

// Common base of the control builders; st defaults to 0, so only DefButton, Combo and Tree start
// with a style bit.
Item Ctl(ControlKind kind, int id, const std::string& text, unsigned st = 0) {
  Item i;
  i.type = Item::Type::Control;
  i.kind = kind;
  i.id = id;
  i.text = text;
  i.style = st;
  return i;
}

}  // namespace

Item Column(std::vector<Item> items) { return Container(Item::Type::Column, std::move(items)); }
Item Row(std::vector<Item> items) { return Container(Item::Type::Row, std::move(items)); }

Item Group(const std::string& title, std::vector<Item> items) {
  Item i = Container(Item::Type::Group, std::move(items));
  i.text = title;
  return i;
}

Item Label(const std::string& text) {
  Item i;
  i.type = Item::Type::Label;
  i.text = text;
  return i;
}

// The control becomes the single child and the label goes into text, so a Field built here has
// exactly one child.
Item Field(const std::string& label, Item control) {
  Item i = Container(Item::Type::Field, {std::move(control)});
  i.text = label;
  return i;
}

Item ButtonRow(std::vector<Item> buttons) { return Container(Item::Type::Buttons, std::move(buttons)); }

Item Stretch(int factor) {
  Item i;
  i.type = Item::Type::Stretch;
  i.stretch = factor;
  return i;
}

// The same number goes into both width and height, e.g. Spacing(8) gives an 8 by 8 item.
Item Spacing(int pixels) {
  Item i;
  i.type = Item::Type::Spacing;
  i.width = i.height = pixels;
  return i;
}

// Radios and RadiosInRow differ from Column and Row only in radioGroup being set.
Item Radios(std::vector<Item> radios) {
  Item i = Column(std::move(radios));
  i.radioGroup = true;
  return i;
}

Item RadiosInRow(std::vector<Item> radios) {
  Item i = Row(std::move(radios));
  i.radioGroup = true;
  return i;
}

Item Static(int id, const std::string& text) { return Ctl(ControlKind::Static, id, text); }

// A Group that also carries a control number; Group alone leaves id at 0.
Item GroupBox(int id, const std::string& title, std::vector<Item> items) {
  Item i = Group(title, std::move(items));
  i.id = id;
  return i;
}

Item Edit(int id) { return Ctl(ControlKind::Edit, id, {}); }
Item Button(int id, const std::string& text) { return Ctl(ControlKind::Button, id, text); }
Item DefButton(int id, const std::string& text) { return Ctl(ControlKind::Button, id, text, style::DefaultButton); }
Item Check(int id, const std::string& text) { return Ctl(ControlKind::Check, id, text); }
Item Radio(int id, const std::string& text) { return Ctl(ControlKind::Radio, id, text); }
Item DropList(int id) { return Ctl(ControlKind::Combo, id, {}); }
// DropList and Combo build the same Combo kind; only the Editable style bit tells them apart.
Item Combo(int id) { return Ctl(ControlKind::Combo, id, {}, style::Editable); }
Item Report(int id) { return Ctl(ControlKind::ReportList, id, {}); }
Item Tree(int id) { return Ctl(ControlKind::TreeList, id, {}, style::FullRowSelect); }
Item Progress(int id) { return Ctl(ControlKind::Progress, id, {}); }
Item CanvasArea(int id) { return Ctl(ControlKind::Canvas, id, {}); }

// Starts hidden, and over keeps the number of the control it stands in for.
Item ChartOver(int id, int over) {
  Item i = Ctl(ControlKind::Chart, id, {});
  i.over = over;
  i.hidden = true;
  return i;
}

Item Picture(int id, int image) {
  Item i = Ctl(ControlKind::Picture, id, {});
  i.image = image;
  return i;
}

}  // namespace ui::lay
