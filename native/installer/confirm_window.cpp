// The installer's confirmation window.
#include "installer/confirm_window.h"

#include "installer/card_layout.h"
#include "installer/owner_drawn.h"
#include "installer/paint_primitives.h"
#include "platform/qt_ui_font.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace installer_ui {

namespace {

// These are both the buttons' object names and the dialog's result codes; confirm() compares
// exec() with kConfirmId.
constexpr int kConfirmId = 1, kCancelId = 2;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The size comes in tenths of a pixel at 96 DPI, so the divisor is 960: 165 gives 17 at 96 DPI
// (16.5 rounded up) and 25 at 144. Weights from 600 up become DemiBold, the others Normal.
QFont confirmFont(int tenths, int weight) {
    QFont font = platform_qt::uiFont(mulDiv(tenths, drawState().dpi, 960));
    font.setWeight(weight >= 600 ? QFont::DemiBold : QFont::Normal);
    return font;
}

QFont titleFont() {
    return confirmFont(165, 600);
}

QFont bodyFont() {
    return confirmFont(125, 400);
}

// One of the two pill buttons, on white.
class PillButton : public QPushButton {
public:
    // With autoDefault off, Qt's push button does not act on Enter itself but passes the key on to
    // the dialog, whose keyPressEvent() decides by focus. The hover attribute makes the button
    // repaint when the pointer enters or leaves.
    PillButton(int id, const QString& text, PillKind kind, QWidget* parent)
        : QPushButton(text.left(63), parent), kind_(kind) {
        setObjectName(QString::number(id));
        setAttribute(Qt::WA_Hover, true);
        setAutoDefault(false);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // White matches the dialog's background, so whatever the pill's shape leaves uncovered
        // blends in.
        p.fillRect(rect(), Qt::white);
        drawPill(p, rect(), text(), kind_, {underMouse(), isDown(), false, hasFocus()});
    }

private:
    PillKind kind_;
};

// The constructor measures the texts and fixes the size, and paintEvent() draws from the same
// geometry_, so the insets used for measuring and for drawing must change together. Buttons, keys
// and reject() all end in done() with one of the two ids.
class ConfirmDialog : public QDialog {
public:
    ConfirmDialog(QWidget* owner, const std::string& prompt, const std::string& label, int kind)
        : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), parts_(splitPrompt(prompt, label)) {
        setWindowTitle(q(parts_.title));
        setModal(true);
        const int dpi = drawState().dpi;
        // A long body widens the window, up to nearly the installer's own width, rather than
        // making it taller than the installer's window.
        for (int width = scaled(kConfirmWidth, dpi);; width += scaled(20, dpi)) {
            // 44 is the side margin of 22 twice, as paintEvent() draws the title. The height of
            // 100000 only gives the wrapped text room to be measured in full.
            const int titleHeight = QFontMetrics(titleFont())
                                        .boundingRect(QRect(0, 0, width - scaled(44, dpi), 100000),
                                                      Qt::AlignHCenter | Qt::TextWordWrap, q(parts_.title))
                                        .height();
            // 72 is twice the panel margin of 22 plus the padding of 14, matching the inset of 36
            // in paintEvent().
            const int bodyHeight = parts_.body.empty() ? 0
                                                       : QFontMetrics(bodyFont())
                                                             .boundingRect(QRect(0, 0, width - scaled(72, dpi), 100000),
                                                                           Qt::TextWordWrap, q(parts_.body))
                                                             .height();
            geometry_ = confirmGeometry(dpi, titleHeight, !parts_.body.empty(), bodyHeight, width);
            // At 96 DPI this tries 380, 400 and so on up to 540 and takes the first width whose
            // height is at most 488. At 540 the height is accepted whatever it is. The test is >=
            // because rounded steps can pass the widest width without hitting it.
            if (geometry_.height <= scaled(kDesignHeight, dpi) || width >= scaled(kConfirmWidestWidth, dpi))
                break;
        }
        setFixedSize(geometry_.width, geometry_.height);

        // 54 is two side margins of 22 and the gap of 10. At a width of 380 each button gets 163:
        // cancel spans 22 to 185 and confirm 195 to 358.
        const int buttonWidth = (geometry_.width - scaled(54, dpi)) / 2;
        cancel_ = new PillButton(kCancelId, QString::fromUtf8("取消"), PillKind::neutral, this);
        cancel_->setGeometry(scaled(22, dpi), geometry_.buttonsTop, buttonWidth, scaled(42, dpi));
        accept_ = new PillButton(kConfirmId, q(label), kind == 3 ? PillKind::danger : PillKind::primary, this);
        accept_->setGeometry(scaled(22, dpi) + scaled(10, dpi) + buttonWidth, geometry_.buttonsTop, buttonWidth,
                             scaled(42, dpi));
        connect(cancel_, &QPushButton::clicked, this, [this] { done(kCancelId); });
        connect(accept_, &QPushButton::clicked, this, [this] { done(kConfirmId); });
        setTabOrder(cancel_, accept_);

        // Centred on the owner when it shows, else on the screen; never above its top.
        const QWidget* anchor = owner && owner->isVisible() && !owner->isMinimized() ? owner->window() : nullptr;
        // The fixed rectangle stands in when Qt reports no primary screen, so the centring below
        // still has an area to work with.
        const QRect area =
            anchor ? anchor->frameGeometry()
                   : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768));
        move(area.left() + (area.width() - geometry_.width) / 2,
             std::max(area.top(), area.top() + (area.height() - geometry_.height) / 2));
    }

    QPushButton* cancelButton() const { return cancel_; }

