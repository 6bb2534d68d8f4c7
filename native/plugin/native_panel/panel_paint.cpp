// Painting of the native panel's controls.
#include "native_panel/panel_paint.h"

#include "studio/settings/bands.h"
#include "studio/settings/colour.h"

#include <algorithm>
#include <cmath>

namespace orvane::panelui {

namespace {

// Red is in the lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. The top byte is
// ignored, so the result is opaque.
QColor fromAbgr(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

void rounded(QPainter& p, const QRectF& r, const QColor& fill, double radius, const QColor& pen) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(fill);
    p.setPen(QPen(pen, 1));
    // A pen is centred on its path, so the half-pixel inset keeps the 1-pixel border inside r.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.restore();
}

void roundedOutline(QPainter& p, const QRectF& r, const QColor& colour, double radius, double width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width));
    // The inset of half the line width keeps the whole stroke inside r; a width of 2 moves the
    // path in by 1.
    p.drawRoundedRect(r.adjusted(width / 2, width / 2, -width / 2, -width / 2), radius, radius);
    p.restore();
}

// Measures and elides with the painter's current font, so callers must set the font first. The pen
// colour is left changed afterwards.
void oneLine(QPainter& p, const QRect& r, const QString& text, const QColor& colour, Qt::Alignment align) {
    p.setPen(colour);
    p.drawText(r, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
               p.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

std::string swatchKey(int id) {
    // Bands take their key from the table, while picked slots count from 1: id 300 gives
    // "custom1". Suffixes such as "_hue" are appended to this prefix to read the model.
    return id < 300 ? bands()[std::size_t(id - 200)].key : "custom" + std::to_string(id - 299);
}

void paintText(Control& c, QPainter& p, const QRect& r) {
    p.fillRect(r, palette::window);
    // Font, area and wrapping come from textPlace, so a change to text layout belongs there.
    const TextPlace place = textPlace(c, r);
    p.setFont(place.font);
    const QColor colour = c.id == 1 ? palette::text : palette::secondary;
    if (place.oneLine)
        oneLine(p, place.area, c.text, colour, Qt::AlignLeft);
    else {
        p.setPen(colour);
        p.drawText(place.area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, c.text);
    }
}

void paintSwatch(Control& c, QPainter& p, const QRect& r) {
    Panel& panel = *c.panel;
    const unsigned dpi = panel.dpi;
    const int W = r.width(), H = r.height(), m = scaled(dpi, 9);
    const std::string key = swatchKey(c.id);
    const bool band = c.id < 300;
    const int slot = c.id - 299;
    // Bands always have a colour, but a picked slot has one only once occupied. Slots count from 1
    // and the array from 0, hence slot - 1.
    const bool present = band || panel.model.occupied[std::size_t(slot - 1)];
    // For a picked slot the model's colour is read even while the slot is empty, so the "_color"
    // key must exist or at() throws.
    const uint32_t colour =
        band ? bands()[std::size_t(c.id - 200)].swatch : uint32_t(panel.model.values.at(key + "_color"));
    const bool selected = panel.model.selected == key;
    // The order sets the priority: pressed wins over selected, and selected over hover.
    const QColor face = c.pressed  ? QColor(48, 68, 94)
                        : selected ? QColor(37, 57, 80)
                        : c.hover  ? QColor(58, 58, 64)
                                   : QColor(48, 48, 52);
    rounded(p, r, face, scaled(dpi, 10), selected ? palette::accent : QColor(66, 66, 72));
    // A QRect made from two points includes its second corner, which is why 1 is taken off the far
    // edges here and below. At 96 DPI the chip covers rows 9 to 26.
    const QRect chip(QPoint(m, m), QPoint(W - m - 1, scaled(dpi, 27) - 1));
    p.fillRect(chip, present ? fromAbgr(colour) : palette::pane);
    p.setPen(palette::secondary);
    p.setBrush(Qt::NoBrush);
    // An outline drawn with a 1-pixel pen reaches one pixel beyond the rectangle's right and
    // bottom, so the rectangle is shrunk to keep the frame on the chip.
    p.drawRect(chip.adjusted(0, 0, -1, -1));
    p.setFont(panel.font(c.id));
    // A picked slot ends its label at 46 units to leave room for the status line starting at 47. A
    // band has no status line and may use the space down to 3 units above the bottom.
    const int bottom = band ? std::min(scaled(dpi, 53), H - scaled(dpi, 3)) : scaled(dpi, 46);
    const QString labelText = band ? QStringLiteral("%1 ").arg(c.id - 199, 2, 10, QLatin1Char('0')) +
                                         QString::fromStdString(bands()[std::size_t(c.id - 200)].label)
                                   : QStringLiteral("取色%1").arg(slot);
    oneLine(p, QRect(QPoint(m, scaled(dpi, 29)), QPoint(W - m - 1, bottom - 1)), labelText, palette::text,
            Qt::AlignLeft);
    // Absolute values are summed so that opposite shifts, such as +10 hue and -10 lightness, do
    // not cancel out and hide the dot that marks an adjusted colour.
    const double offsets = std::abs(panel.model.values.at(key + "_hue")) +
                           std::abs(panel.model.values.at(key + "_saturation")) +
                           std::abs(panel.model.values.at(key + "_lightness"));
    if (offsets > 0) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::text);
        p.drawEllipse(
            QRect(QPoint(W - scaled(dpi, 13), scaled(dpi, 4)), QPoint(W - scaled(dpi, 5) - 1, scaled(dpi, 12) - 1)));
        p.restore();
    }
    if (!band) {
        // An empty slot is reported first, whatever its enabled setting; after that an enabled
        // slot shows its hex colour and a disabled one shows the paused text.
        const QString status = !present                                       ? QStringLiteral("待取色")
                               : panel.model.values.at(key + "_enabled") != 0 ? QString::fromStdString(colorHex(colour))
                                                                              : QStringLiteral("暂停保留");
        oneLine(p, QRect(QPoint(m, scaled(dpi, 47)), QPoint(W - m - 1, H - scaled(dpi, 3) - 1)), status,
                palette::secondary, Qt::AlignLeft);
    }
    if (selected)
        roundedOutline(p, QRectF(r).adjusted(1, 1, -1, -1), palette::accent, scaled(dpi, 10), scaled(dpi, 2));
}

