/*
 * Maps each control kind to the kit that makes and updates its widget; kinds drawn by the same
 * widget share one kit, as check boxes with radio buttons and report lists with tree lists do.
 */
#include "gui/ControlKit.h"

namespace gui {

const ControlKit& KitFor(ui::ControlKind kind) {
  switch (kind) {
    case ui::ControlKind::Static: return kStaticKit;
    case ui::ControlKind::GroupBox: return kGroupBoxKit;
    case ui::ControlKind::Edit: return kEditKit;
    case ui::ControlKind::Button: return kButtonKit;
    case ui::ControlKind::Check:
    case ui::ControlKind::Radio: return kCheckKit;
    case ui::ControlKind::Combo: return kComboKit;
    case ui::ControlKind::ReportList:
    case ui::ControlKind::TreeList: return kListKit;
    case ui::ControlKind::Spin: return kSpinKit;
    case ui::ControlKind::Progress: return kProgressKit;
    case ui::ControlKind::Canvas: return kCanvasKit;
    case ui::ControlKind::Picture: return kPictureKit;
    case ui::ControlKind::Chart: return kChartKit;
  }
  // A value outside the listed kinds leaves the switch and gets the static kit.
  return kStaticKit;
}

}  // namespace gui
