// The shared state's routines: events, progress, status, failures, the wait for OBS and the
// worker's life from start to join.
#include "installer/setup_state.h"

#include "installer/installer_notes.h"
#include "maintenance/care/maintenance_platform.h"
#include "shared/legacy/retirement_lease.h"

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace installer_diagnostics;

namespace {

bool finalPhase(int32_t phase) {
    return phase >= 11 && phase <= 13;
}

} // namespace

Setup::Setup(Environment environment) : env(std::move(environment)) {}

// The worker uses this object, and destroying a std::thread that is still joinable terminates the
// program.
Setup::~Setup() {
    join();
}

uint64_t Setup::elapsedMs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt).count());
}

void Setup::post(Message message) {
    // The pointer is loaded once so that the test and the call use the same value; without a
    // window the message is dropped.
    if (WindowLink* link = window.load())
        link->post(message);
}

bool Setup::confirm(const std::string& question, const std::string& button, int kind) {
    WindowLink* link = window.load();
    return link && link->confirm(question, button, kind);
}

void Setup::event(uint32_t stage, uint32_t outcome, uint32_t code, uint32_t target) {
    // Settles the progress before the event is logged. A final phase stays, except that a failure
    // may still overturn a success: phase 11 at 1000 becomes phase 12 at 999, because 1000 is kept
    // for success. A cancellation arriving after phase 11 changes nothing here.
    if (stage == result && operationBusy.load()) {
        {
            std::lock_guard lock(progressMutex_);
            if (!finalPhase(progress_.phase) || (progress_.phase == 11 && outcome != passed && outcome != cancelled)) {
                progress_.phase = outcome == passed ? 11 : outcome == cancelled ? 13 : 12;
                progress_.value = outcome == passed ? 1000 : std::min<uint32_t>(progress_.value, 999);
                progress_.done = progress_.total = 0;
                progress_.marquee = false;
            }
        }
        post(stateChanged);
    }
    currentStage = static_cast<int32_t>(stage);
    currentOutcome = static_cast<int32_t>(outcome);
    diagnostic.add(stage, outcome, code, target, elapsedMs());
    if (stage >= 7 && stage <= 13)
        visualStep = 2;
    post(stateChanged);
}

void Setup::setStatus(const std::string& text) {
    {
        // The lock ends before post(), so a window link that calls statusText() while handling the
        // post does not block on this mutex.
        std::lock_guard lock(statusMutex_);
        latestStatus_ = text;
    }
    post(statusChanged);
}

void Setup::appendStatus(const std::string& text) {
    {
        std::lock_guard lock(statusMutex_);
        latestStatus_ += text;
    }
    post(statusChanged);
}

std::string Setup::statusText() const {
    std::lock_guard lock(statusMutex_);
    return latestStatus_;
}

Progress Setup::progress() const {
    std::lock_guard lock(progressMutex_);
    return progress_;
}

void Setup::updateProgress(const std::function<void(Progress&)>& change) {
    {
        std::lock_guard lock(progressMutex_);
        if (finalPhase(progress_.phase))
            return;
        // The callback runs with progressMutex_ held, so it must edit only the record it is given;
        // calling progress() or updateProgress() from it would lock the same mutex twice.
        change(progress_);
    }
    post(stateChanged);
}

void Setup::resetProgress(const Progress& fresh) {
    {
        std::lock_guard lock(progressMutex_);
        // Bypasses the final-phase rule, which is how a new operation leaves the 11, 12 or 13 of
        // the previous one.
        progress_ = fresh;
    }
    post(stateChanged);
}

void Setup::setEnabled(int button, bool enabled) {
    (button == installButton ? wantInstall : wantUninstall) = enabled;
    post(stateChanged);
}

