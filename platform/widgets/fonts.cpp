/*
 * Starts from the system's general font, whose family stays second in the list and serves where
 * Liberation Sans is not installed.
 */
#include "platform/widgets/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace platform {

QFont SansFont(int pixels, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies(QStringList{QStringLiteral("Liberation Sans"), font.family()});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace platform
