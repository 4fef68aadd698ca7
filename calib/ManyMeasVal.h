// CManyMeasVal: the modeless window "Measuring Value List" (dialog 184) that
// shows the values a balancing point was measured with in the "Multiple"
// setting, one row each, and their mean as a last row "Average". It computes
// nothing: the basic balancing page hands it the values and the mean. "Close"
// only hides it; the page shows and refills it with every measurement.
#pragma once

#include "ui/Dialog.h"

class CManyMeasVal : public ui::Dialog {
 public:
  enum { IDD = 184, IDC_LIST = 1225 };

  CManyMeasVal();
  ~CManyMeasVal() override;

  // Rebuilds the list: rows 1..n with the values, then "Average" with the mean.
  void ShowValues(int n, const double* values, double mean);

 protected:
  bool OnInitDialog() override;
  void OnCancel() override { ShowWindow(false); }
  void OnOK() override {}
};