void Setup::reportFailure(const std::exception& failure, const std::string& text) {
    // Both are read before the consent entry below, because event() overwrites them and the stage
    // that really failed would be lost.
    const int32_t stage = currentStage.load();
    const int32_t outcome = currentOutcome.load();
    if (stage == checkFolder || stage == checkLegacy) {
        upgradeDecision = "BLOCKED";
        event(upgradeConsent, failed);
    }
    // The failed stage itself is logged even after the consent entry above.
    if (outcome != failed) {
        event(static_cast<uint32_t>(stage), failed, errorCode(failure.what()));
        currentOutcome = failed;
    }
    if (operationBusy.load()) {
        {
            std::lock_guard lock(progressMutex_);
            // Edits the record directly because updateProgress() refuses a final phase, and a
            // failure after phase 11 must still turn it into 12.
            if (progress_.phase != 12 && progress_.phase != 13) {
                progress_.phase = 12;
                progress_.value = std::min<uint32_t>(progress_.value, 999);
                progress_.done = progress_.total = 0;
                progress_.marquee = false;
            }
        }
        post(stateChanged);
    }
    std::string message = text;
    if (message.find("导出诊断") == std::string::npos)
        message += "\r\n\r\n请点击“导出诊断”，将诊断文件发给开发者。";
    setStatus(message);
}

bool Setup::obsIsRunning() const {
    try {
        orvane_maintenance_platform::requireClosed(env.procRoot);
        return false;
    } catch (const std::exception& failure) {
        // Only this exact text means that OBS is running. Any other failure is passed on as
        // WinError, so a scan that could not be done is not mistaken for OBS being closed.
        if (std::string(failure.what()) == orvane_maintenance_platform::kObsRunningText)
            return true;
        throw WinError(failure.what());
    }
}

void Setup::requireClosed() const {
    if (obsIsRunning())
        throw WinError("OBS 又在运行，请正常退出全部 OBS 后重试。安装器不会结束任何进程。");
}

void Setup::waitUntilObsClosed() {
    // With no window there is nobody to ask, so a running OBS fails the operation at once.
    if (!window.load()) {
        requireClosed();
        return;
    }
    obsPrompt = 0;
    // Resets the waiting flag on every way out, including the CancelledWait and WinError
    // exceptions thrown from the loop.
    struct Clear {
        Setup& setup;
        ~Clear() {
            setup.waitingForObs = false;
            setup.post(stateChanged);
        }
    } clear{*this};
    bool first = true;
    while (true) {
        if (!obsIsRunning()) {
            // OBS has closed but the question is still on screen. The worker holds until it is
            // answered, since closing it without OK (3) still cancels the operation.
            while (obsPrompt.load() == 1 && !cancelWait.load())
                std::this_thread::sleep_for(promptPoll);
            if (obsPrompt.load() == 3)
                cancelWait = true;
            break;
        }
        if (cancelWait.load())
            throw CancelledWait();
        waitingForObs = true;
        // The prompt, status and event are issued once; later rounds only poll OBS and the answer.
        if (first) {
            first = false;
            updateProgress([](Progress& p) {
                p.phase = 2;
                p.done = p.total = 0;
                p.marquee = true;
            });
            event(waitObs, waiting_for_selection);
            setStatus("OBS 正在运行。请保存工作并正常退出全部 OBS 窗口，安装将自动继续。\r\n等待期间未修改插件，"
                      "可点击“取消等待”。");
            obsPrompt = 1;
            post(askCloseObs);
        }
        // The cancellation takes effect after the sleep: the next round throws if OBS still runs,
        // and the check after the loop throws if it has closed.
        if (obsPrompt.load() == 3)
            cancelWait = true;
        std::this_thread::sleep_for(obsPoll);
    }
    if (cancelWait.load())
        throw CancelledWait();
    waitingForObs = false;
    updateProgress([](Progress& p) {
        p.phase = 1;
        p.done = p.total = 0;
        p.marquee = true;
    });
}

void Setup::startOperation(bool uninstall) {
    // Busy lasts until finishOperation() has joined the worker, not just until the worker is done,
    // so a start in between is ignored.
    if (operationBusy.load())
        return;
    if (uninstall)
        completedView = false;
    operationBusy = true;
    operationDone = false;
    cancelWait = false;
    waitingForObs = false;
    completionPending = false;
    operationRemoving = uninstall;
    installationCompleted = false;
    resetProgress({1, 0, 0, 0, true});
    // Assigning over a joinable std::thread would terminate as well. finishOperation() joins
    // before it clears operationBusy, which keeps this from being reached in the normal cycle.
    if (operationThread_.joinable())
        std::terminate();
    try {
        operationThread_ = std::thread([this, uninstall] { runOperation(uninstall); });
    } catch (const std::exception& failure) {
        operationBusy = false;
        reportFailure(failure, std::string("检查或文件操作失败。\r\n") + failure.what());
        post(stateChanged);
    }
}

