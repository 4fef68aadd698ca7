// The probe list commands whose dialogs live in this folder.
#pragma once

namespace params {
// "Parameters" (32775), "Event && Measure Mode" (32776), the two "Analog
// Output" (32778 and 32827) and "Measure Mode && Parameters" (32817).
void RegisterOperations();
}  // namespace params
