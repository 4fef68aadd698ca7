// The chart over a dialog's chart control: its painter, its mouse events, its
// size and its context menu. Apart from the drawing so that a program that
// only draws charts onto pages links no dialog code.
#include "chart/GraphCtl.h"

int CGraphCtl::CreateOver(ui::Dialog& owner, int controlId) {
  int found = 0;
  for (int id : owner.ControlOrder()) {
    const ui::Control* c = owner.Find(id);
    if (c && c->Kind() == ui::ControlKind::Chart && c->Over() == controlId) {
      found = id;
      break;
    }
  }
  if (!found) return 0;

  class OnDialog : public Window {
   public:
    OnDialog(ui::Dialog& owner, int id) : owner_(owner), id_(id) {}
    ~OnDialog() override {
      if (ui::Control* c = owner_.Find(id_)) c->SetPainter({});
    }
    void Invalidate() override { owner_.Ctl(id_).Invalidate(); }
    ui::Size ClientSize() override { return owner_.Ctl(id_).ClientSize(); }
    void Show(bool show) override { owner_.ShowDlgItem(id_, show); }
    int PopupMenu(ui::Point at, const std::vector<ui::MenuItem>& items) override {
      return ui::CurrentHost().PopupMenu(owner_, id_, at, items);
    }

   private:
    ui::Dialog& owner_;
    int id_;
  };

  window_ = std::make_unique<OnDialog>(owner, found);
  id_ = found;
  ui::Control& c = owner.Ctl(id_);
  OnSize(c.ClientSize());
  c.SetPainter([this](ui::Canvas& canvas) {
    // The view reports the real size by painting at it.
    if (!(canvas.GetSize() == m_client)) OnSize(canvas.GetSize());
    OnPaint(canvas);
  });
  owner.On(id_, ui::Event::MouseDown, [this](const ui::Notification& n) { OnLButtonDown(n.point); });
  owner.On(id_, ui::Event::MouseUp, [this](const ui::Notification&) { OnLButtonUp(); });
  owner.On(id_, ui::Event::RightMouseDown, [this](const ui::Notification& n) { OnRButtonDown(n.point); });
  return 1;
}

void CGraphCtl::OnRButtonDown(ui::Point at) {
  if (!window_) return;
  const int cmd = window_->PopupMenu(at, {ui::lay::Cmd(kMenuSavePng, kCmdSavePng), ui::lay::Cmd(kMenuSavePdf, kCmdSavePdf)});
  if (cmd == kCmdSavePng) SavePicture(false);
  else if (cmd == kCmdSavePdf) SavePicture(true);
}