protected:
    // The focus starts on the cancel button at each show, so pressing Enter straight away declines
    // the question.
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        cancel_->setFocus(Qt::OtherFocusReason);
    }

    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter confirms only while the confirm button has the focus; with the focus anywhere
            // else it cancels.
            done(focusWidget() == accept_ ? kConfirmId : kCancelId);
            return;
        case Qt::Key_Escape:
            done(kCancelId);
            return;
        default:
            QDialog::keyPressEvent(event);
        }
    }

    // QDialog routes closing the window through reject(), whose own result would be 0; this keeps
    // the result to the two ids.
    void reject() override { done(kCancelId); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const DrawState& s = drawState();
        const double f = s.dpi / 96.0;
        const int dpi = s.dpi;
        p.fillRect(rect(), Qt::white);
        const double d = (width() - 48 * f) / 2;
        // Four ever larger and fainter shapes overlap into a soft glow. The largest reaches 6
        // beyond the tile at each side, 3 above it and 9 below, so the glow seems to fall
        // downwards.
        const double grow[] = {2, 5, 8, 11};
        const int alpha[] = {14, 11, 8, 5};
        for (int i = 0; i < 4; ++i) {
            const double e = grow[i] * f;
            shape(p, d + 5 * f - e, 32 * f - e, 38 * f + 2 * e, 38 * f + 2 * e, 10 * f + e, QColor(85, 90, 230),
                  alpha[i]);
        }
        // When the brand image is not drawn, a dark tile with two letters takes the same 48 by 48
        // place.
        if (!drawBrand(p, s.iconImage, d, 24 * f, 48 * f, 48 * f)) {
            shape(p, d, 24 * f, 48 * f, 48 * f, 14 * f, QColor(29, 27, 40), 255);
            p.setFont(fontFor(Font::markFont));
            p.setPen(Qt::white);
            p.drawText(QRectF(d, 24 * f, 48 * f, 48 * f), Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("OV"));
        }
        p.setFont(titleFont());
        p.setPen(s.highContrast ? s.windowText : QColor(29, 29, 31));
        // A QRect built from two points includes both corners, hence the - 1: a title 23 high
        // below a header of 86 covers rows 86 to 108.
        p.drawText(QRect(QPoint(scaled(22, dpi), geometry_.headerHeight),
                         QPoint(width() - scaled(22, dpi) - 1, geometry_.headerHeight + geometry_.titleHeight - 1)),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, q(parts_.title));
        if (!parts_.body.empty()) {
            shape(p, scaled(22, dpi), geometry_.bodyTop, width() - scaled(44, dpi), geometry_.bodyHeight, 14 * f,
                  QColor(118, 118, 128), 15);
            p.setFont(bodyFont());
            p.setPen(QColor(58, 58, 68));
            // The 12 above and below the text are the 24 that confirmGeometry() adds to the
            // measured body height.
            p.drawText(QRect(QPoint(scaled(36, dpi), geometry_.bodyTop + scaled(12, dpi)),
                             QPoint(width() - scaled(36, dpi) - 1,
                                    geometry_.bodyTop + geometry_.bodyHeight - scaled(12, dpi) - 1)),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, q(parts_.body));
        }
    }

private:
    PromptParts parts_;
    ConfirmGeometry geometry_;
    PillButton *cancel_ = nullptr, *accept_ = nullptr;
};

} // namespace

// Only CRLF counts as a line break. "A", a blank line and "B" give title "A" and body "B"; a short
// single line gives a title and no body. A first paragraph over 40 UTF-16 units, or of several
// lines, leaves the whole prompt as the body.
PromptParts splitPrompt(const std::string& prompt, const std::string& confirmLabel) {
    const QString text = q(prompt);
    const int blank = text.indexOf(QStringLiteral("\r\n\r\n"));
    const QString head = blank < 0 ? text : text.left(blank);
    if (head.size() <= 40 && !head.contains(QStringLiteral("\r\n")))
        return {head.toStdString(), blank < 0 ? std::string() : text.mid(blank + 4).toStdString()};
    return {"确认" + confirmLabel + "？", prompt};
}

// At 96 DPI a title of 20 is raised to 23; with a body of 40, bodyTop is 123, bodyHeight 64,
// buttonsTop 205 and height 265. Without a body, buttonsTop is 127 and height 187. The last 60
// hold the buttons' 42 and a margin of 18.
ConfirmGeometry confirmGeometry(int dpi, int measuredTitleHeight, bool hasBody, int measuredBodyHeight, int width) {
    ConfirmGeometry g;
    g.width = width > 0 ? width : scaled(kConfirmWidth, dpi);
    g.headerHeight = scaled(86, dpi);
    g.titleHeight = std::max(scaled(23, dpi), measuredTitleHeight);
    g.bodyTop = g.titleHeight + g.headerHeight + scaled(14, dpi);
    g.bodyHeight = hasBody ? measuredBodyHeight + scaled(24, dpi) : 0;
    const int contentBottom = hasBody ? g.bodyTop + g.bodyHeight : g.headerHeight + g.titleHeight;
    g.buttonsTop = contentBottom + scaled(18, dpi);
    g.height = g.buttonsTop + scaled(60, dpi);
    return g;
}

// Blocks in a nested event loop until the question is answered. The standard box shows the prompt
// unsplit and ignores confirmLabel and kind; it defaults to No, and closing it does not count as
// Yes.
bool confirm(QWidget* owner, const std::string& prompt, const std::string& confirmLabel, int kind) {
    if (drawState().highContrast || !drawState().smooth) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Norlite · Orvane"), q(prompt),
                        QMessageBox::Yes | QMessageBox::No, owner);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    ConfirmDialog dialog(owner, prompt, confirmLabel, kind);
    return dialog.exec() == kConfirmId;
}

} // namespace installer_ui
