#pragma once
// The transport buttons' glyph bitmaps, kept as Qt resources and loaded by name.

#include <QIcon>
#include <QImage>
#include <QString>

namespace c3 {

// The bitmap resource name ("PLAY", "PAUSE", "STOP") as it stands in the resources; a null image
// when it is missing or unreadable.
QImage loadGlyphImage(const QString& name);

// The button picture: black on a transparent background, so the button face shows through and
// the style can grey it out when the button is disabled.
QIcon glyphIcon(const QImage& glyph);

} // namespace c3
