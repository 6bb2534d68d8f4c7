/*
 * Shows the update screens in a popup and turns its messages into recorded clicks. After create,
 * the caller keeps calling dispatchPending to take in input and repaint after changing the state.
 * The two meet in the shared state: each paint stores the button rectangles, and the following
 * clicks are tested against them.
 */
#include "gates/gate_window.h"

#include "gates/gate_window_paint.h"
#include "platform/qt_popup_window.h"

namespace ov::gate::ui {

// Constructor and destructor are defined here because the unique_ptr member needs the complete
// PopupWindow type, which the header only forward-declares.
Window::Window() = default;
Window::~Window() = default;

bool Window::create(const std::function<bool()>& stop) {
    state_.scale = static_cast<float>(platform_qt::PopupWindow::screenScale());
    const QSize size = windowSize(state_.scale);
    platform_qt::PopupSpec spec;
    spec.caption = QStringLiteral("Orvane调色 · 更新");
    spec.width = size.width();
    spec.height = size.height();
    spec.captionStrip = captionStrip(state_.scale);
    spec.cornerRadius = static_cast<int>(8.0f * state_.scale);
    popup_ = platform_qt::PopupWindow::create(spec, stop);
    if (!popup_)
        return false;
    repaint();
    return true;
}

void Window::dispatchPending() {
    if (popup_)
        for (const platform_qt::PopupMessage& message : popup_->takeMessages())
            procedure(state_, message);
}

void Window::repaint() {
    if (!popup_)
        return;
    // Painting comes first because it refreshes the button rectangles that the hand areas are
    // built from.
    const QImage picture = paint(state_);
    std::vector<QRect> hands;
    for (const QRect& area : {state_.primaryRect, state_.secondaryRect})
        if (!area.isEmpty())
            hands.push_back(area);
    popup_->setHandAreas(hands);
    popup_->present(picture);
}

void procedure(State& state, const platform_qt::PopupMessage& message) {
    switch (message.kind) {
    case platform_qt::PopupMessage::LeftButtonUp:
        if (state.primaryRect.contains(message.x, message.y))
            state.clicked = kClickedPrimary;
        else if (state.secondaryRect.contains(message.x, message.y))
            state.clicked = kClickedSecondary;
        break;
    case platform_qt::PopupMessage::CloseRequest:
        state.clicked = kClickedSecondary;
        break;
    }
}

} // namespace ov::gate::ui
