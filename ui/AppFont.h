#pragma once
// The look both windows share: the font and the application icon.

#include <QFont>
#include <QIcon>

namespace c3 {

// "Tahoma" at a character height of 11 pixels; where it is not installed, the nearest sans-serif
// face the system has.
QFont appFont();

// The loudspeaker icon at 16, 32 and 128 pixels.
QIcon appIcon();

} // namespace c3
