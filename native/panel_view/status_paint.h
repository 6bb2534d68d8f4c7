#pragma once
// The panel window's own screen, painted while the page is not shown: a soft three-glow gradient,
// and either the loading mark with its line centred, or a start-up failure or error text wrapped
// at the top left. Every length is scaled from 96 DPI.

#include <QImage>
#include <QString>

class QPainter;

namespace panel_view {

inline const QString kLoadingText = QStringLiteral(u"正在载入离线调色工作台…");

// The gradient background of a client area of the given size.
QImage statusBackground(int width, int height);

// The loading mark carried in the program, decoded once per requested size: premultiplied, scaled
// smoothly to size x size. A size outside 1..1024 has no mark; a failed decode is remembered for
// its size (an empty picture) and not retried until the size changes.
class LoadingMark {
public:
    explicit LoadingMark(QString resource = QStringLiteral(":/panel_view/loading-mark.png"));
    const QImage& at(int size);
    int cachedSize() const { return cachedSize_; }

private:
    QString resource_;
    QImage cached_;
    int cachedSize_ = 0;
};

// Paints the whole screen for a client area of width x height at dpi (96 when 0 or less). A client
// area without width or height paints nothing.
void paintStatus(QPainter& painter, int width, int height, int dpi, const QString& text, LoadingMark& mark);

// The loading block's layout: mark size, gap, text height and the block's top.
struct LoadingLayout {
    int mark, gap, line, top;
};
LoadingLayout loadingLayout(int height, int dpi);

} // namespace panel_view
