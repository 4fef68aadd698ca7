// The probe list commands whose dialogs live in this folder.
#pragma once

namespace params {
// "Parameters" (32775) and "Event && Measure Mode" (32776).
void RegisterOperations();
}  // namespace params
