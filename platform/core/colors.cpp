/*
 * Masks off alpha, so clRed, held as 0xFFFF0000, prints as "#ff0000".
 */
#include "platform/core/colors.h"

namespace platform {

QString ColorName(TColor color) {
    return QString::asprintf("#%06x", unsigned(color & 0xFFFFFFu));
}

}  // namespace platform
