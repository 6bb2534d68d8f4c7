// POSIX shared memory in place of named file mappings.

#include "platform/named_file_mapping.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform_mapping {

namespace {

constexpr std::size_t kMaxPosixName = 250;

void report(int* err, int value) {
    if (err != nullptr) {
        *err = value;
    }
}

} // namespace

// "Local\x" becomes "/x". Named events use this mapping as well, so both sides of either object
// must pass the same name.
std::string posixObjectName(const std::string& windowsName) {
    std::string rest = windowsName;
    for (const char* prefix : {"Local\\", "Global\\"}) {
        const std::string p(prefix);
        if (rest.compare(0, p.size(), p) == 0) {
            rest.erase(0, p.size());
            // At most one prefix is dropped: "Local\Global\x" leaves "Global\x", which is then
            // refused for its backslash.
            break;
        }
    }
    if (rest.empty() || rest.size() > kMaxPosixName || rest.find('/') != std::string::npos ||
        rest.find('\\') != std::string::npos) {
        return {};
    }
    return "/" + rest;
}

NamedMapping::NamedMapping(NamedMapping&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)), size_(std::exchange(other.size_, 0)),
      fd_(std::exchange(other.fd_, -1)), unlinkName_(std::move(other.unlinkName_)) {
    other.unlinkName_.clear();
}

NamedMapping& NamedMapping::operator=(NamedMapping&& other) noexcept {
    if (this != &other) {
        release();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        fd_ = std::exchange(other.fd_, -1);
        unlinkName_ = std::move(other.unlinkName_);
        other.unlinkName_.clear();
    }
    return *this;
}

NamedMapping::~NamedMapping() {
    release();
}

// Also cleans up after a half-finished create or open, so each part is checked on its own. munmap
// needs size_, which is therefore reset last.
void NamedMapping::release() noexcept {
    if (view_ != nullptr) {
        ::munmap(view_, size_);
        view_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!unlinkName_.empty()) {
        ::shm_unlink(unlinkName_.c_str());
        unlinkName_.clear();
    }
    size_ = 0;
}

NamedMapping NamedMapping::create(const std::string& name, std::size_t size, int* err) {
    NamedMapping mapping;
    const std::string posixName = posixObjectName(name);
    if (posixName.empty() || size == 0) {
        report(err, EINVAL);
        return mapping;
    }
    // O_EXCL refuses an existing name. That failure returns before unlinkName_ is set, so the
    // other owner's block keeps its name.
    const int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        report(err, errno);
        return mapping;
    }
    // Descriptor and name are stored right away, so release can undo everything if a later step
    // fails.
    mapping.fd_ = fd;
    mapping.unlinkName_ = posixName;
    // The umask may have narrowed the mode; never widen it beyond the owner.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // errno is reported before release, whose system calls could overwrite it.
        report(err, errno);
        mapping.release();
        return mapping;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        report(err, errno);
        mapping.release();
        return mapping;
    }
    // view_ is set last of the resources, and valid() tests it, so a mapping only counts as valid
    // once every step has succeeded.
    mapping.view_ = static_cast<std::byte*>(view);
    mapping.size_ = size;
    return mapping;
}

NamedMapping NamedMapping::open(const std::string& name, std::size_t size, int* err) {
    NamedMapping mapping;
    const std::string posixName = posixObjectName(name);
    if (posixName.empty() || size == 0) {
        report(err, EINVAL);
        return mapping;
    }
    // Without O_CREAT a missing name fails with ENOENT. unlinkName_ is left empty, so this side
    // never removes the name.
    const int fd = ::shm_open(posixName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        report(err, errno);
        return mapping;
    }
    mapping.fd_ = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        report(err, errno);
        mapping.release();
        return mapping;
    }
    // A block planted under the name by another user is not ours to talk through.
    if (status.st_uid != ::geteuid()) {
        report(err, EACCES);
        mapping.release();
        return mapping;
    }
    // The negative test comes first because the cast would turn -1 into a huge size that passes.
    // The size must be checked before mapping: touching pages wholly beyond the object's end
    // raises SIGBUS. A larger object is accepted, but just the first size bytes are requested.
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) < size) {
        report(err, EINVAL);
        mapping.release();
        return mapping;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        report(err, errno);
        mapping.release();
        return mapping;
    }
    mapping.view_ = static_cast<std::byte*>(view);
    mapping.size_ = size;
    return mapping;
}

} // namespace platform_mapping
