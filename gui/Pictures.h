// The few pictures the program draws itself.
#pragma once

#include <QPixmap>

namespace gui {

// The program's icon at a size in pixels: a probe with its two rods over a
// moisture drop.
QPixmap ProgramIcon(int size);
// Images by resource number: 128 the program's icon, any other the tick
// shown beside a finished step.
QPixmap PictureFor(int image);

}  // namespace gui
