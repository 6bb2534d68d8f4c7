/*
 * Works on entries by name relative to an open folder descriptor, so that later calls stay with
 * the same folder even if its path is renamed. Folder::open or child yields the handle, and the
 * other methods act through fd(). Removals and renames pass through changing, which asks the fault
 * hook first; createNew asks it directly. The methods report through error, which is 0 on success.
 */
#include "platform/folder_handle.h"

#include "platform/file_faults.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform_files {

namespace {

// O_RDONLY rather than O_PATH, because listing and fsync need a readable descriptor.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string nameText(std::string_view name) {
    // A string_view may lack the terminating null the system calls need; the temporary string
    // lives until the call has returned.
    return std::string(name);
}

void fill(const struct stat& status, EntryStatus& out) {
    out.link = S_ISLNK(status.st_mode);
    out.folder = S_ISDIR(status.st_mode);
    out.regular = S_ISREG(status.st_mode);
    out.ownerWritable = (status.st_mode & S_IWUSR) != 0;
    out.device = static_cast<uint64_t>(status.st_dev);
    out.inode = static_cast<uint64_t>(status.st_ino);
}

// Runs a changing call unless the fault hook injects an errno for it.
template <class Call>
bool changing(FileCall kind, std::string_view name, int& error, Call call) {
    if (const int injected = injectedFault(kind, name); injected != 0) {
        error = injected;
        return false;
    }
    if (call() != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

struct DirectoryClose {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

Folder Folder::open(const std::filesystem::path& path, bool followLast, int& error) {
    File handle(::open(path.c_str(), kFolderFlags | (followLast ? 0 : O_NOFOLLOW)));
    error = handle.valid() ? 0 : errno;
    return Folder(std::move(handle));
}

Folder Folder::child(std::string_view name, int& error) const {
    File handle(::openat(fd(), nameText(name).c_str(), kFolderFlags | O_NOFOLLOW));
    error = handle.valid() ? 0 : errno;
    return Folder(std::move(handle));
}

bool Folder::status(EntryStatus& out, int& error) const {
    struct stat status {};
    if (::fstat(fd(), &status) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    fill(status, out);
    return true;
}

bool Folder::statusOf(std::string_view name, EntryStatus& out, int& error) const {
    struct stat status {};
    if (::fstatat(fd(), nameText(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    fill(status, out);
    return true;
}

File Folder::openForRead(std::string_view name, int& error) const {
    File file(::openat(fd(), nameText(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    error = file.valid() ? 0 : errno;
    return keepRegular(std::move(file), error);
}

File Folder::createNew(std::string_view name, int& error) const {
    // The helper changing does not fit here, as openat returns a descriptor on success, not 0.
    if (const int injected = injectedFault(FileCall::CreateNew, name); injected != 0) {
        error = injected;
        return {};
    }
    File file(
        ::openat(fd(), nameText(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    error = file.valid() ? 0 : errno;
    return file;
}

bool Folder::makeFolder(std::string_view name, int& error) const {
    if (::mkdirat(fd(), nameText(name).c_str(), 0700) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

bool Folder::removeFile(std::string_view name, int& error) const {
    // Flag 0 removes an entry that is not a folder; a link is removed itself, not its target.
    return changing(FileCall::Remove, name, error, [&] { return ::unlinkat(fd(), nameText(name).c_str(), 0); });
}

bool Folder::removeFolder(std::string_view name, int& error) const {
    return changing(FileCall::RemoveFolder, name, error,
                    [&] { return ::unlinkat(fd(), nameText(name).c_str(), AT_REMOVEDIR); });
}

bool Folder::replace(std::string_view from, std::string_view to, int& error) const {
    EntryStatus target;
    int statusError = 0;
    // A rename does not look at the target's own write permission, so this check refuses to
    // replace a write-protected file. A missing target makes statusOf fail and the move goes
    // ahead.
    if (statusOf(to, target, statusError) && target.regular && !target.ownerWritable) {
        error = EACCES;
        return false;
    }
    if (!changing(FileCall::Rename, to, error,
                  [&] { return ::renameat(fd(), nameText(from).c_str(), fd(), nameText(to).c_str()); }))
        return false;
    int syncError = 0;
    // The rename has already happened, so a failed sync is kept out of error and the result stays
    // true.
    sync(syncError);
    return true;
}

bool Folder::sync(int& error) const {
    if (::fsync(fd()) != 0) {
        error = errno;
        return false;
    }
    error = 0;
    return true;
}

std::vector<std::string> Folder::names(int& error) const {
    std::vector<std::string> result;
    error = 0;
    // closedir closes the descriptor its stream was given, so the stream gets a duplicate and the
    // folder stays open. The duplicate shares its read position with fd(), so without the rewind
    // below a second listing would start where the last one ended.
    const int copy = ::fcntl(fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        error = errno;
        return result;
    }
    const std::unique_ptr<DIR, DirectoryClose> directory(::fdopendir(copy));
    if (!directory) {
        // errno is saved before close can change it; copy must be closed by hand because the
        // failed fdopendir did not take it over.
        error = errno;
        ::close(copy);
        return result;
    }
    ::rewinddir(directory.get());
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart.
        // After a failure the names read so far are still returned.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            error = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            result.emplace_back(name);
    }
    return result;
}

} // namespace platform_files
