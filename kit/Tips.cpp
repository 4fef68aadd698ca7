#include "kit/Tips.h"

CTips::CTips() : ui::Dialog(IDD, std::string()) {
  using namespace ui::lay;
  SetLayout(Column({Label("Please Wait...")}));
}

CTips::~CTips() {
  if (IsOpen()) DestroyWindow();
}
