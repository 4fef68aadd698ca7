// The probe list commands whose dialogs live in this folder.
#pragma once

namespace params {
// "Parameters", "Event && Measure Mode", the two "Analog Output" and
// "Measure Mode && Parameters".
void RegisterOperations();
}  // namespace params
