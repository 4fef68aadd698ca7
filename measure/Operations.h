// Registers the measurement dialogs with the probe list's menu: "Operation",
// "Basic Balancing && Test" opens the "BasicBalancing&Test" sheet; "MivoConfig",
// "Test in Mode CA" ... "Test in Mode CH" the six tests of measuring mode C. The program
// calls this once at start, before it shows the main window.
#pragma once

namespace measure {

void RegisterOperations();

}  // namespace measure
