// CTips: the modeless "Please Wait..." window shown over a dialog during a
// single long operation, with a bar that keeps moving while the program waits
// (the operation has no steps to count) and, where given, what is being done
// in place of "Please Wait...".
#pragma once

#include <string>

#include "ui/Dialog.h"

class CTips : public ui::Dialog {
 public:
  enum { IDD = 158 };
  enum { IDC_TIPS_TEXT = 1000, IDC_TIPS_BAR = 1001 };
  static constexpr const char* kText = "Please Wait...";
  explicit CTips(const std::string& text = kText);
  ~CTips() override;

 protected:
  bool OnInitDialog() override;
};

// Shows a CTips over owner for as long as it lives.
class CTipsScope {
 public:
  explicit CTipsScope(ui::Dialog* owner, const std::string& text = CTips::kText) : tips_(text) {
    tips_.Create(owner);
  }
  ~CTipsScope() { tips_.DestroyWindow(); }
  CTipsScope(const CTipsScope&) = delete;
  CTipsScope& operator=(const CTipsScope&) = delete;
  CTips& Window() { return tips_; }

 private:
  CTips tips_;
};
