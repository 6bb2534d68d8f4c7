// A native panel's life: building the window and its content, the poll of the filter, closing
// while A is shown, DPI changes and the timing summary written when the panel goes.
#include "native_panel/panel.h"
#include "native_panel/panel_registry.h"
#include "native_panel/panel_texts.h"
#include "native_panel/panel_widgets.h"

#include <obs-module.h>

#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace orvane::panelui {

namespace {

// Runs a panel from its first snapshot of the filter to its last log line. create loads the model,
// history and comparison from one state, builds the widgets and starts a timer whose poll takes in
// outside changes and still frames. The widgets take weak references from self, so self must be
// set before create; that same reference keeps the panel alive until destroyWindow drops it. A
// user's close goes through onClose, which can refuse while B is not restored, whereas
// destroyWindow finishes regardless.
constexpr const char* kRingNames[] = {"input", "local-refresh", "layout", "paint", "apply"};

// Marks a white style as set up when the filter already uses it.
void seedStyleFlags(Panel& panel) {
    // The order follows look_mode: warm is 1, cool 2, pink 3. With look_mode 2, cool is marked
    // even at strength 0; a flag already set stays set.
    static const char* const styles[] = {"warm", "cool", "pink"};
    for (int i = 0; i < 3; ++i)
        if (!(*panel.styleSeen)[std::size_t(i)])
            (*panel.styleSeen)[std::size_t(i)] = panel.model.values.at(std::string(styles[i]) + "_strength") != 0 ||
                                                 panel.model.values.at("look_mode") == double(i + 1);
}

} // namespace

Panel::Panel(PanelSubject filter) : subject(std::move(filter)), store{customerDirectory()} {
    styleSeen = &styleFlags(subject.owner);
}

Panel::~Panel() {
    logSummary();
    try {
        // Subject operations may throw, and an exception leaving a destructor would end the
        // program.
        subject.cancelFrame();
    } catch (...) {
    }
    if (window)
        window->deleteLater();
}

void Panel::logSummary() const {
    // The order must match kRingNames, as both are read with the same index.
    const TimingRing* rings[] = {&inputTimes, &refreshTimes, &layoutTimes, &paintTimes, &applyTimes};
    for (std::size_t i = 0; i < 5; ++i)
        if (const auto line = ringSummary(kRingNames[i], *rings[i]))
            blog(LOG_INFO, "[orvane V4.2 UI] %s", line->c_str());
    try {
        for (const std::string& line : subject.timingLines())
            blog(LOG_INFO, "[orvane V4.2 UI] %s", line.c_str());
    } catch (...) {
    }
}

void Panel::create(unsigned windowDpi, const QRect& workArea) {
    uint64_t current = 0;
    // snapshot fills in the revision that belongs to this state; later writes are checked against
    // it.
    const Scheme scheme = subject.snapshot(current);
    model.restore(scheme);
    revision = current;
    committed = EditSnapshot::from(model);
    history.reset(model);
    comparison.reset(model);
    seedStyleFlags(*this);

    dpi = windowDpi == 0 ? 96 : windowDpi;
    makeFonts();
    auto* top = new PanelWindow(self);
    window = top;
    top->setWindowTitle(QStringLiteral("Norlite Orvane｜Merrow调试 · V4.3.1"));
    top->setMinimumSize(std::max(1, std::min(scaled(dpi, 580), workArea.width())),
                        std::max(1, std::min(scaled(dpi, 520), workArea.height())));
    // The size is capped by the work area and kept at 1 or more. If scaling asks for 2240 on a
    // work area 1920 wide, the width is 1920 and the centring offset 0.
    const int width = std::max(1, std::min(scaled(dpi, 1120), workArea.width()));
    const int height = std::max(1, std::min(scaled(dpi, 920), workArea.height()));
    top->setGeometry(workArea.left() + (workArea.width() - width) / 2,
                     workArea.top() + (workArea.height() - height) / 2, width, height);
    body = new PaneWidget(self, 0, top);
    for (int k = 0; k < 3; ++k) {
        // Panes are stored from index 0 but numbered from 1, because number 0 is the body.
        panes[std::size_t(k)] = new PaneWidget(self, k + 1, body);
        panes[std::size_t(k)]->hide();
    }
    for (Pane pane = 0; pane <= 3; ++pane) {
        auto* bar = new QScrollBar(Qt::Vertical, paneWindow(pane));
        QPalette colours = bar->palette();
        colours.setColor(QPalette::Window, QColor(0x25, 0x25, 0x27));
        colours.setColor(QPalette::Button, QColor(0x30, 0x30, 0x34));
        colours.setColor(QPalette::Dark, QColor(0x1C, 0x1C, 0x1E));
        bar->setPalette(colours);
        bar->hide();
        // The weak reference keeps the connection from holding the panel alive.
        QObject::connect(bar, &QScrollBar::valueChanged, bar, [weak = std::weak_ptr<Panel>(self), pane](int value) {
            if (auto panel = weak.lock())
                panel->scrollTo(value, pane);
        });
        scrollBars[std::size_t(pane)] = bar;
    }
    for (const ControlEntry& entry : controlTable())
        add(entry);
    // reload fills the list box and label, so the controls have to exist by now.
    reload();
    refresh(true);
    timer = new QTimer(top);
    QObject::connect(timer, &QTimer::timeout, top, [weak = std::weak_ptr<Panel>(self)] {
        // The lock keeps the panel alive through the callback even if poll destroys the window,
        // which is why the handler tests window before showing an error.
        if (auto panel = weak.lock())
            try {
                panel->poll();
            } catch (const std::exception& e) {
                if (panel->window)
                    panel->error(e);
            }
    });
    timer->start(150);
}

