// A named mutex as an flock on the user's own lock file.
#include "platform/named_mutex.h"

#include "platform/known_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace platform_mutex {

namespace {

constexpr int kAttempts = 16;

bool plainName(const std::string& name) {
    return !name.empty() && name.size() < 200 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

// Makes `folder` and its missing parents, readable by this user only (0700). False with errno set
// when one cannot be made.
bool makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace

NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool NamedMutex::removeFile() noexcept {
    if (fd_ < 0 || path_.empty())
        return false;
    struct stat named {}, held {};
    // Only the file this lock is on: never a file another holder made after an earlier removal.
    if (::fstat(fd_, &held) != 0 || ::lstat(path_.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino)
        return false;
    return ::unlink(path_.c_str()) == 0;
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0)
        ::close(fd_);
}

NamedMutex NamedMutex::take(const std::string& name, Outcome& outcome, int* err) {
    auto fail = [&](int code) {
        outcome = Outcome::Failed;
        if (err)
            *err = code;
        return NamedMutex();
    };
    const auto folder = platform_folders::userConfigHome();
    if (!plainName(name) || !folder)
        return fail(EINVAL);
    const std::string path = (*folder / (name + ".lock")).string();
    const auto openLock = [&path] {
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    };
    // A holder that ends may remove the file (removeFile): a lock taken on a file no longer at the
    // path excludes nobody, so it is given up and the file at the path is tried again.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int fd = openLock();
        // A fresh account may have no configuration folder yet: it is made as the user's own.
        if (fd < 0 && errno == ENOENT && makeFolders(*folder))
            fd = openLock();
        if (fd < 0)
            return fail(errno);
        NamedMutex mutex;
        mutex.fd_ = fd;
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return fail(errno);
        // Only this user's own plain file: a file planted by someone else is never locked.
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            return fail(EACCES);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                outcome = Outcome::HeldElsewhere;
                return NamedMutex();
            }
            return fail(errno);
        }
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino)
            continue;
        mutex.path_ = path;
        outcome = Outcome::Taken;
        return mutex;
    }
    return fail(EAGAIN);
}

} // namespace platform_mutex
