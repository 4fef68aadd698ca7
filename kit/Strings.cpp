#include "kit/Strings.h"

namespace app {

std::string ResourceString(int id) {
  switch (id) {
    case IDS_PROGRESS_CAPTION: return "Progress";
    case IDS_CONFIGURATION: return "Configuration";
    default: return {};
  }
}

}  // namespace app
