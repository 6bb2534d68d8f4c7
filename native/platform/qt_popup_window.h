#pragma once
// Stand-in for a borderless, always-on-top popup window that a worker thread creates and drives
// through its own message queue: the widget lives on the host's Qt thread (OBS's UI thread) and
// shows the last picture the worker handed over; clicks and close requests are queued for the
// worker, which takes them when it dispatches its messages. Nothing here ever blocks the Qt
// thread on the worker, so the worker may be joined from the Qt thread at any time.

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace platform_qt {

struct PopupMessage {
    enum Kind { LeftButtonUp, CloseRequest };
    Kind kind = LeftButtonUp;
    int x = 0; // client pixels
    int y = 0;
};

struct PopupSpec {
    QString caption;
    int width = 0;        // pixels
    int height = 0;       // pixels
    int captionStrip = 0; // the window is dragged by client rows above this
    int cornerRadius = 0; // rounded corners; 0 keeps them square
};

class PopupWindow {
public:
    // The screen's horizontal dots per inch over 96; 1 without a Qt application.
    static double screenScale();

    // Asks the Qt thread for the window and waits for its answer, checking `stop` while waiting.
    // Null without a Qt application, when the Qt thread does not answer within `patience`, when
    // `stop` turns true, or when the window cannot be shown.
    static std::unique_ptr<PopupWindow> create(const PopupSpec& spec, const std::function<bool()>& stop,
                                               std::chrono::milliseconds patience = std::chrono::seconds(5));

    ~PopupWindow(); // closes and deletes the widget on the Qt thread, without waiting
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    // Shows this picture from now on (the whole client area, one copy per call).
    void present(const QImage& picture);
    // Areas where the pointer becomes a hand.
    void setHandAreas(const std::vector<QRect>& areas);
    // The messages queued since the last call, oldest first.
    std::vector<PopupMessage> takeMessages();

    struct Shared;

private:
    explicit PopupWindow(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};

} // namespace platform_qt
