#pragma once
// Everything the installer's window thread and its one worker share: the flags and counters, the
// progress record and the status text under their own mutexes, the event log, the chosen host
// and the discovery results, and the routines through which every procedure reports stages,
// progress, status and failures. The worker reaches the window only through `WindowLink`.

#include "installer/runtime_provisioning.h"
#include "installer/event_log.h"
#include "installer/host_paths.h"
#include "installer/interrupted_work.h"
#include "shared/legacy/disable_trace.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane_retire {
class TreeLease;
}

namespace orvane_setup {

// Private window messages (the window's own message numbers; posted, never sent).
enum Message : int { stateChanged = 1, statusChanged = 2, runDiscovery = 3, askCloseObs = 5 };

// Control ids the procedures name.
inline constexpr int installButton = 11;
inline constexpr int uninstallButton = 16;

// The window as the procedures see it. `post` may be called from any thread; `confirm` runs a
// modal question on the calling thread and returns true only for an explicit yes.
class WindowLink {
public:
    virtual ~WindowLink() = default;
    virtual void post(Message message) = 0;
    virtual bool confirm(const std::string& question, const std::string& button, int kind) = 0;
};

// Raised when the user stops waiting for OBS to close.
struct CancelledWait : std::exception {
    const char* what() const noexcept override { return "obs_wait_cancelled"; }
};

struct Progress {
    int32_t phase = 0;  // 0 idle, 1..13 (11 finished, 12 failed, 13 cancelled are final)
    uint32_t value = 0; // 0..1000
    uint32_t done = 0, total = 0;
    bool marquee = false;
};

// One discovered OBS host.
struct Candidate {
    std::filesystem::path root;
    std::string version;
    bool admitted = false;
    std::string note;
};

// The bytes of one payload resource by its id.
using ResourceReader = std::function<std::vector<uint8_t>(uint32_t id)>;

// The state of the web-view runtime the panel needs.
using RuntimeProbe = orvane_webview2::RuntimeProbe;

class Setup {
public:
    explicit Setup(Environment environment = {});
    ~Setup();
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    Environment env;
    std::atomic<WindowLink*> window{nullptr};
    ResourceReader resource;                    // the payload; set by the program or a test
    std::function<RuntimeProbe()> probeRuntime; // the panel runtime's state
    std::chrono::milliseconds obsPoll{250}, promptPoll{100};

    installer_diagnostics::Log diagnostic;
    orvane_legacy_flow::Trace legacyTrace;
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();

    // Operation state.
    std::atomic<bool> operationBusy{false}, operationDone{false}, operationRemoving{false};
    std::atomic<int32_t> currentStage{0}, currentOutcome{0}, visualStep{0};
    std::atomic<bool> wantInstall{false}, wantUninstall{false};
    std::atomic<uint32_t> legacyReadyCount{0};
    std::atomic<bool> waitingForObs{false}, cancelWait{false};
    std::atomic<int32_t> obsPrompt{0}; // 0 none, 1 shown, 2 OK, 3 closed without OK
    std::atomic<bool> completionPending{false}, reusedInstallation{false};
    bool installationCompleted = false; // written by the worker before operationDone
    std::atomic<const char*> upgradeDecision{"NOT_REQUIRED"};
    std::string verifiedUpdateManifest;
    std::unique_ptr<orvane_retire::TreeLease> standardRetire;
    std::vector<std::filesystem::path> createdInstallDirs;
    // What this operation's recovery found that an earlier run left unfinished (and rolled back);
    // told at the end of the result with the operation's own outcome (written by the worker).
    InterruptedWork recoveredWork;

    // Host state (window thread; read by the worker while it runs).
    std::filesystem::path selectedExe;
    std::string selectedLabel;
    std::vector<Candidate> candidates;
    std::string installedBefore, hostNoteSummary, archNotes, otherHostNotes;
    bool selectedUntested = false;
    bool discoveryCompleted = false; // the last discovery's process scan completed
    std::atomic<bool> portableShortcutSeen{false}, portableRunningSeen{false};
    // The window's rounded corners: mode and the outcome of the last attempt, for the diagnostics.
    std::atomic<int> cornerMode{0};
    std::atomic<uint32_t> cornerResult{1};
    bool completedView = false;

    // What discovery and the candidate check put into the window's controls.
    std::string targetText = "正在查找 OBS…";
    std::vector<std::string> candidateLabels; // the candidate box; empty: hidden
    int candidateIndex = -1;                  // its selection

    // Logs one event and publishes it; stage 14 settles the final phase of a running operation.
    void event(uint32_t stage, uint32_t outcome, uint32_t code = 0, uint32_t target = 255);
    void setStatus(const std::string& text);
    void appendStatus(const std::string& text);
    std::string statusText() const;
    Progress progress() const;
    // Changes the progress record unless its phase is final (11..13) and posts the change.
    void updateProgress(const std::function<void(Progress&)>& change);
    // Resets the progress record to idle without the final-phase rule.
    void resetProgress(const Progress& fresh = {});
    // Records the wish for the install or uninstall button.
    void setEnabled(int button, bool enabled);
    // The common failure path: the current stage logged as failed, phase 12, the text shown.
    void reportFailure(const std::exception& failure, const std::string& text);
    void post(Message message);
    bool confirm(const std::string& question, const std::string& button, int kind);

    // Fails at once while OBS runs.
    void requireClosed() const;
    bool obsIsRunning() const;
    // Waits on the worker until no OBS runs, asking the user through the window.
    void waitUntilObsClosed();

    // Starts the worker (install, or uninstall when `uninstall`); ignored while busy.
    void startOperation(bool uninstall);
    // Window side of completion: joins a finished worker; true when it did.
    bool finishOperation();
    // Joins a running worker (program exit).
    void join();

    uint64_t elapsedMs() const;

private:
    mutable std::mutex statusMutex_;
    std::string latestStatus_;
    mutable std::mutex progressMutex_;
    Progress progress_;
    std::thread operationThread_;

    void runOperation(bool uninstall);
};

// The procedures, run on the worker.
void runInstall(Setup& setup);
void runUninstall(Setup& setup);

} // namespace orvane_setup
