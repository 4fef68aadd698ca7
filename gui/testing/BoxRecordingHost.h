// The Qt host for dialog tests through real widgets: every message box is
// answered with OK without being shown, and its text is kept in order.
#pragma once

#include <string>
#include <vector>

#include "gui/QtHost.h"

namespace gui::testing {

class BoxRecordingHost : public QtHost {
 public:
  BoxRecordingHost() {
    answerBox = [this](const ui::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return int(ui::IDOK);
    };
  }

  std::vector<std::string> boxes;
};

}  // namespace gui::testing