void Setup::runOperation(bool uninstall) {
    recoveredWork = {};
    // The handlers go from specific to general: a cancelled wait is no failure, and a WinError
    // carries text fit to show as it is, while other exceptions get a general first line.
    try {
        if (uninstall)
            runUninstall(*this);
        else
            runInstall(*this);
    } catch (const CancelledWait&) {
        setStatus("已取消等待，未修改插件。需要时可再次点击安装。");
        event(result, cancelled);
    } catch (const WinError& failure) {
        reportFailure(failure, failure.what());
    } catch (const std::exception& failure) {
        reportFailure(failure, std::string("检查或文件操作失败。\r\n") + failure.what());
    }
    if (!uninstall) {
        // Deepest first, so a chain of folders this run made and left empty goes as a whole.
        for (auto folder = createdInstallDirs.rbegin(); folder != createdInstallDirs.rend(); ++folder) {
            std::error_code error;
            // symlink_status does not follow links, so a link now standing at a recorded path is
            // left alone. After a successful install the folders hold files, and their removal
            // fails harmlessly into error.
            if (fs::is_directory(fs::symlink_status(*folder, error)))
                fs::remove(*folder, error); // only an empty folder goes
        }
        createdInstallDirs.clear();
        // Moved into a local so that the lease ends with this block and the next operation does
        // not inherit it.
        std::unique_ptr<orvane_retire::TreeLease> lease = std::move(standardRetire);
        // The earlier plug-in is put back only if its folder was really set aside and the install
        // did not complete; after a completed install it stays retired.
        if (lease && lease->retired() && !installationCompleted) {
            const std::string label = installer_notes::earlierInstallName(lease->verdict().version, "4.9.10") + " 插件";
            // A recognised release is logged as 200 plus its index, so index 3 gives 203; other
            // kinds share 199.
            const uint32_t target =
                lease->verdict().kind == 1 ? 200 + static_cast<uint32_t>(lease->verdict().releaseIndex) : 199;
            event(restoreLegacy, started, 0, target);
            bool restored = false;
            try {
                // The callback throws while OBS runs. An exception leaving restore() counts as not
                // restored, and the user is then told the folder's present path.
                restored = lease->restore([this] { requireClosed(); });
            } catch (const std::exception&) {
                restored = false;
            }
            event(restoreLegacy, restored ? passed : failed, 0, target);
            if (restored)
                appendStatus("\r\n\r\n" + label + " 已恢复原样（文件夹改回原名），OBS 照常使用原来的。");
            else
                appendStatus("\r\n\r\n" + label + " 整个文件夹改名后保留在：\r\n" +
                             (fs::path(lease->parentPath()) / lease->currentName()).string() +
                             "\r\n没有删除任何文件。重新打开本安装器再点安装即可继续。");
        }
    }
    // Appended last because the handlers above replace the whole status text through setStatus(),
    // which would erase it.
    if (recoveredWork.any())
        appendStatus("\r\n\r\n" + recoveredNotice(recoveredWork, uninstall, progress().phase == 11));
    // Pairs with the acquire load in finishOperation(): plain fields written by the worker, such
    // as installationCompleted, are visible to the window thread once it sees true. It precedes
    // the post so that the handler finds the flag set.
    operationDone.store(true, std::memory_order_release);
    post(stateChanged);
}

bool Setup::finishOperation() {
    if (!operationBusy.load() || !operationDone.load(std::memory_order_acquire))
        return false;
    if (operationThread_.joinable())
        operationThread_.join();
    operationBusy = false;
    // exchange() consumes the flag, so one completion switches the view once.
    if (completionPending.exchange(false))
        completedView = true;
    // Once the plug-in is uninstalled (or an old release set aside) nothing is installed any more:
    // the window offers an install, not a reinstall.
    if (operationRemoving.load() && progress().phase == 11)
        installedBefore.clear();
    post(stateChanged);
    return true;
}

// Blocks until runOperation() returns. It does not ask the worker to stop; a wait for OBS ends
// early only through cancelWait or the user's answer.
void Setup::join() {
    if (operationThread_.joinable())
        operationThread_.join();
}

} // namespace orvane_setup