void paintSlider(Control& c, QPainter& p, const QRect& r) {
    Panel& panel = *c.panel;
    const unsigned dpi = panel.dpi;
    // The 8-unit inset must equal the one in dragValue, or the knob would drift away from the
    // pointer.
    const int W = r.width(), H = r.height(), i = scaled(dpi, 8), t = scaled(dpi, 4);
    const int gw = std::max(1, W - 2 * i), gh = std::max(1, 2 * t);
    // find() is used rather than at(), so a slider with no key, or with a key absent from the
    // model, shows its knob at the minimum instead of throwing.
    const auto found = c.key.empty() ? panel.model.values.end() : panel.model.values.find(c.key);
    const double value = found == panel.model.values.end() ? c.min : found->second;
    const bool enabled = c.enabled();
    const uint32_t targetColour = c.axis >= 0 ? panel.target() : 0;
    // Names each input that the track pixels depend on; a new input must be added here, or an
    // outdated image would be reused. The value is left out on purpose, so moving the knob does
    // not rebuild the track. Sliders without an axis use colour 0 and so ignore target changes.
    const std::string cacheKey = std::to_string(targetColour) + '/' + std::to_string(c.axis) + '/' +
                                 std::to_string(c.min) + '/' + std::to_string(c.max) + '/' + std::to_string(gw) + 'x' +
                                 std::to_string(gh) + '/' + std::to_string(dpi) + (enabled ? "/on" : "/off");
    if (c.trackFor != cacheKey || c.trackPixels.isNull()) {
        QImage pixels(gw, gh, QImage::Format_RGB32);
        for (int col = 0; col < gw; ++col) {
            const double s = double(col) / double(std::max(1, gw - 1));
            QColor colour = fromAbgr(trackColour(targetColour, c.axis, c.min, s));
            // Halving and then adding a constant squeezes the channels into a narrow grey-leaning
            // band: red 0 becomes 48 and red 255 becomes 175.
            if (!enabled)
                colour = QColor(colour.red() / 2 + 48, colour.green() / 2 + 48, colour.blue() / 2 + 50);
            for (int row = 0; row < gh; ++row)
                pixels.setPixel(col, row, colour.rgb());
        }
        c.trackPixels = pixels;
        c.trackFor = cacheKey;
    }
    p.drawImage(QPoint(i, H / 2 - t), c.trackPixels);
    // Marks the middle of the track, which is 0 only because the table's negative ranges are
    // symmetric, such as -180 to 180.
    if (c.min < 0)
        p.fillRect(QRect(W / 2, H / 2 - t - 2, 1, 2 * t + 4), palette::secondary);
    // The reverse of dragValue. At 96 DPI with width 216 and range -100 to 100, value 50 gives 8 +
    // 200 * 150 / 200 = 158, and dragging at 158 gives 50 again. It needs max to be greater than
    // min.
    const int x = i + int(double(W - 2 * i) * (value - c.min) / (c.max - c.min));
    const int radius = scaled(dpi, 8);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? palette::accent : palette::secondary);
    p.drawEllipse(QPoint(x, H / 2), radius, radius);
    p.restore();
}

