/*
 * Draws one update screen into an image, from the background up to the buttons. paint asks
 * screenText for the words, lays everything out in logical units that Scaled turns into pixels,
 * and writes the button rectangles back into the state for click handling. Left-aligned text
 * passes through wrapText, which drops lines that do not fit its box and uses ellipsisAtWord to
 * mark the cut.
 */
#include "gates/gate_window_paint.h"

#include "platform/qt_ui_font.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ov::gate::ui {
namespace {

const QColor kBrandColour(0x8C, 0x8E, 0xA0);
const QColor kTitleColour(0x1C, 0x1C, 0x26);
const QColor kBodyColour(0x60, 0x62, 0x74);
const QColor kBottomColour(0xF2, 0xF4, 0xFD);
const QColor kNotesFill(0xF6, 0xF7, 0xFC);
const QColor kTrackColour(0xE7, 0xE9, 0xF4);
const QColor kVioletColour(0x7E, 0x5C, 0xF6);
const QColor kBlueColour(0x4A, 0x84, 0xF6);
const QString kEllipsis = QStringLiteral("…");

// Turns logical layout units into pixels. Rectangles stay fractional while font sizes are rounded
// to whole pixels: at scale 1.25 a 14 pixel font becomes 17.5 and then 18.
struct Scaled {
    double scale;
    QRectF rect(double x, double y, double width, double height) const {
        return {x * scale, y * scale, width * scale, height * scale};
    }
    QFont font(int pixels, bool bold) const {
        QFont made = platform_qt::uiFont(static_cast<int>(std::lround(pixels * scale)));
        made.setBold(bold);
        made.setHintingPreference(QFont::PreferFullHinting);
        made.setStyleStrategy(QFont::PreferAntialias);
        return made;
    }
};

// Truncates to whole pixels for hit testing. At scale 1.25 the primary button's height of 46 is
// painted as 57.5 and recorded as 57.
QRect whole(const QRectF& rect) {
    return {static_cast<int>(rect.x()), static_cast<int>(rect.y()), static_cast<int>(rect.width()),
            static_cast<int>(rect.height())};
}

void drawLeft(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, const QRectF& box) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(colour);
    // drawText places text by its baseline, so the first line starts one ascent below the top of
    // the box.
    double y = box.y() + metrics.ascent();
    for (const QString& line : wrapText(text, font, box.width(), box.height())) {
        painter.drawText(QPointF(box.x(), y), line);
        y += metrics.lineSpacing();
    }
}

void drawCentred(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, const QRectF& box) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, text);
}

// Colours depend on the box passed in, not on the shape filled. The progress bar passes its full
// track, so a given spot keeps its colour while the fill grows.
QLinearGradient across(const QRectF& box) {
    QLinearGradient gradient(box.left(), 0, box.right(), 0);
    gradient.setColorAt(0, kVioletColour);
    gradient.setColorAt(1, kBlueColour);
    return gradient;
}

// The longest start of `text` that ends at a word boundary and fits in `width` with an ellipsis.
QString ellipsisAtWord(const QString& text, const QFontMetricsF& metrics, qreal width) {
    // Line boundaries are the places where a line may break, which also works for Chinese text
    // written without spaces. The finder returns -1 past the end, which ends the loop.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    QString best;
    for (int at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        const QString candidate = text.left(at).trimmed() + kEllipsis;
        if (metrics.horizontalAdvance(candidate) > width)
            break;
        best = candidate;
    }
    // Nothing was kept when even the first piece is too wide; the text is then cut between
    // characters instead.
    return best.isEmpty() ? metrics.elidedText(text, Qt::ElideRight, width) : best;
}

} // namespace

// The message field serves two screens: it is the whole body while downloading, and the reason
// placed before a fixed sentence after a failure.
ScreenText screenText(const State& state) {
    switch (state.screen) {
    case kScreenRequired:
        return {QStringLiteral("需要更新到 ") + state.versionText,
                QStringLiteral("更新后才能继续使用调色。更新前画面按原画输出，不会黑屏。"), QStringLiteral("立即更新"),
                QStringLiteral("我正在直播，下播后再更新")};
    case kScreenConfirmLive:
        return {QStringLiteral("现在正在直播？"),
                QStringLiteral("确认后本次照常调色，不再打扰；下次打开 OBS 还会要求更新。"),
                QStringLiteral("确认，本次先照常使用"), QStringLiteral("返回")};
    case kScreenDownloading:
        return {QStringLiteral("正在下载 ") + state.versionText, state.message, {}, QStringLiteral("取消，下次再更新")};
    case kScreenInstallerOpened:
        return {QStringLiteral("安装器已打开"),
                QStringLiteral("请按安装器的提示保存场景、正常关闭 OBS，然后完成安装。调色已先恢复。"),
                QStringLiteral("知道了"),
                {}};
    case kScreenFailed:
        return {QStringLiteral("这次没有更新成功"),
                state.message + QStringLiteral("\n本次照常使用，下次打开 OBS 再提示。"),
                QStringLiteral("知道了"),
                {}};
    default:
        return {};
    }
}

// At scale 1.25 this gives 650 × 495 pixels.
QSize windowSize(float scale) {
    return {static_cast<int>(520.0f * scale), static_cast<int>(396.0f * scale)};
}

// The strip ends above the body text, which starts at 100, and above both buttons, so dragging and
// clicking do not overlap.
int captionStrip(float scale) {
    return static_cast<int>(96.0f * scale);
}

