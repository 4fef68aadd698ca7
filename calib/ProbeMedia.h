// The medium a balancing point is measured in, and who puts the probe into
// it: on a real bus the operator, on the program's simulated bus the program
// itself (the setter the "Simulator" menu registers at start).
#pragma once

#include <functional>
#include <string>

namespace calib {

// The medium a reference point's comment names: "air", "water", "dry" (dry
// glass beads) or "wet" (wet glass beads); empty when it names none.
std::string MediumOfComment(const std::string& comment);
// The medium in the user's words: "air", "water", "dry glass beads", "wet glass beads".
std::string MediumText(const std::string& medium);

// Puts every probe of the bus into a medium ("air", "water", "dry", "wet");
// returns why it could not, empty when done. None is set where the operator
// changes media.
using MediumSetter = std::function<std::string(const std::string& medium)>;
void SetMediumSetter(MediumSetter setter);
const MediumSetter& CurrentMediumSetter();

}  // namespace calib
