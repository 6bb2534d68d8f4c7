#include "core/ui/dialog.h"

#include "platform/qt_message_box.h"

#include <obs.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>

namespace orvane_dialog {
namespace {

struct Pending {
    Box box;
    std::function<void(int)> callback;
};

platform_qt::BoxStyle styleOf(const Box& box) {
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
    return style;
}

int idOf(platform_qt::BoxAnswer answer) {
    switch (answer) {
    case platform_qt::BoxAnswer::Ok:
        return kIdOk;
    case platform_qt::BoxAnswer::Yes:
        return kIdYes;
    case platform_qt::BoxAnswer::No:
        return kIdNo;
    case platform_qt::BoxAnswer::Cancel:
    case platform_qt::BoxAnswer::Retry: // the plug-in shows no Retry/Cancel box
        return kIdCancel;
    case platform_qt::BoxAnswer::NotShown:
        break;
    }
    return 0;
}

int qtShow(const Box& box, void* owner) {
    return idOf(platform_qt::showMessageBox(box.text, box.caption, styleOf(box), owner));
}

bool qtOpen(const Box& box, void* owner, std::function<void(int)> answered) {
    return platform_qt::openMessageBox(box.text, box.caption, styleOf(box), owner,
                                       [answered = std::move(answered)](platform_qt::BoxAnswer answer) {
                                           if (answered)
                                               answered(idOf(answer));
                                       });
}

Presenter qtPresenter() {
    return {qtShow, platform_qt::closeMessageBoxes, qtOpen};
}

struct State {
    std::atomic<void*> owner{nullptr};
    std::atomic<bool> closing{false};
    std::mutex presenterMutex; // guards presenter
    Presenter presenter = qtPresenter();
    std::mutex queueMutex; // guards running, queue and the drain fields below
    bool running = false;
    std::deque<Pending> queue;
    // At most one drain task waits in OBS's UI queue, and none while one runs. A task that has
    // waited longer than drainGrace counts as dropped by OBS: the next post queues another (a
    // spare task that finds the queue empty does nothing).
    bool drainQueued = false;
    bool draining = false;
    std::chrono::steady_clock::time_point drainQueuedAt;
    std::chrono::milliseconds drainGrace{2000};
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

// The box as shown over `owner`: an owned box is neither topmost nor modal to the system.
Box ownedBy(const Box& box, const void* owner) {
    Box shown = box;
    if (owner)
        shown.flags &= ~(kTopmost | kSystemModal);
    return shown;
}

int present(const Box& box, void* over) {
    State& s = state();
    if (s.closing.load())
        return 0;
    Presenter presenter = currentPresenter();
    if (!presenter.show)
        return 0;
    void* owner = over ? over : s.owner.load();
    return presenter.show(ownedBy(box, owner), owner);
}

// Under queueMutex: whether boxes wait that no running or recently queued drain task will show;
// when so, marks a new task as queued and the caller queues it (outside the lock).
bool claimDrainTask(State& s) {
    if (!s.running || s.closing.load() || s.queue.empty() || s.draining)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (s.drainQueued && now - s.drainQueuedAt < s.drainGrace)
        return false;
    s.drainQueued = true;
    s.drainQueuedAt = now;
    return true;
}

void drain(void*);

void queueDrainTask() {
    obs_queue_task(OBS_TASK_UI, drain, nullptr, false);
}

// False when another drain is already running further up this thread (a box's own event loop
// ran this task): that one shows the queue.
bool beginDrain() {
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    s.drainQueued = false;
    if (s.draining)
        return false;
    s.draining = true;
    return true;
}

// Every exit of a drain ends here: boxes that arrived after the last one taken, or were left by
// a failure, get a new task.
void endDrain() {
    State& s = state();
    bool requeue = false;
    {
        std::lock_guard lock(s.queueMutex);
        s.draining = false;
        requeue = claimDrainTask(s);
    }
    if (requeue)
        queueDrainTask();
}

bool takeNext(Pending& next) {
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    if (!s.running || s.closing.load() || s.queue.empty())
        return false;
    next = std::move(s.queue.front());
    s.queue.pop_front();
    return true;
}

void logFailure() {
    blog(LOG_ERROR, "[orvane native] %s failed; no exception crossed OBS ABI", "message box");
}

void answer(const std::function<void(int)>& callback, int result) {
    try {
        if (result != 0 && callback && !state().closing.load())
            callback(result);
    } catch (...) {
        logFailure();
    }
}

// A presenter or callback that throws loses its own box only. A presenter that can show a box
// without waiting for it does so: a posted box comes whenever its work is done, maybe while the
// user works in another window, and must not hold OBS's windows until it is found and answered.
void showPending(Pending& pending) {
    try {
        State& s = state();
        if (s.closing.load())
            return;
        Presenter presenter = currentPresenter();
        if (!presenter.open) {
            answer(pending.callback, present(pending.box, nullptr));
            return;
        }
        void* owner = s.owner.load();
        presenter.open(ownedBy(pending.box, owner), owner,
                       [callback = std::move(pending.callback)](int result) { answer(callback, result); });
    } catch (...) {
        logFailure();
    }
}

// Runs on OBS's UI thread; shows every queued box in order. It carries no argument: the queue
// is the only source of boxes.
void drain(void*) {
    bool began = false;
    try {
        began = beginDrain();
        Pending next;
        while (began && takeNext(next)) {
            showPending(next);
            next = Pending{};
        }
    } catch (...) {
        logFailure();
    }
    if (!began)
        return;
    try {
        endDrain();
    } catch (...) {
        logFailure();
    }
}

} // namespace

Presenter setPresenter(Presenter presenter) {
    State& s = state();
    std::lock_guard lock(s.presenterMutex);
    std::swap(s.presenter, presenter);
    return presenter;
}

void setOwnerWindow(void* window) {
    state().owner.store(window);
}
void* ownerWindow() {
    return state().owner.load();
}

int show(const std::string& text, const std::string& caption, uint32_t flags, void* over) {
    if (!obs_in_task_thread(OBS_TASK_UI))
        return 0;
    return present(Box{text, caption, flags}, over);
}

bool post(std::string text, std::string caption, uint32_t flags, std::function<void(int)> callback) {
    State& s = state();
    {
        std::lock_guard lock(s.queueMutex);
        if (!s.running || s.closing.load())
            return false;
        s.queue.push_back(Pending{Box{std::move(text), std::move(caption), flags}, std::move(callback)});
        if (!claimDrainTask(s))
            return true;
    }
    queueDrainTask();
    return true;
}

std::chrono::milliseconds setDrainGrace(std::chrono::milliseconds grace) {
    State& s = state();
    std::lock_guard lock(s.queueMutex);
    std::swap(s.drainGrace, grace);
    return grace;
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
