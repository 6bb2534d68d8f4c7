// The registry of open native panels and the module's entry points. Everything runs on the Qt
// application's thread (OBS's UI thread); other threads reach it by a blocking queued call.
#include "native_panel/panels.h"

#include "native_panel/panel.h"
#include "native_panel/panel_registry.h"

#include "panel/window_corners.h"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <QWidget>
#include <cmath>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

namespace orvane {

namespace {

using panelui::Panel;

// Kept by styleFlags for one panel owner. The weak reference tells when the owner is gone without
// keeping it alive.
struct StyleFlags {
    std::weak_ptr<void> owner;
    std::array<bool, 3> seen{};
};

// Only registered is read off the UI thread, by closePanels and shutdownPanels, so it is atomic;
// the other fields have no lock and belong to the UI thread. pendingWindows counts openPanel calls
// that have begun building and not yet returned.
struct Registry {
    std::vector<std::shared_ptr<Panel>> windows;
    std::map<const void*, StyleFlags> styles;
    uint64_t pendingWindows = 0;
    std::atomic<bool> registered{false};
};

Registry& registry() {
    static Registry* instance = new Registry; // released with the process, never touches a window
    return *instance;
}

bool onUiThread() {
    return qApp && QThread::currentThread() == qApp->thread();
}

// The thread's active window when it is usable, else OBS's main window; may be null.
QWidget* anchorWindow() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible() && active->isEnabled())
        return active;
    return static_cast<QWidget*>(obs_frontend_get_main_window());
}

// Reads the last entry anew on each pass, so the loop holds even if destroyWindow changes the
// list. The local shared_ptr keeps the panel alive through both calls, and forgetPanel does
// nothing for a panel already removed.
void closeOnUi() {
    Registry& r = registry();
    while (!r.windows.empty()) {
        const std::shared_ptr<Panel> panel = r.windows.back();
        panel->destroyWindow();
        panelui::forgetPanel(panel.get());
    }
}

void shutdownOnUi() {
    Registry& r = registry();
    // Tested again on this thread, since another shutdown may have finished while this call was
    // queued.
    if (!r.registered)
        return;
    // A nonzero count means an openPanel call further up this thread's stack is still building,
    // and its window may not be in the list yet. registered stays true, so a later shutdownPanels
    // can try again.
    if (r.pendingWindows != 0) {
        blog(LOG_WARNING, "[orvane V4.4 UI] Window creation is still in flight; module reference retained. Retry "
                          "cleanup or restart OBS.");
        return;
    }
    closeOnUi();
    if (!r.windows.empty())
        return;
    // Carries out pending deleteLater calls now; left to a later pass of the event loop, they
    // could run after the module is unloaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    r.registered = false;
}

// Runs fn on the Qt application's thread and waits for it.
bool onUi(void (*fn)()) {
    if (!qApp)
        return false;
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call.
    // True means that fn ran, not that it finished its work: shutdownOnUi may have returned early.
    if (onUiThread()) {
        fn();
        return true;
    }
    return QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
}

} // namespace

namespace panelui {

std::shared_ptr<Panel> openedPanel(const void* owner) {
    for (const auto& panel : registry().windows)
        if (panel->subject.owner.get() == owner)
            return panel;
    return nullptr;
}

std::array<bool, 3>& styleFlags(const std::shared_ptr<void>& owner) {
    auto& styles = registry().styles;
    // The map is keyed by address, and a new owner can be allocated where a dead one was. Dropping
    // expired entries before the lookup keeps it from inheriting the old flags. The returned
    // reference survives later insertions, since std::map does not move its nodes.
    for (auto it = styles.begin(); it != styles.end();)
        it = it->second.owner.expired() ? styles.erase(it) : std::next(it);
    StyleFlags& flags = styles[owner.get()];
    flags.owner = owner;
    return flags.seen;
}

std::size_t openPanelCount() {
    return registry().windows.size();
}

void registerPanel(const std::shared_ptr<Panel>& panel) {
    registry().windows.push_back(panel);
}

void forgetPanel(const Panel* panel) {
    auto& windows = registry().windows;
    windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const auto& p) { return p.get() == panel; }),
                  windows.end());
}