void paintPreview(Control& c, QPainter& p, const QRect& r) {
    Panel& panel = *c.panel;
    p.fillRect(r, QColor(10, 13, 17));
    const QImage& image = panel.previewImage;
    if (!panel.preview || image.isNull()) {
        p.setFont(panel.font(c.id));
        p.setPen(palette::secondary);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("点击上方按钮获取处理前静帧"));
    } else {
        const int W = r.width(), H = r.height();
        // The smaller ratio fits the whole image without distortion. A 1920 by 1080 frame in a 480
        // by 360 area scales by 0.25 to 480 by 270, leaving 45 pixels above and below.
        const double scale = std::min(double(H) / image.height(), double(W) / image.width());
        const int dw = std::max(1, int(image.width() * scale)), dh = std::max(1, int(image.height() * scale));
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRect((W - dw) / 2, (H - dh) / 2, dw, dh), image);
        p.restore();
        // The marker is in widget coordinates, the same ones pressControl and previewKey store,
        // and appears only with an image and keyboard focus.
        if (c.focused()) {
            p.setPen(Qt::white);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(QPoint(panel.pickX - 5, panel.pickY - 5), QPoint(panel.pickX + 5, panel.pickY + 5)));
        }
    }
}

void paintStrip(Control& c, QPainter& p, const QRect& r) {
    Panel& panel = *c.panel;
    const unsigned dpi = panel.dpi;
    // h is the horizontal midpoint: the target colour goes to its left and the colour with the
    // selected target's three offsets applied goes to its right.
    const int W = r.width(), H = r.height(), h = W / 2;
    const uint32_t base = panel.target();
    const std::string& key = panel.model.selected;
    const uint32_t adjusted =
        adjustedColor(base, panel.model.values.at(key + "_hue"), panel.model.values.at(key + "_saturation"),
                      panel.model.values.at(key + "_lightness"), panel.custom());
    const int six = scaled(dpi, 6);
    p.fillRect(QRect(QPoint(six, six), QPoint(h - six - 1, scaled(dpi, 28) - 1)), fromAbgr(base));
    p.fillRect(QRect(QPoint(h + six, six), QPoint(W - six - 1, scaled(dpi, 28) - 1)), fromAbgr(adjusted));
    p.setFont(panel.fonts[1]);
    oneLine(p, QRect(QPoint(six, scaled(dpi, 30)), QPoint(h - six - 1, H - 1)),
            QStringLiteral("原色 ") + QString::fromStdString(colorHex(base)), palette::text, Qt::AlignLeft);
    oneLine(p, QRect(QPoint(h + six, scaled(dpi, 30)), QPoint(W - six - 1, H - 1)),
            QStringLiteral("参考 ") + QString::fromStdString(colorHex(adjusted)), palette::text, Qt::AlignLeft);
}

} // namespace

uint32_t trackColour(uint32_t target, int axis, double min, double s) {
    // Maps the track position to a shift of -100 to 100, with 0 at s = 0.5, which matches the
    // range of the saturation and lightness sliders. The hue case passes s on directly.
    const double pShift = 200 * s - 100;
    switch (axis) {
    case 0:
        return gradientColor(target, Axis::Hue, s);
    case 1:
        return adjustedColor(target, 0, pShift, 0, false);
    case 2:
        return adjustedColor(target, 0, 0, pShift, false);
    default:
        // Without an axis the track is a fixed gradient that ignores the target. A range that goes
        // below 0 runs from blue to orange, and other ranges run from dark to light blue.
        if (min < 0)
            return colorFromRgb(RGB{0.25 + 0.5 * s, 0.55 - 0.1 * s, 0.8 - 0.5 * s}, 255);
        return colorFromRgb(RGB{0.2 + 0.33 * s, 0.25 + 0.48 * s, 0.31 + 0.69 * s}, 255);
    }
}

