#include "core/ui/dialog.h"

#include "platform/qt_message_box.h"

#include <obs.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace orvane_dialog {
namespace {

struct Pending {
    Box box;
    std::function<void(int)> callback;
};

int qtShow(const Box& box, void* owner) {
    platform_qt::BoxStyle style;
    switch (box.flags & 0xF0u) {
    case kIconError:
        style.icon = platform_qt::BoxIcon::Error;
        break;
    case kIconWarning:
        style.icon = platform_qt::BoxIcon::Warning;
        break;
    case kIconInformation:
        style.icon = platform_qt::BoxIcon::Information;
        break;
    default:
        break;
    }
    style.buttons = (box.flags & 0xFu) == kYesNo ? platform_qt::BoxButtons::YesNo : platform_qt::BoxButtons::Ok;
    style.topmost = (box.flags & kTopmost) != 0;
    switch (platform_qt::showMessageBox(box.text, box.caption, style, owner)) {
    case platform_qt::BoxAnswer::Ok:
        return kIdOk;
    case platform_qt::BoxAnswer::Yes:
        return kIdYes;
    case platform_qt::BoxAnswer::No:
        return kIdNo;
    case platform_qt::BoxAnswer::Cancel:
        return kIdCancel;
    case platform_qt::BoxAnswer::NotShown:
        break;
    }
    return 0;
}

Presenter qtPresenter() { return {qtShow, platform_qt::closeMessageBoxes}; }

struct State {
    std::atomic<void*> owner{nullptr};
    std::atomic<bool> closing{false};
    std::mutex presenterMutex; // guards presenter
    Presenter presenter = qtPresenter();
    std::mutex queueMutex; // guards running, queue, drainQueued
    bool running = false;
    std::deque<Pending> queue;
    bool drainQueued = false; // at most one drain task waits in OBS's UI queue
};

State& state() {
    static State s;
    return s;
}

Presenter currentPresenter() {
    State& s = state();
    std::lock_guard lock(s.presenterMutex);
    return s.presenter;
}

int present(const Box& box) {
    State& s = state();
    if (s.closing.load())
        return 0;
    Presenter presenter = currentPresenter();
    if (!presenter.show)
        return 0;
    void* owner = s.owner.load();
    Box shown = box;
    if (owner)
        shown.flags &= ~(kTopmost | kSystemModal);
    return presenter.show(shown, owner);
}

bool takeNext(Pending& next) {
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    if (!s.running || s.closing.load() || s.queue.empty()) {
        s.drainQueued = false;
        return false;
    }
    next = std::move(s.queue.front());
    s.queue.pop_front();
    return true;
}

// Runs on OBS's UI thread; shows every queued box in order. It carries no argument: the queue
// is the only source of boxes.
void drain(void*) {
    try {
        Pending next;
        while (takeNext(next)) {
            const int result = present(next.box);
            if (result != 0 && next.callback && !state().closing.load())
                next.callback(result);
            next = Pending{};
        }
    } catch (...) {
        blog(LOG_ERROR, "[orvane native] %s failed; no exception crossed OBS ABI", "message box");
    }
}

} // namespace

Presenter setPresenter(Presenter presenter) {
    State& s = state();
    std::lock_guard lock(s.presenterMutex);
    std::swap(s.presenter, presenter);
    return presenter;
}

void setOwnerWindow(void* window) { state().owner.store(window); }
void* ownerWindow() { return state().owner.load(); }

int show(const std::string& text, const std::string& caption, uint32_t flags) {
    if (!obs_in_task_thread(OBS_TASK_UI))
        return 0;
    return present(Box{text, caption, flags});
}

bool post(std::string text, std::string caption, uint32_t flags, std::function<void(int)> callback) {
    State& s = state();
    {
        std::lock_guard lock(s.queueMutex);
        if (!s.running || s.closing.load())
            return false;
        s.queue.push_back(Pending{Box{std::move(text), std::move(caption), flags}, std::move(callback)});
        if (s.drainQueued)
            return true;
        s.drainQueued = true;
    }
    obs_queue_task(OBS_TASK_UI, drain, nullptr, false);
    return true;
}

void start() {
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    s.closing.store(false);
    s.running = true;
    s.drainQueued = false;
}

size_t closeAll() {
    State& s = state();
    s.closing.store(true);
    Presenter presenter = currentPresenter();
    return presenter.closeAll ? presenter.closeAll() : 0;
}

bool stop() {
    closeAll();
    State& s = state();
    std::deque<Pending> dropped;
    bool wasRunning = false;
    {
        std::lock_guard lock(s.queueMutex);
        wasRunning = s.running;
        s.running = false;
        dropped.swap(s.queue);
    }
    return wasRunning; // dropped boxes and their callbacks go away unshown and uncalled
}

size_t queued() {
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    return s.queue.size();
}

} // namespace orvane_dialog
