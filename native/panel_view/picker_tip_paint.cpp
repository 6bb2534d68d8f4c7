// The desktop colour picker's tip box.
#include "panel_view/picker_tip_paint.h"

#include "panel/desktop_pick_rules.h"
#include "platform/qt_ui_font.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace panel_view {
namespace picker = orvane::desktop_picker;

namespace {

// Draws a tip box: a title, an enlarged patch of the capture around the cursor, a swatch with the
// colour's values, and a hint. pickerTipLayout() gives rectangles relative to the box,
// paintPickerTip() shifts them to the box's corner, and fittedUiFont() chooses a font size for
// each text from its rectangle. The painter's state is saved on entry and restored at the end.
constexpr int kTextPixels = 16;
constexpr int kSmallestPixels = 9;
constexpr int kValuesFlags = Qt::AlignLeft | Qt::AlignTop;
constexpr int kHintFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// The widest values any colour shows: the values text keeps one size whatever the colour.
const QString kWidestValues = QStringLiteral(u"#FFFFFF\nRGB  255  255  255\nH 359.9°  S 100.0%\nL 100.0%");

} // namespace

// Widths and the hint's height follow the box, the rest is fixed: a box 300 wide gives a title of
// 276, a swatch of 162 and values of 166. The right column starts at 126 whatever the magnifier's
// size, so a change of zoom or cell count needs that number checked too.
PickerTipLayout pickerTipLayout(QSize box) {
    const int w = box.width(), h = box.height();
    const int magnifier = picker::kMagnifierZoom * picker::kMagnifierCells;
    return {QRect(12, 8, w - 24, 24), QRect(12, 42, magnifier, magnifier), QRect(126, 42, w - 12 - 126, 23),
            QRect(126, 72, w - 8 - 126, 157 - 72), QRect(12, 165, w - 24, h - 8 - 165)};
}

QFont fittedUiFont(int pixels, const QString& text, QSize area, int flags) {
    QFont font = platform_qt::uiFont(pixels);
    // Measures from `pixels` down to 10; size 9 is the fallback and is returned unmeasured, so
    // text may still overflow there.
    for (int size = pixels; size > kSmallestPixels; --size) {
        font.setPixelSize(size);
        // The flags must match those used for drawing: with word wrap the text breaks at the
        // area's width and the height decides.
        const QRect needed = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), area), flags, text);
        if (needed.width() <= area.width() && needed.height() <= area.height())
            return font;
    }
    font.setPixelSize(kSmallestPixels);
    return font;
}

void paintPickerTip(QPainter& painter, QRect box, const QImage& capture, QPoint rel) {
    const PickerTipLayout layout = pickerTipLayout(box.size());
    const auto at = [&box](QRect part) { return part.translated(box.topLeft()); };
    painter.save();
    painter.fillRect(box, QColor(249, 247, 252));
    painter.setPen(QColor(110, 126, 144));
    // A one-pixel pen draws the right and bottom lines just outside the rectangle, so it is shrunk
    // to keep the border in the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    const QColor ink(40, 48, 62);
    painter.setPen(ink);
    painter.setFont(fittedUiFont(kTextPixels, kPickerTipTitle, layout.title.size(), Qt::AlignLeft | Qt::AlignVCenter));
    painter.drawText(at(layout.title), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kPickerTipTitle);

    // A capture smaller than the magnifier shows fewer cells, and the target shrinks with it so
    // that each pixel stays an undistorted square.
    const int cellsX = std::min(capture.width(), picker::kMagnifierCells);
    const int cellsY = std::min(capture.height(), picker::kMagnifierCells);
    const int startX = picker::magnifierStart(rel.x(), capture.width());
    const int startY = picker::magnifierStart(rel.y(), capture.height());
    const QRect magnifier(at(layout.magnifier).topLeft(),
                          QSize(picker::kMagnifierZoom * cellsX, picker::kMagnifierZoom * cellsY));
    // Without smoothing, each captured pixel is enlarged as a plain block of its own colour.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(magnifier, capture, QRect(startX, startY, cellsX, cellsY));
    // The cursor's cell: if rel.x() is 3 more than startX, the frame starts 3 zoom widths from the
    // magnifier's left.
    const QRect cell(magnifier.left() + picker::kMagnifierZoom * (rel.x() - startX),
                     magnifier.top() + picker::kMagnifierZoom * (rel.y() - startY), picker::kMagnifierZoom,
                     picker::kMagnifierZoom);
    // White and black outlines one pixel apart, so that the frame shows on dark and light pixels
    // alike.
    painter.setPen(Qt::white);
    painter.drawRect(cell.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawRect(cell.adjusted(-1, -1, 0, 0));

    painter.setPen(ink);
    // colorAt() gets bare bytes without a row stride, so other formats, whose rows may be laid out
    // differently, are turned away.
    const std::optional<uint32_t> colour =
        capture.isNull() || capture.format() != QImage::Format_RGB32
            ? std::nullopt
            : picker::colorAt(capture.constBits(), capture.width(), capture.height(), {rel.x(), rel.y()});
    if (colour) {
        // Red sits in the low byte: 0x3264C8 gives red 200, green 100, blue 50.
        painter.fillRect(at(layout.swatch),
                         QColor(int(*colour & 0xFF), int((*colour >> 8) & 0xFF), int((*colour >> 16) & 0xFF)));
        painter.setFont(fittedUiFont(kTextPixels, kWidestValues, layout.values.size(), kValuesFlags));
        painter.drawText(at(layout.values), kValuesFlags, QString::fromStdString(picker::valuesText(*colour)));
    }
    painter.setFont(fittedUiFont(kTextPixels, kPickerTipHint, layout.hint.size(), kHintFlags));
    painter.drawText(at(layout.hint), kHintFlags, kPickerTipHint);
    painter.restore();
}

} // namespace panel_view
