#pragma once
// How the installer's buttons and progress bar are drawn: the target card, the pill buttons, the
// text links, the "more" button, the two caption buttons and the progress bar. Each control first
// paints the part of the window's backdrop under it, so the window looks seamless.

#include "installer/card_layout.h"

#include <QColor>
#include <QFont>
#include <QSize>
#include <QRect>
#include <QString>

class QPainter;

namespace installer_ui {

enum class PillKind { primary = 1, secondary = 2, danger = 3, neutral = 4 };

struct ButtonState {
    bool hover = false, pressed = false, disabled = false, focusVisible = false;
};

// The window's backdrop and shadows under a control whose top-left corner is at `origin` in the
// window's client area.
void controlBackdrop(QPainter& p, QPoint origin, const QRect& windowClient);

void drawPill(QPainter& p, const QRect& rect, const QString& text, PillKind kind, const ButtonState& state);
// A text link; the details link beside a notice is amber and underlined.
void drawLink(QPainter& p, const QRect& rect, const QString& text, int id, const View& view, const ButtonState& state);
// Any button of the main window by its id: card, more, caption buttons, pills and links.
void drawButton(QPainter& p, const QRect& rect, int id, const QString& text, const View& view,
                const ButtonState& state);
void drawCard(QPainter& p, const QRect& rect, const QString& text, const View& view, const ButtonState& state);
void drawMore(QPainter& p, const QRect& rect, const ButtonState& state);
void drawCaption(QPainter& p, const QRect& rect, int id, const ButtonState& state);

// The one drawn item of the "more" menu, its last (the destructive action): highlighted when it is
// selected and enabled; the fill and text follow the system colours, the enabled and unselected
// text is the red of a destructive action. The label starts after the check-mark column.
struct MenuItemState {
    bool selected = false, disabled = false;
};
void drawMenuItem(QPainter& p, const QRect& rect, const QString& label, const QFont& menuFont,
                  const MenuItemState& state);
// The item's size for the label in the menu's font: text width + S(28) by the larger of the menu
// bar height and text height + S(14).
QSize measureMenuItem(const QFont& menuFont, const QString& label);
// The check-mark column, S(15): a classic menu adds it to an owner-drawn item's measured width, and
// the item draws its label after it.
int menuCheckColumn();

// The progress bar: a track and either a marquee segment (one sweep in 14 ticks) or the fill up to
// `position` of 1000.
void drawBar(QPainter& p, int width, int height, bool marquee, unsigned tick, int position);

// The card text's title and detail lines: before and after the first line break, the detail cut
// at its own next break.
struct CardLines {
    QString title, detail;
};
CardLines cardLines(const QString& text);

} // namespace installer_ui