void Panel::onClose() {
    // Taking the focus away from an edit box makes its focusLost run before the close goes on.
    if (window)
        window->setFocus(Qt::OtherFocusReason);
    if (history.pending()) {
        history.finish(model);
        refreshWorkflow();
    }
    if (subject.alive() && comparison.active) {
        bool restored = true;
        // While A is shown the filter holds A's values and model holds B. If the filter's state
        // could not be taken in, B cannot be written back yet.
        if (!adoptExternal() && comparison.active)
            restored = false;
        else if (comparison.active && revision != comparison.revision)
            comparison.active = false;
        else if (comparison.active) {
            bool written = false;
            {
                Timed timed(applyTimes);
                written = subject.apply(model, revision);
            }
            if (written)
                comparison.active = false;
            else {
                // The write was refused because the revision moved in between. Closing may still
                // go on if taking in the new state ended the comparison.
                adoptExternal();
                restored = !comparison.active;
            }
        }
        if (!restored) {
            label(37, "返回 B 未成功 · 请重试对比按钮");
            // The window stays open so that B is not lost and the user can try again.
            return;
        }
    }
    destroyWindow();
}

void Panel::destroyWindow() {
    // self may be the last reference; this copy keeps the object valid until the function returns.
    const std::shared_ptr<Panel> keep = self;
    if (window) {
        try {
            // This path cannot refuse to close, so a failed return to B is logged and the cleanup
            // continues.
            if (comparison.active && subject.alive() && !endComparison(false))
                blog(LOG_WARNING, "[orvane V4.3.2 UI] Forced close could not restore working B; recover from a saved "
                                  "customer scheme.");
        } catch (...) {
            blog(LOG_WARNING, "[orvane V4.3.2 UI] Forced close restoration failed; window cleanup continues.");
        }
        if (timer)
            timer->stop();
        try {
            subject.cancelFrame();
        } catch (...) {
        }
        QWidget* top = window;
        // The pointers are cleared before the window is hidden, so code reached from here on, or
        // resumed after a dialog, finds no window and stops.
        window = nullptr;
        body = nullptr;
        panes = {};
        scrollBars = {};
        timer = nullptr;
        for (const auto& control : controls)
            control->widget = nullptr; // children of the window, which goes with the next event loop turn
        top->hide();
        top->deleteLater();
    }
    forgetPanel(this);
    self.reset();
}

void Panel::poll() {
    // An event loop nested inside poll can fire the timer again; the flag turns that second call
    // away.
    if (!window || polling)
        return;
    const RaisedFlag inPoll(polling);
    if (!subject.alive()) {
        destroyWindow();
        return;
    }
    adoptExternal();
    refreshIdentity();
    const SubjectRenderStatus now = subject.renderStatus();
    // renderStatus is empty at first, so the first poll refreshes the status whatever the filter
    // reports.
    if (!renderStatus || renderStatus->publication != now.publication || renderStatus->outcome != now.outcome)
        refreshStatus();
    const std::shared_ptr<const Frame> slot = subject.stillFrame();
    // A frame is taken once, and only if it answers the current request; an id of 0 means none is
    // awaited.
    if (slot && slot->requestId == frameRequest && frameRequest != 0 &&
        (!frame || frame->requestId != slot->requestId)) {
        frame = slot;
        // A direction chosen by hand survives a new frame; a negative rotation from the frame
        // counts as 0.
        if (!rotationSet)
            rotation = std::max(0, int(slot->rotation));
        rebuildPreview();
    } else if (frameRequest != 0 && !frame && steadyMs() - frameHintAt > 5000) {
        label(23, "取色画面未获取，请刷新。请确保当前来源正在 OBS 中渲染。");
        // Restarting the clock repeats the hint at most about every five seconds while no picture
        // arrives.
        frameHintAt = steadyMs();
    }
}

void Panel::changeDpi(unsigned newDpi) {
    dpi = newDpi == 0 ? 96 : newDpi;
    // The fonts depend on dpi and are rebuilt before the controls are laid out with them.
    makeFonts();
    layout();
}

} // namespace orvane::panelui
