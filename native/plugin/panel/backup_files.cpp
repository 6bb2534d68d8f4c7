// Backup files at the user's chosen place.
#include "panel/backup_files.h"

#include "profiles/profile_backup.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

// kNotCreated means that no file was made. kNotConfirmed comes after creation: the file stays on
// disk and writeBackup would refuse its name next time, so the text asks for another.
constexpr const char* kNotCreated = "没法保存备份：同名文件已存在或目录没有权限，换个名字再试";
constexpr const char* kNotConfirmed = "备份写入或读回不一致，请检查磁盘后换个名字重试";

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    // Closes now; false when close reported an error.
    bool release() {
        // Forgets the descriptor before closing it, so the destructor cannot close the same number
        // again after another thread has been given it.
        const int held = fd;
        fd = -1;
        return ::close(held) == 0;
    }
};

// A write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
// repeated; a result of zero counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += size_t(wrote);
    }
    return true;
}

} // namespace

// The open dialog accepts both kinds of backup, so faces matters only when saving.
BackupDialog backupDialog(bool open, bool faces) {
    if (open)
        return {"主播档案备份", "*.ovanchor;*.ovanchor.json;*.json", ""};
    if (faces)
        return {"带人脸的加密备份", "*.ovanchor", "主播档案.ovanchor"};
    return {"不带人脸的备份", "*.ovanchor.json", "主播档案.ovanchor.json"};
}

void writeBackup(const std::filesystem::path& path, std::string_view bytes) {
    // O_EXCL makes the open fail if the name exists, even as a symbolic link; 0600 limits the file
    // to its owner.
    Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0)
        throw std::runtime_error(kNotCreated);
    // The order matters: fsync must follow the last write, and close can still report an error, so
    // its result is checked here and not left to the destructor.
    if (!writeAll(file.fd, bytes) || ::fsync(file.fd) != 0 || !file.release())
        throw std::runtime_error(kNotConfirmed);
    std::string back;
    try {
        back = readBackup(path);
    } catch (const std::exception&) {
        throw std::runtime_error(kNotConfirmed);
    }
    if (back != bytes)
        throw std::runtime_error(kNotConfirmed);
}

std::string readBackup(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the regular-file test then
    // refuses.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat facts {};
    if (file.fd < 0 || ::fstat(file.fd, &facts) != 0 || !S_ISREG(facts.st_mode))
        throw std::runtime_error("无法读取备份文件");
    // The sign is tested before the cast, and the limit before the allocation, so a huge file
    // costs no memory.
    if (facts.st_size <= 0 || uint64_t(facts.st_size) > anchor::backup::kMaxBackupBytes)
        throw std::runtime_error("备份文件为空或超过允许大小");
    std::string bytes(size_t(facts.st_size), '\0');
    size_t done = 0;
    // A file that shrinks meanwhile gives a read of 0 and fails; bytes appended after fstat are
    // not read.
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("备份文件读取不完整");
        done += size_t(got);
    }
    return bytes;
}

} // namespace orvane
