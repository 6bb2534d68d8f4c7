// POSIX named semaphores in place of named auto-reset events.

#include "platform/named_event.h"

#include "platform/named_file_mapping.h"

#include <cerrno>
#include <fcntl.h>
#include <time.h>
#include <utility>

namespace platform_event {

namespace {

void report(int* err, int value) {
    if (err != nullptr) {
        *err = value;
    }
}

} // namespace

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : sem_(std::exchange(other.sem_, SEM_FAILED)), unlinkName_(std::move(other.unlinkName_)) {
    // A moved-from string has unspecified content; clearing it keeps the source's destructor from
    // unlinking a name it no longer owns.
    other.unlinkName_.clear();
}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        release();
        sem_ = std::exchange(other.sem_, SEM_FAILED);
        unlinkName_ = std::move(other.unlinkName_);
        other.unlinkName_.clear();
    }
    return *this;
}

NamedEvent::~NamedEvent() {
    release();
}

// Can be called repeatedly, since each part is reset once released. Unlinking removes just the
// name: a process that already has the semaphore open can go on using it.
void NamedEvent::release() noexcept {
    if (sem_ != SEM_FAILED) {
        ::sem_close(sem_);
        sem_ = SEM_FAILED;
    }
    if (!unlinkName_.empty()) {
        ::sem_unlink(unlinkName_.c_str());
        unlinkName_.clear();
    }
}

NamedEvent NamedEvent::create(const std::string& name, int* err) {
    NamedEvent event;
    const std::string posixName = platform_mapping::posixObjectName(name);
    if (posixName.empty()) {
        report(err, EINVAL);
        return event;
    }
    // O_EXCL makes an existing name fail with EEXIST instead of joining it. The starting value 0
    // means not signalled.
    event.sem_ = ::sem_open(posixName.c_str(), O_CREAT | O_EXCL, 0600, 0u);
    if (event.sem_ == SEM_FAILED) {
        report(err, errno);
        return event;
    }
    // Set only after sem_open succeeded, so a failed create never unlinks an event that belongs to
    // someone else.
    event.unlinkName_ = posixName;
    return event;
}

NamedEvent NamedEvent::open(const std::string& name, int* err) {
    NamedEvent event;
    const std::string posixName = platform_mapping::posixObjectName(name);
    if (posixName.empty()) {
        report(err, EINVAL);
        return event;
    }
    // unlinkName_ stays empty on this side, so releasing an opened event leaves the name in place
    // for its creator.
    event.sem_ = ::sem_open(posixName.c_str(), 0);
    if (event.sem_ == SEM_FAILED) {
        report(err, errno);
    }
    return event;
}

bool NamedEvent::signal() noexcept {
    if (sem_ == SEM_FAILED) {
        return false;
    }
    // An event holds at most one signal. The check and the post race only with another
    // signaller, which at worst leaves one extra wake-up.
    int value = 0;
    if (::sem_getvalue(sem_, &value) == 0 && value > 0) {
        return true;
    }
    return ::sem_post(sem_) == 0;
}

WaitResult NamedEvent::wait(std::chrono::milliseconds timeout) noexcept {
    if (sem_ == SEM_FAILED) {
        return WaitResult::Failed;
    }
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // A negative timeout becomes 0, which makes the call a poll: a pending signal is still
    // consumed, otherwise it times out at once.
    const auto ms = timeout.count() < 0 ? 0 : timeout.count();
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    // tv_nsec must stay below one second. From 10 s 900000000 ns, a wait of 1250 ms gives 11 s
    // 1150000000 ns, carried to 12 s 150000000 ns. Both parts are under a second, so one carry is
    // enough.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (::sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline) == 0) {
            return WaitResult::Signalled;
        }
        // The deadline is absolute, so retrying after a signal handler ran doesn't lengthen the
        // wait.
        if (errno == EINTR) {
            continue;
        }
        return errno == ETIMEDOUT ? WaitResult::TimedOut : WaitResult::Failed;
    }
}

} // namespace platform_event
