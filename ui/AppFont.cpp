/*
 * Builds the font and the icon anew on each call, so a caller can change its copy freely.
 */
#include "ui/AppFont.h"

#include <QStringList>

namespace c3 {

QFont appFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Verdana"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    // Steers the fallback when none of the families is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 32, 128})
        icon.addFile(QStringLiteral(":/art/icon-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace c3
