// How the renderer makes and updates the widget of one kind of control.
//
// Each control kind has a kit in a file of its own under controls/: `make`
// builds the widget from the control and its layout item and connects the
// user's input to the binder, `apply` shows the control's state in the
// widget. KitFor names the kit of every kind; a new kind is a new kit file
// and one line there.
#pragma once

#include "ui/Controls.h"
#include "ui/Layout.h"

class QWidget;

namespace gui {

class Binder;

struct ControlKit {
  // Makes the widget of control `c`, laid out as `item` says, as a child of
  // the binder's body.
  QWidget* (*make)(Binder& binder, ui::Control& c, const ui::Item& item);
  // Shows the control's own state (text, check, items, position, ...); the
  // binder has shown whether it is enabled and visible already.
  void (*apply)(Binder& binder, ui::Control& c, QWidget* w);
  // How the widget sits in a row of controls, and in a column.
  enum class Fit { Natural, KeepSize, FillRow } fit = Fit::Natural;
  // Whether the layout item's width is the widget's minimum width (kinds
  // that size themselves from it otherwise say false).
  bool widthIsMinimum = true;
};

const ControlKit& KitFor(ui::ControlKind kind);

// The kits, one a kind (controls/*.cpp).
extern const ControlKit kStaticKit;
extern const ControlKit kGroupBoxKit;
extern const ControlKit kEditKit;
extern const ControlKit kButtonKit;
extern const ControlKit kCheckKit;  // check boxes and radio buttons
extern const ControlKit kComboKit;
extern const ControlKit kListKit;   // report and tree lists
extern const ControlKit kSpinKit;
extern const ControlKit kProgressKit;
extern const ControlKit kCanvasKit;
extern const ControlKit kPictureKit;
extern const ControlKit kChartKit;   // a canvas over another control

}  // namespace gui
