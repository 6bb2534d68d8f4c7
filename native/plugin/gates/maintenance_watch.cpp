// The maintenance watch's poll table over a pidfd and the ready flag.
#include "gates/maintenance_watch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace orvane_maintenance {
namespace {

// The ended process's exit code (a signal death counts as -1), nullopt while it runs; false when
// waiting fails.
bool reapIfEnded(int process, std::optional<int>& exitCode) {
    siginfo_t info{};
    if (::waitid(P_PIDFD, static_cast<id_t>(process), &info, WEXITED | WNOHANG) != 0)
        return false;
    if (info.si_pid == 0)
        exitCode.reset();
    else
        exitCode = info.si_code == CLD_EXITED ? info.si_status : -1;
    return true;
}

} // namespace

Watch::Watch(int processFd, std::unique_ptr<ReadyEvent> event)
    : process_(processFd), event_(std::move(event)), awaiting_(true) {}

Watch::~Watch() {
    detach();
}

void Watch::detach() {
    release();
    awaiting_ = confirmed_ = handedOver_ = false;
}

void Watch::release() {
    if (process_ >= 0)
        ::close(process_);
    process_ = -1;
    event_.reset();
}

int Watch::poll() {
    if (process_ < 0)
        return kNothingNew;
    std::optional<int> exitCode;
    if (!reapIfEnded(process_, exitCode)) {
        detach();
        return kFailed;
    }
    const bool signalled = event_ && event_->signalled();
    // A program that exits right after signalling is seen as ended.
    if (signalled && !exitCode && !reapIfEnded(process_, exitCode)) {
        detach();
        return kFailed;
    }
    if (!awaiting_ || handedOver_) {
        if (exitCode)
            detach();
        return kNothingNew;
    }
    if (!exitCode) {
        if (signalled && !confirmed_) {
            confirmed_ = true;
            return kConfirmed;
        }
        return kNothingNew;
    }
    // Handed over: the second stage still works on the installation and waits for OBS to exit, so
    // the watch stays awaiting (no second launch in this process) with its handles closed.
    if (*exitCode == kExitHandedOver && confirmed_) {
        handedOver_ = true;
        release();
        return kHandedOver;
    }
    int result = kFailed;
    if (*exitCode == kExitCancelled)
        result = kCancelled;
    else if (*exitCode == kExitFinished && confirmed_)
        result = kFinished;
    detach();
    return result;
}

} // namespace orvane_maintenance
