// Opening and reading one OBS program file for the host check.
#include "shared/host/image_file.h"

#include "shared/host/elf_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane_host {
namespace {

// Opens a file once and does its checks and reads through that descriptor, so a later change of
// the path does not switch files. The constructor refuses links, so sonameTarget must first
// resolve a library's link to a name in the same folder. read then expects exactly the size
// measured at opening.
constexpr uint64_t kMaxFile = 0x10000000;

[[noreturn]] void refuse() {
    throw std::runtime_error(kImageRefused);
}

} // namespace

// O_NONBLOCK keeps the open from waiting on a FIFO before the regular-file test can refuse it.
ImageFile::ImageFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0)
        refuse();
    struct stat info {};
    // The descriptor is closed by hand on failure, because a constructor that throws does not run
    // its destructor.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 64 ||
        static_cast<uint64_t>(info.st_size) > kMaxFile) {
        ::close(fd_);
        refuse();
    }
    size_ = static_cast<uint64_t>(info.st_size);
}

ImageFile::~ImageFile() {
    ::close(fd_);
}

std::vector<uint8_t> ImageFile::read() const {
    std::vector<uint8_t> bytes(size_, 0);
    size_t done = 0;
    // pread may return fewer bytes than asked, so it repeats; an error or early end is refused.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got <= 0)
            refuse();
        done += static_cast<size_t>(got);
    }
    // A file that grew since it was opened is not the file that was measured.
    uint8_t extra = 0;
    if (::pread(fd_, &extra, 1, static_cast<off_t>(done)) != 0)
        refuse();
    return bytes;
}

std::filesystem::path sonameTarget(const std::filesystem::path& entry) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0)
        refuse();
    if (!S_ISLNK(info.st_mode))
        return entry;
    char target[256];
    const ssize_t length = ::readlink(entry.c_str(), target, sizeof target);
    // readlink cuts long targets silently, so a completely filled buffer is refused.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target))
        refuse();
    const std::string name(target, static_cast<size_t>(length));
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        refuse();
    return entry.parent_path() / name;
}

} // namespace orvane_host