// Returns false when the subject has no owner or is no longer alive; throws when the application
// is missing, the thread is wrong or the window cannot be built.
bool openPanel(const PanelSubject& subject) {
    if (!subject.owner || !subject.alive())
        return false;
    if (!qApp)
        throw std::runtime_error("无法注册原生调色窗口");
    if (!onUiThread())
        throw std::runtime_error("调色窗口必须从 OBS 界面线程打开");
    Registry& r = registry();
    // Set before anything is built, so that closePanels and shutdownPanels do their work even if
    // this call fails halfway.
    r.registered = true;
    if (const auto existing = openedPanel(subject.owner.get()); existing && existing->window) {
        existing->window->showNormal();
        existing->window->raise();
        existing->window->activateWindow();
        return true;
    }
    QWidget* anchor = anchorWindow();
    if (r.windows.size() >= std::numeric_limits<std::size_t>::max() / 2)
        throw std::length_error("调色窗口登记容量已满");
    // Makes room before the window exists, counting the other calls in progress, so that
    // registerPanel's push_back need not allocate and cannot fail with a live window left out of
    // the list.
    r.windows.reserve(r.windows.size() + r.pendingWindows + 1);
    ++r.pendingWindows;
    // Lowers the count on every way out, exceptions included; a count left raised would make
    // shutdownOnUi refuse for good.
    struct Pending {
        uint64_t& count;
        ~Pending() { --count; }
    } pending{r.pendingWindows};

    QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const unsigned dpi =
        screen && screen->logicalDotsPerInch() > 0 ? unsigned(std::lround(screen->logicalDotsPerInch())) : 96;
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);

    auto panel = std::make_shared<Panel>(subject);
    panel->self = panel;
    try {
        panel->create(dpi, workArea);
    } catch (const std::exception&) {
        panel->destroyWindow();
        panel->self.reset();
        throw std::runtime_error("无法打开调色窗口");
    }
    registerPanel(panel);
    orvane_window::Corners corners;
    corners.initialize();
    blog(LOG_INFO, "[Norlite window] corners=%s result=%lu", corners.modeName(), corners.result);
    panel->window->show();
    // Connected after show(), because a widget has no window handle until its native window is
    // created. The lambda holds the panel weakly, so the connection does not prolong its life.
    if (QWindow* handle = panel->window->windowHandle())
        QObject::connect(
            handle, &QWindow::screenChanged, panel->window, [weak = std::weak_ptr<Panel>(panel)](QScreen* moved) {
                if (auto open = weak.lock(); open && moved && open->window) {
                    const unsigned next = unsigned(std::lround(moved->logicalDotsPerInch()));
                    const QRect area = moved->availableGeometry();
                    open->changeDpi(next);
                    // The scaled minimum is capped by the new screen's usable area: a scaled
                    // height of 1040 on a screen with 1000 usable becomes 1000, so the window can
                    // still fit.
                    open->window->setMinimumSize(std::max(1, std::min(panelui::scaled(next, 580), area.width())),
                                                 std::max(1, std::min(panelui::scaled(next, 520), area.height())));
                }
            });
    panel->window->raise();
    panel->window->activateWindow();
    return true;
}

} // namespace panelui

void closePanels() noexcept {
    if (!registry().registered)
        return;
    try {
        onUi(closeOnUi);
    } catch (...) {
        blog(LOG_WARNING, "[orvane V4.4 UI] UI-thread window destruction failed; HWND/classes and module reference "
                          "retained. Restart OBS if cleanup cannot be retried.");
    }
}

void shutdownPanels() noexcept {
    if (!registry().registered)
        return;
    try {
        if (!onUi(shutdownOnUi))
            blog(LOG_WARNING,
                 "[orvane V4.4 UI] Shutdown dispatcher unavailable; module reference retained. Restart OBS.");
    } catch (...) {
        blog(LOG_WARNING, "[orvane V4.4 UI] Shutdown dispatcher unavailable; module reference retained. Restart OBS.");
    }
}

} // namespace orvane
