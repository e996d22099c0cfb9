/*
 * Formats a colour as lower-case hex without alpha: clRed gives "#ff0000".
 */
#include "platform/colors.h"

namespace platform {

QString ColorName(TColor color) {
    return QColor::fromRgb(color).name(QColor::HexRgb);
}

}  // namespace platform
