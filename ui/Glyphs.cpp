/*
 * Loads bitmaps from the resources and makes icons of them with white as the transparent colour.
 */
#include "ui/Glyphs.h"

#include <QPixmap>

namespace c3 {

QImage loadGlyphImage(const QString& name) {
    return QImage(QStringLiteral(":/glyphs/%1.bmp").arg(name), "BMP");
}

QIcon glyphIcon(const QImage& glyph) {
    // An image that did not load gives an empty icon.
    if (glyph.isNull()) return {};
    QImage picture = glyph.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Only pure white is cleared; near-white shades stay.
            if (picture.pixel(x, y) == qRgb(255, 255, 255))
                picture.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    return QIcon(QPixmap::fromImage(picture));
}

} // namespace c3
