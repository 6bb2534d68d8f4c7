// The shared-memory ready flag: exclusive creation, lock-free reads and the signalling side.
#include "shared/maintenance/ready_event.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace orvane_maintenance {
namespace {

// Creation, mapping, unmapping and the size test in ReadySignal::open all use this one value, so
// both processes must agree on it.
constexpr size_t kSize = sizeof(std::atomic<uint32_t>);
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the flag is shared between processes");

// Returns null with errno still set by mmap. The mapping outlives the descriptor, so callers close
// fd straight afterwards.
std::atomic<uint32_t>* mapFlag(int fd) {
    void* at = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return at == MAP_FAILED ? nullptr : static_cast<std::atomic<uint32_t>*>(at);
}

} // namespace

std::string readyEventName(const uint8_t (&random)[32]) {
    static const char* hex = "0123456789abcdef";
    std::string name = kReadyEventPrefix;
    for (const uint8_t byte : random) {
        // The byte 0x3f adds "3" and then "f", so 32 bytes give the 64 digits validReadyEventName
        // expects.
        name += hex[byte >> 4];
        name += hex[byte & 15];
    }
    return name;
}

bool validReadyEventName(const std::string& name) {
    const std::string prefix = kReadyEventPrefix;
    if (name.size() != prefix.size() + 64 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

ReadyEvent::ReadyEvent(std::string name) : name_(std::move(name)) {
    if (!validReadyEventName(name_))
        throw std::runtime_error("invalid ready event name");
    const int fd = ::shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "ready event");
    // The object is created with length zero and must be sized first: touching a mapping beyond
    // its end would raise SIGBUS.
    if (::ftruncate(fd, kSize) != 0 || !(flag_ = mapFlag(fd))) {
        // Saved first because the cleanup calls may change errno. The destructor does not run when
        // a constructor throws, so the name has to be removed here.
        const int error = errno;
        ::close(fd);
        ::shm_unlink(name_.c_str());
        throw std::system_error(error, std::generic_category(), "ready event");
    }
    ::close(fd);
    // A fresh object reads as zero: not signalled.
}

// The constructor either maps the flag or throws, so flag_ is never null here. Unlinking removes
// only the name; a mapping the other process holds stays usable.
ReadyEvent::~ReadyEvent() {
    ::munmap(flag_, kSize);
    ::shm_unlink(name_.c_str());
}

bool ReadyEvent::signalled() const {
    // Pairs with the release store in ReadySignal::set.
    return flag_->load(std::memory_order_acquire) != 0;
}

ReadySignal::ReadySignal(ReadySignal&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}

ReadySignal& ReadySignal::operator=(ReadySignal&& other) noexcept {
    // Without this test, self-assignment would unmap the flag and then keep its stale address.
    if (this != &other) {
        if (flag_)
            ::munmap(flag_, kSize);
        flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
}

ReadySignal::~ReadySignal() {
    if (flag_)
        ::munmap(flag_, kSize);
}

ReadySignal ReadySignal::open(const std::string& name, int* err) noexcept {
    ReadySignal signal;
    // Stays EINVAL for a malformed name and for an object of the wrong type or size; failed system
    // calls replace it with their errno.
    int error = EINVAL;
    if (validReadyEventName(name)) {
        const int fd = ::shm_open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
        } else {
            struct stat info {};
            if (::fstat(fd, &info) != 0)
                error = errno;
            else if (S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(kSize) &&
                     !(signal.flag_ = mapFlag(fd)))
                error = errno;
            ::close(fd);
        }
    }
    if (!signal.valid() && err)
        *err = error;
    return signal;
}

bool ReadySignal::set() noexcept {
    if (!flag_)
        return false;
    flag_->store(1, std::memory_order_release);
    return true;
}

bool signalReadyEvent(const std::string& name) noexcept {
    // The temporary unmaps at the end of the statement; the stored 1 remains in the shared object.
    return ReadySignal::open(name).set();
}

} // namespace orvane_maintenance
