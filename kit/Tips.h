// CTips: the modeless "Please Wait..." window shown over a dialog during a
// single long operation.
#pragma once

#include "ui/Dialog.h"

class CTips : public ui::Dialog {
 public:
  enum { IDD = 158 };
  CTips();
  ~CTips() override;
};

// Shows a CTips over owner for as long as it lives.
class CTipsScope {
 public:
  explicit CTipsScope(ui::Dialog* owner) { tips_.Create(owner); }
  ~CTipsScope() { tips_.DestroyWindow(); }
  CTipsScope(const CTipsScope&) = delete;
  CTipsScope& operator=(const CTipsScope&) = delete;
  CTips& Window() { return tips_; }

 private:
  CTips tips_;
};
