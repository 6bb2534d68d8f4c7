#pragma once
// The panel window: the status screen until the page is shown, then the locked-down web view of
// the page. It has no system frame: the page's header is its caption (see window_chrome.h).
// Closing it only asks the plug-in, which answers with hide or quit.

#include "panel_view/status_view.h"
#include "panel_view/window_chrome.h"

#include <QStackedLayout>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineView;

namespace panel_view {

inline const QString kWindowTitle = QStringLiteral(u"Orvane · V4.9.10 调色工作台");

class PanelWindow : public QWidget {
public:
    explicit PanelWindow(std::function<void()> closeRequested);

    // Puts the view into the window (owned by the window) and shows it instead of the status.
    void showView(QWebEngineView* view);
    // Shows a text instead of the page (the page stays loaded behind it).
    void showStatus(const QString& text);
    // Shows the window: where it stood when it was hidden, else in the middle of the screen, and
    // never larger than the screen's free area (the page scrolls inside it).
    void present();
    // Hides the window; the next present() shows it where it stood on the screen.
    void hideInPlace();
    // Lets the next close through (the plug-in said quit).
    void allowClose() { closing_ = true; }
    // Keeps the window above other windows, or lets it go back among them.
    void setPinned(bool on);
    // Told whenever the window is minimised, maximised or restored.
    void onStateChanged(std::function<void(bool minimized, bool maximized)> changed) {
        stateChanged_ = std::move(changed);
    }

    // Told when the system's visual settings (theme, palette, style) change.
    void onAppearanceChanged(std::function<void()> changed) { appearanceChanged_ = std::move(changed); }

    // Moving and resizing the window without a frame.
    WindowChrome& chrome() { return *chrome_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> closeRequested_;
    std::function<void(bool, bool)> stateChanged_;
    std::function<void()> appearanceChanged_;
    QStackedLayout* stack_;
    StatusView* status_;
    WindowChrome* chrome_;
    void fitToScreen();

    std::optional<QPoint> place_; // where the window stood when it was hidden
    bool shownBefore_ = false;
    bool closing_ = false;
};

} // namespace panel_view
