/*
 * Builds the interface font from an ordered list of families, which Qt tries in turn, with a
 * sans-serif hint for when none is installed.
 */
#include "platform/qt_ui_font.h"

#include <algorithm>

namespace platform_qt {

QStringList uiFontFamilies() {
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
            QStringLiteral("Microsoft YaHei"), QStringLiteral("Source Han Sans SC"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Droid Sans Fallback")};
}

QFont withUiFamilies(QFont font) {
    const QStringList families = uiFontFamilies();
    font.setFamily(families.front());
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont uiFont(int pixels) {
    QFont font = withUiFamilies(QFont());
    // Qt rejects pixel sizes of zero or less, so those become 1.
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace platform_qt