// Buttons, edits and combos get only the background and focus frame here, as the switch has no
// case for them; button faces and edit borders have their own functions below.
void paintControl(Control& c, QPainter& p, const QRect& rect) {
    p.fillRect(rect, palette::pane);
    p.setFont(c.panel->fonts[0]);
    switch (c.type) {
    case ControlType::Text:
        paintText(c, p, rect);
        break;
    case ControlType::Swatch:
        paintSwatch(c, p, rect);
        break;
    case ControlType::Slider:
        paintSlider(c, p, rect);
        break;
    case ControlType::Preview:
        paintPreview(c, p, rect);
        break;
    case ControlType::Strip:
        paintStrip(c, p, rect);
        break;
    default:
        break;
    }
    // Drawn last so that the content cannot cover it. The corners are counted from 0, so rect is
    // expected to start at the widget's origin.
    if (c.focused() && c.type != ControlType::Text) {
        p.setPen(QPen(palette::accent, scaled(c.panel->dpi, 2)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(2, 2), QPoint(rect.width() - 3, rect.height() - 3)));
    }
}

TextPlace textPlace(const Control& c, const QRect& r) {
    // Only text controls 1 and 2 are held to one elided line; other texts wrap. Controls that are
    // not text always use one line.
    if (c.type == ControlType::Text)
        return {r, c.panel->font(c.id), c.id == 1 || c.id == 2};
    QRect area = r;
    // Only the left edge moves, so the area narrows and the label is centred and elided in what
    // remains. The indicator ends at 12 + 22 = 34 units, which leaves a gap of 4.
    if (c.switchable)
        area.setLeft(scaled(c.panel->dpi, 38)); // right of the switch indicator
    return {area, c.panel->fonts[0], true};
}

void paintButton(const Control& c, QPainter& p, const QRect& r, bool active, bool down) {
    const unsigned dpi = c.panel->dpi;
    p.fillRect(r, palette::window);
    // down takes priority over active, and active over hover, but the border depends on active
    // alone and so stays accented while the button is held.
    const QColor face = down      ? QColor(0x44, 0x44, 0x4A)
                        : active  ? QColor(0x28, 0x3E, 0x58)
                        : c.hover ? QColor(0x3D, 0x3D, 0x44)
                                  : palette::field;
    rounded(p, r, face, scaled(dpi, 8), active ? palette::accent : QColor(0x48, 0x48, 0x4E));
    const TextPlace place = textPlace(c, r);
    p.setFont(place.font);
    if (c.switchable) {
        const int x = scaled(dpi, 12), w = scaled(dpi, 22), h = scaled(dpi, 12), y = (r.height() - h) / 2;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c.on ? palette::accent : palette::secondary, 1));
        p.drawEllipse(QRect(x, y, w, h));
        // The state is shown by shape as well as colour: a dot in the middle of the oval when on,
        // and a slash reaching 3 units past its top and bottom when off.
        if (c.on) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette::accent);
            p.drawEllipse(
                QRect(QPoint(x + scaled(dpi, 8), y + scaled(dpi, 3)), QPoint(x + scaled(dpi, 14), y + scaled(dpi, 9))));
        } else
            p.drawLine(QPoint(x, y + scaled(dpi, 15)), QPoint(x + w, y - scaled(dpi, 3)));
        p.restore();
    }
    oneLine(p, place.area, c.text, c.enabled() ? palette::text : palette::secondary, Qt::AlignHCenter);
    // Active and focused buttons get the same inner ring, inset by 3 pixels so that it stays apart
    // from the border.
    if (active || c.focused())
        roundedOutline(p, QRectF(r).adjusted(3, 3, -3, -3), palette::accent, scaled(dpi, 8), 2);
}

void paintEditBorder(const Control& c, QPainter& p, const QRect& r) {
    // An invalid entry keeps its colour even while focused or hovered, so the error stays visible
    // during typing.
    const QColor colour = c.invalid     ? palette::invalid
                          : c.focused() ? palette::accent
                          : c.hover     ? palette::secondary
                                        : palette::editIdle;
    // At least 1 pixel, since scaling could round the width to 0 at a very low DPI. Half of it is
    // used as the inset below to keep the stroke inside r.
    const int width = std::max(1, scaled(c.panel->dpi, 1));
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(r).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
}

} // namespace orvane::panelui
