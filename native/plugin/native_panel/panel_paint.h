#pragma once
// Drawing of the native panel with QPainter: the palette, the own-drawn controls (text, colour
// swatches, slider tracks, the still-frame view, the target strip), the panel's buttons and the
// number-box border. Lengths are design lengths scaled to the panel's DPI.

#include "native_panel/panel.h"

#include <QColor>
#include <QFont>
#include <QPainter>

namespace orvane::panelui {

namespace palette {
inline const QColor window{0x1C, 0x1C, 0x1E};
inline const QColor pane{0x25, 0x25, 0x27};
inline const QColor field{0x30, 0x30, 0x34};
inline const QColor text{0xF2, 0xF2, 0xF7};
inline const QColor secondary{0xD0, 0xD0, 0xD9};
inline const QColor paneOutline{0x4F, 0x53, 0x5A};
inline const QColor accent{0x0A, 0x84, 0xFF};
inline const QColor invalid{0xFF, 0x69, 0x69};
inline const QColor editIdle{0x46, 0x46, 0x4C};
} // namespace palette

// Where and how a Text control or a button draws its own text within its client rectangle: the
// area, the font, and whether on one line (cut with an ellipsis at the end when too long) or
// wrapped at words (cut at the bottom).
struct TextPlace {
    QRect area;
    QFont font;
    bool oneLine = true;
};
TextPlace textPlace(const Control& control, const QRect& rect);

// Own-drawn kinds: Text, Swatch, Slider, Preview and Strip.
void paintControl(Control& control, QPainter& p, const QRect& rect);
// Buttons: face, optional switch indicator, caption and focus ring.
void paintButton(const Control& control, QPainter& p, const QRect& rect, bool active, bool down);
// A number box's border by its state.
void paintEditBorder(const Control& control, QPainter& p, const QRect& rect);
// The colour of a slider track column at fraction s (0..1).
uint32_t trackColour(uint32_t target, int axis, double min, double s);

} // namespace orvane::panelui
