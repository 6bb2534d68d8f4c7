/*
 * Performs file operations on descriptors owned by File, which closes them when it goes out of
 * scope. Openers wrap the new descriptor and copy errno at once, before a later call can change
 * it. Reading and writing go through transferAll, which hides short transfers and interruptions.
 * To publish a finished file under its final name, the order is createNew, writeAll, flush and
 * then moveNoReplace.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform_files {

namespace {

// Repeats a read or write call until size bytes moved, the call moved nothing (end of file) or
// failed (errno in error; interrupted calls are repeated). Returns the bytes moved.
template <class Call>
size_t transferAll(size_t size, int& error, Call call) {
    error = 0;
    size_t done = 0;
    while (done < size) {
        // Passing done lets the lambda continue behind the bytes already moved. If 4 of 10 bytes
        // arrive and the next call moves 0, the result is 4 with error 0, so callers must compare
        // the count with size.
        const ssize_t moved = call(done);
        if (moved < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (moved == 0)
            break;
        done += static_cast<size_t>(moved);
    }
    return done;
}

} // namespace

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first or it would leak; the self check keeps a move
        // onto itself from closing the file.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

File::~File() {
    close();
}

int File::close() {
    if (fd_ < 0)
        return 0;
    // fd_ is cleared whatever close returns: Linux may have freed the number even on an error, and
    // a second close could hit a descriptor opened since.
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
}

File keepRegular(File file, int& error) {
    if (!file.valid())
        return {};
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) {
        error = errno;
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        error = EACCES;
        return {};
    }
    error = 0;
    return file;
}

File openRegularForRead(const std::filesystem::path& path, int& error) {
    File file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    error = file.valid() ? 0 : errno;
    return keepRegular(std::move(file), error);
}

File openFolderAt(int folderFd, const std::string& name, int& error) {
    // O_PATH needs no read permission on the folder itself. O_DIRECTORY makes a link fail, which
    // O_PATH with O_NOFOLLOW alone would open as the link.
    File folder(::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    error = folder.valid() ? 0 : errno;
    return folder;
}

File openFileAt(int folderFd, const std::string& name, FileAccess access, int& error) {
    const int mode = access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
    File file(::openat(folderFd, name.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    error = file.valid() ? 0 : errno;
    return file;
}

bool sizeOf(const File& file, uint64_t& size, int& error) {
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

size_t readUpTo(const File& file, char* buffer, size_t size, int& error) {
    return transferAll(size, error, [&](size_t done) { return ::read(file.fd(), buffer + done, size - done); });
}

File createNew(const std::filesystem::path& path, int& error) {
    File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    error = file.valid() ? 0 : errno;
    return file;
}

size_t writeAll(const File& file, const char* data, size_t size, int& error) {
    return transferAll(size, error, [&](size_t done) { return ::write(file.fd(), data + done, size - done); });
}

bool flush(const File& file, int& error) {
    if (::fsync(file.fd()) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int& error) {
    // A move to another file system fails with EXDEV, as nothing is copied.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    std::filesystem::path folder = to.parent_path();
    // A bare name such as "a.txt" has an empty parent, which open would reject; "." stands for the
    // current folder.
    if (folder.empty())
        folder = ".";
    File directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid())
        ::fsync(directory.fd());
    return true;
}

} // namespace platform_files
