// The probe list command of this folder: "End-of-Line Station" in the
// Production menu. The program calls RegisterOperations once at start.
#pragma once

namespace station {

void RegisterOperations();

}  // namespace station
