#pragma once
// The desktop colour picker's tip box: the title, the 9x magnifier with the cursor's cell framed,
// the swatch and values of the colour under the cursor, and the hint. Every text is laid out to
// fit its place in the box whole, whatever the interface face's line height.

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

namespace panel_view {

inline const QString kPickerTipTitle = QStringLiteral(u"桌面取色 · 当前屏幕静帧");
inline const QString kPickerTipHint = QStringLiteral(u"单击选取 · Esc / 右键取消\n取显示颜色；HDR / 受保护视频请用静帧");

// The places of the box's parts, relative to its top left corner.
struct PickerTipLayout {
    QRect title, magnifier, swatch, values, hint;
};
PickerTipLayout pickerTipLayout(QSize box);

// The interface face at the largest size from `pixels` down that shows `text` (drawn with `flags`)
// whole inside `area`; the smallest size tried when none does.
QFont fittedUiFont(int pixels, const QString& text, QSize area, int flags);

// Paints the tip box `box` (painter coordinates) for the cursor at `rel` in `capture`, the frozen
// desktop (rel is relative to its top left corner).
void paintPickerTip(QPainter& painter, QRect box, const QImage& capture, QPoint rel);

} // namespace panel_view
