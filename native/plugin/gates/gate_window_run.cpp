/*
 * Takes an enforced update from the question to its result on the worker thread. runWindow creates
 * the window, sets the block and then runs askStreamer, update and showResult in turn, each
 * entered only if the one before returned true. Every stage pumps the window's messages itself and
 * reads clicks from the shared state. All outside effects go through the hooks, and leaving
 * runWindow destroys the window.
 */
#include "gates/gate_window_run.h"

#include "gates/gate_runtime.h"
#include "gates/gate_window.h"
#include "gates/output_mask.h"
#include "gates/process_scan.h"
#include "gates/update_gate.h"

#include <stdexcept>

namespace ov::gate {
namespace {

using ui::State;
using ui::Window;
using Clock = WindowHooks::Clock;

constexpr auto kPollStep = std::chrono::milliseconds(30);
// Less frequent than the message polling because the check can walk the whole process table.
constexpr auto kLiveCheckEvery = std::chrono::seconds(2);
constexpr auto kRepaintEvery = std::chrono::milliseconds(100);

// Reads and clears in one step so that a click acts once. If it stayed, the click that opens the
// confirm screen would count there as "back" on the next pass.
int32_t takeClick(State& state) {
    const int32_t clicked = state.clicked;
    state.clicked = ui::kClickedNothing;
    return clicked;
}

void showScreen(Window& window, uint32_t screen) {
    window.state().screen = screen;
    window.repaint();
}

// Screens 0 and 1 until the streamer decides or the block ends elsewhere; true to start the update.
bool askStreamer(Window& window, const WindowHooks& hooks) {
    Clock::time_point lastCheck = hooks.now();
    for (;;) {
        window.dispatchPending();
        if (hooks.stopping() || hooks.releasedForSession())
            return false;
        if (hooks.now() - lastCheck > kLiveCheckEvery) {
            lastCheck = hooks.now();
            // The output check comes first, so the process scan runs only when no output is
            // active.
            if (hooks.outputs() != 0 || hooks.liveToolRunning()) {
                hooks.release("live_detected");
                return false;
            }
        }
        State& state = window.state();
        const int32_t clicked = takeClick(state);
        if (state.screen == ui::kScreenRequired) {
            if (clicked == ui::kClickedSecondary)
                showScreen(window, ui::kScreenConfirmLive);
            else if (clicked == ui::kClickedPrimary)
                return true;
        } else if (clicked == ui::kClickedSecondary) {
            // A close request counts as the secondary button, so closing on the confirm screen
            // also leads back to the first one.
            showScreen(window, ui::kScreenRequired);
        } else if (clicked == ui::kClickedPrimary) {
            hooks.release("user_says_live");
            return false;
        }
        if (!hooks.pause(kPollStep))
            return false;
    }
}

// The download, the check and the installer start; false when the window closes without a
// result screen.
bool update(Window& window, const Manifest& manifest, const WindowHooks& hooks) {
    State& state = window.state();
    state.message = QStringLiteral("下载完成后会打开安装器。下载时请不要关闭 OBS。");
    // Drops any leftover click, which the progress callback could otherwise take for a cancel.
    state.clicked = ui::kClickedNothing;
    showScreen(window, ui::kScreenDownloading);
    bool cancelled = false;
    Clock::time_point lastRepaint = hooks.now();
    // Keeps the window responsive while the download occupies the worker thread: messages,
    // repaints and cancelling all depend on these calls. Returning false asks the download to
    // stop.
    const auto progress = [&](int64_t bytes) {
        window.dispatchPending();
        if (takeClick(state) == ui::kClickedSecondary)
            cancelled = true;
        // Releases at once instead of waiting for the download to unwind, so an output that has
        // just started gets the effect back.
        if (hooks.outputs() != 0) {
            cancelled = true;
            hooks.release("output_started");
        }
        // A quarter of the announced size gives 0.25. A negative count or a zero size leaves the
        // last value in place.
        if (bytes >= 0 && manifest.size > 0)
            state.progress = static_cast<double>(bytes) / static_cast<double>(manifest.size);
        if (hooks.now() - lastRepaint > kRepaintEvery) {
            window.repaint();
            lastRepaint = hooks.now();
        }
        return !cancelled && !hooks.stopping();
    };
    try {
        hooks.download(manifest, progress);
        const LaunchOutcome outcome = hooks.verifyAndLaunch(manifest);
        // Both outcomes release the block before their screen appears, so the effect is back while
        // the streamer reads. Only the screen number is set here; showResult does the painting.
        if (outcome.opened) {
            hooks.release("installer_opened");
            state.screen = ui::kScreenInstallerOpened;
        } else {
            hooks.release("update_failed");
            state.message = QString::fromStdString(outcome.failureText);
            state.screen = ui::kScreenFailed;
        }
        return true;
    } catch (const std::exception& error) {
        // A stopped download arrives here as an exception too. It is told apart by the flags, not
        // by the error, and gets no failure screen.
        if (cancelled || hooks.stopping()) {
            hooks.release("cancelled");
            return false;
        }
        hooks.note(std::string("update failed: ") + error.what());
        state.message = QString::fromStdString(error.what());
        hooks.release("update_failed");
        state.screen = ui::kScreenFailed;
        return true;
    }
}

// Screens 3 and 4 until dismissed, an output starts or the gate stops.
void showResult(Window& window, const WindowHooks& hooks) {
    // A click left over from the download would dismiss the result before it could be read.
    window.state().clicked = ui::kClickedNothing;
    window.repaint();
    while (!hooks.stopping()) {
        window.dispatchPending();
        if (takeClick(window.state()) != ui::kClickedNothing || hooks.outputs() != 0)
            return;
        if (!hooks.pause(kPollStep))
            return;
    }
}

} // namespace

WindowHooks gateWindowHooks() {
    WindowHooks hooks;
    hooks.now = [] { return Clock::now(); };
    hooks.pause = pause;
    hooks.stopping = stopping;
    hooks.releasedForSession = releasedForSession;
    hooks.release = release;
    hooks.setBlocked = setBlocked;
    hooks.note = note;
    hooks.outputs = outputMask;
    hooks.liveToolRunning = [] {
        // Fresh facts for every call, so a live tool that has since closed does not linger in the
        // answer.
        Facts facts;
        scanProcesses(facts, ::getpid(), environment().processFolder);
        return facts.liveSoftware;
    };
    hooks.download = [](const Manifest& manifest, const std::function<bool(int64_t)>& progress) {
        const GateEnvironment& env = environment();
        DownloadSettings settings;
        settings.folder = env.stateFolder();
        settings.transport.caFile = env.caFile;
        settings.transport.port = env.port;
        settings.pause = pause;
        download(manifest, settings, progress);
    };
    hooks.verifyAndLaunch = [](const Manifest& manifest) {
        return verifyAndLaunch(manifest, environment().stateFolder(), descriptorLauncher());
    };
    return hooks;
}

void runWindow(const Manifest& manifest, const WindowHooks& hooks) {
    Window window;
    window.state().versionText = QString::fromStdString(manifest.version);
    window.state().notesText = QString::fromStdString(manifest.notes);
    // The block is not set yet at this point, so failing to show a window holds nothing back.
    if (!window.create(hooks.stopping)) {
        hooks.note("window unavailable, not enforcing");
        return;
    }
    hooks.setBlocked(true);
    // Asked after the block is set, which also catches an output that started while the window was
    // being created.
    if (hooks.outputs() != 0)
        hooks.release("output_started");
    // The release may have come before setBlocked(true), which would then have set the block
    // again, so it is lifted here explicitly.
    if (hooks.releasedForSession()) {
        hooks.setBlocked(false);
        return;
    }
    hooks.note("enforcing " + manifest.version);
    if (askStreamer(window, hooks) && update(window, manifest, hooks))
        showResult(window, hooks);
}

} // namespace ov::gate
