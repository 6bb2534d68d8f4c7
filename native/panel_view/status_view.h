#pragma once
// What the panel window shows while the page is not shown (see status_paint.h).

#include "panel_view/status_paint.h"

#include <QWidget>

namespace panel_view {

class StatusView : public QWidget {
public:
    explicit StatusView(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_ = kLoadingText;
    LoadingMark mark_;
};

} // namespace panel_view