QPainterPath roundedPath(const QRectF& rect, qreal radius) {
    const qreal d = 2 * radius;
    QPainterPath path;
    // Angles run counter-clockwise here; each corner is swept clockwise on the screen.
    path.arcMoveTo(rect.left(), rect.top(), d, d, 180);
    path.arcTo(rect.left(), rect.top(), d, d, 180, -90);
    path.arcTo(rect.right() - d, rect.top(), d, d, 90, -90);
    path.arcTo(rect.right() - d, rect.bottom() - d, d, d, 0, -90);
    path.arcTo(rect.left(), rect.bottom() - d, d, d, 270, -90);
    path.closeSubpath();
    return path;
}

QStringList wrapText(const QString& text, const QFont& font, qreal width, qreal height) {
    QString laid = text;
    // QTextLayout breaks lines at the separator character, not at '\n'. Swapping one character for
    // one keeps all positions valid.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    struct Span {
        int start;
        int length;
    };
    std::vector<Span> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the start and
        // length are read.
        line.setLineWidth(width);
        spans.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // Only whole lines count: a height of 66 with a line spacing of 20 gives 3. The lower bound
    // keeps a negative height from becoming a huge unsigned count.
    const auto fitting = static_cast<size_t>(std::max(0.0, std::floor(height / metrics.lineSpacing())));
    const auto piece = [&](int start, int length) {
        QString part = laid.mid(start, length);
        part.remove(QChar::LineSeparator);
        return part.trimmed();
    };
    QStringList lines;
    for (size_t i = 0; i < spans.size() && i < fitting; ++i)
        lines << piece(spans[i].start, spans[i].length);
    // With no room for even one line the list is empty, and there is no last line to replace.
    if (spans.size() > fitting && fitting > 0) {
        // The rest of the text from the last shown line on, cut at a word with an ellipsis.
        const int start = spans[fitting - 1].start;
        QString rest = laid.mid(start);
        // The rest may span several original lines but is shown as one, so its breaks become
        // spaces.
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines.back() = ellipsisAtWord(rest, metrics, width);
    }
    return lines;
}

QImage paint(State& state) {
    const Scaled s{static_cast<double>(state.scale)};
    const QSize size = windowSize(state.scale);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // A new QImage holds undefined pixels, so this fill has to cover the whole picture before
    // anything else is drawn.
    QLinearGradient background(0, 0, 0, size.height());
    background.setColorAt(0, Qt::white);
    background.setColorAt(1, kBottomColour);
    painter.fillRect(picture.rect(), background);
    drawLeft(painter, QStringLiteral("Orvane调色"), s.font(12, false), kBrandColour, s.rect(36, 28, 400, 20));

    // Cleared before the early return and before any button is drawn, so a screen without a button
    // keeps no clickable area from the previous one.
    state.primaryRect = QRect();
    state.secondaryRect = QRect();
    const ScreenText text = screenText(state);
    if (state.screen > kScreenFailed)
        return picture;

    drawLeft(painter, text.title, s.font(22, true), kTitleColour, s.rect(36, 54, 448, 36));
    drawLeft(painter, text.body, s.font(14, false), kBodyColour, s.rect(36, 100, 448, 66));
    // Notes appear on the first screen only. Their panel ends at 272, above the primary button at
    // 288, and the text sits 16 units in from the sides and 12 from the top.
    if (state.screen == kScreenRequired && !state.notesText.isEmpty()) {
        painter.fillPath(roundedPath(s.rect(36, 172, 448, 100), 14 * s.scale), kNotesFill);
        drawLeft(painter, state.notesText, s.font(14, false), kBodyColour, s.rect(52, 184, 416, 78));
    }
    if (state.screen == kScreenDownloading) {
        // Clamped because the state's value can pass 1 when more bytes arrive than the manifest
        // announced.
        const double progress = std::clamp(state.progress, 0.0, 1.0);
        painter.fillPath(roundedPath(s.rect(36, 206, 448, 10), 5 * s.scale), kTrackColour);
        // The fill is never narrower than 10, its own height, so the two rounded ends still form a
        // circle. At 1 % the width would be 4.48 and becomes 10.
        painter.fillPath(roundedPath(s.rect(36, 206, std::max(448 * progress, 10.0), 10), 5 * s.scale),
                         across(s.rect(36, 206, 448, 10)));
        // Truncated, so 0.999 shows 99% and 100% appears only when the progress is full.
        drawLeft(painter, QString::number(static_cast<int>(progress * 100)) + QStringLiteral("%"), s.font(14, false),
                 kBodyColour, s.rect(36, 228, 200, 22));
    }
    if (!text.primary.isEmpty()) {
        const QRectF box = s.rect(36, 288, 448, 46);
        // A radius of 23 is half the height of 46, which makes the ends full half circles.
        painter.fillPath(roundedPath(box, 23 * s.scale), across(box));
        drawCentred(painter, text.primary, s.font(15, true), Qt::white, box);
        state.primaryRect = whole(box);
    }
    if (!text.secondary.isEmpty()) {
        // This button is text without a fill, yet the whole 300 × 32 box takes the click.
        const QRectF box = s.rect(110, 344, 300, 32);
        drawCentred(painter, text.secondary, s.font(13, false), kBrandColour, box);
        state.secondaryRect = whole(box);
    }
    return picture;
}

} // namespace ov::gate::ui
