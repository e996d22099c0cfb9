// The control font of the original class library.
#pragma once

#include <QFont>

namespace platform {

// "MS Sans Serif" at `pixels`. Liberation Sans comes first: it has Arial's widths, close to the
// original's, so every caption fits its fixed control; the system's sans face is wider.
QFont SansFont(int pixels, bool bold = false);

}  // namespace platform
