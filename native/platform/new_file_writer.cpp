#include "platform/new_file_writer.h"

#include "platform/system_error.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform_files {
namespace {

constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

NewFileResult failure(int err) {
    return {false, err == 0 ? kWriteFault : platform_errors::windowsCode(err, platform_errors::ExistsAs::FileExists)};
}

} // namespace

NewFileResult writeNewFileVerified(const std::string& path, std::string_view bytes) {
    // O_EXCL with O_CREAT never follows a link in the final component; O_NOFOLLOW says so twice.
    const Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return failure(errno);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failure(n < 0 ? errno : 0);
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0)
        return failure(errno);
    std::string back(bytes.size(), '\0');
    size_t read = 0;
    while (read < back.size()) {
        const ssize_t n = ::pread(fd.get(), back.data() + read, back.size() - read, static_cast<off_t>(read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {false, kReadFault};
        read += static_cast<size_t>(n);
    }
    if (back != bytes)
        return {false, kReadFault};
    return {true, 0};
}

} // namespace platform_files
