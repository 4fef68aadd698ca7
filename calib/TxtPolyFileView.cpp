// A coefficient file shown to the user; apart from reading and writing them
// so that a program that only writes coefficient files links no viewer.
#include "calib/TxtPolyFile.h"

int CTxtPolyFile::ViewChosen(const std::string& folder, const char* wildcard) {
  PrepareView(folder, wildcard);
  return ViewFile();
}
