// Opening the exchange block, its event and the parent process; waiting between requests.

#include "depth/depth_link.h"

#include "depth/exit_codes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gauge {

namespace {

// A request event and the parent's pidfd cannot share one wait, so the wait is cut into slices
// and the parent is looked at between them.
constexpr std::chrono::milliseconds kParentCheckSlice{100};

int openPidfd(long long pid) {
    if (pid <= 0 || pid > INT_MAX) {
        return -1;
    }
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

} // namespace

Link::Link(const std::string& name, long long parent) {
    mapping_ = platform_mapping::NamedMapping::open(name, body_multi::depthproto::kBlockSize);
    if (!mapping_.valid()) {
        throw Fail{kExitBadBlock};
    }
    event_ = platform_event::NamedEvent::open(name + body_multi::depthproto::kEventSuffix);
    if (!event_.valid()) {
        throw Fail{kExitBadBlock};
    }
    parentFd_ = openPidfd(parent);
    if (parentFd_ < 0) {
        throw Fail{kExitStopped};
    }
}

Link::~Link() {
    if (parentFd_ >= 0) {
        ::close(parentFd_);
    }
}

bool Link::parentAlive() const noexcept {
    pollfd fd{parentFd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 0);
    return ready == 0 || (ready < 0 && errno == EINTR);
}

bool Link::waitForWork(std::chrono::milliseconds timeout) {
    auto left = timeout;
    while (left.count() > 0) {
        if (!parentAlive()) {
            return false;
        }
        const auto slice = std::min(left, kParentCheckSlice);
        switch (event_.wait(slice)) {
        case platform_event::WaitResult::Signalled:
            return parentAlive();
        case platform_event::WaitResult::Failed:
            return false;
        case platform_event::WaitResult::TimedOut:
            break;
        }
        left -= slice;
    }
    return parentAlive();
}

} // namespace gauge
