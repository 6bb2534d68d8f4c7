#pragma once
// What the panel window shows while the page is not shown: a soft three-glow gradient with the
// loading line centred, or a start-up failure or error text wrapped at the top left.

#include <QWidget>

namespace panel_view {

inline const QString kLoadingText = QStringLiteral(u"正在载入离线调色工作台…");

class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

    // The background of a client area of the given size (exposed for tests of the painting).
    static QImage background(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_ = kLoadingText;
};

} // namespace panel_view
