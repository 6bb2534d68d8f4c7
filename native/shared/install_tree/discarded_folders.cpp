// The tree's deletion of whole backup folders and of emptied folders, and its free-space query.
#include "shared/install_tree/trusted_install_tree.h"

#include "platform/file_faults.h"
#include "platform/file_information.h"
#include "shared/install_tree/path_rules.h"
#include "shared/install_tree/windows_failure.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane_win_security {

namespace fs = std::filesystem;

namespace {

// A backup folder holds original/<at most five levels>; anything deeper is not one.
constexpr int kMaxDepth = 12;

// The names in the open folder ("." and ".." left out).
std::vector<std::string> namesIn(int folderFd) {
    // closedir closes the descriptor it was given, so the listing runs on a copy and folderFd
    // stays open for the caller's deletions. The copy shares its read position with folderFd: a
    // second listing of the same descriptor would begin where this one ended.
    const int copy = ::dup(folderFd);
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!listing) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        throw errnoFailure("无法列出待删除的备份目录", error);
    }
    std::vector<std::string> names;
    // readdir returns null at the end and on failure alike; a non-zero errno after the loop marks
    // the failure.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // Read before closedir, which may set errno itself.
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw errnoFailure("无法列出待删除的备份目录", error);
    return names;
}

// Removes one entry by its name in the open folder. A non-zero injected fault takes the place of
// the system call: nothing is deleted, and the number is thrown as if the system had reported it.
// AT_REMOVEDIR is needed for a folder and refuses one that still has entries.
void unlinkEntry(int folderFd, const std::string& name, bool folder) {
    const platform_files::FileCall call =
        folder ? platform_files::FileCall::RemoveFolder : platform_files::FileCall::Remove;
    int error = platform_files::injectedFault(call, name);
    if (error == 0 && ::unlinkat(folderFd, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0)
        error = errno;
    if (error != 0)
        throw errnoFailure("无法删除备份文件：" + name, error);
}

// Deletes everything inside the open folder; a link is deleted, never followed.
void emptyFolder(int folderFd, int depth) {
    // discardFolder starts at depth 0, so folders at depth 12 are still emptied and one at 13
    // throws. Entries deleted before that stay deleted.
    if (depth > kMaxDepth)
        throw std::runtime_error("待删除的备份目录层级过深");
    // The names are collected before the first deletion, so removing entries cannot disturb the
    // listing.
    for (const std::string& name : namesIn(folderFd)) {
        struct stat status {};
        if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw errnoFailure("无法检查备份文件：" + name, errno);
        // A link to a folder reports its own type here, so it takes the plain unlink branch and
        // its target is left alone.
        const bool folder = S_ISDIR(status.st_mode);
        if (folder) {
            // The name may have changed since fstatat. O_NOFOLLOW and O_DIRECTORY make the open
            // fail if it is now a link or a file, instead of descending somewhere else.
            const platform_files::File child(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.valid())
                throw errnoFailure("无法打开备份目录：" + name, errno);
            emptyFolder(child.fd(), depth + 1);
        }
        unlinkEntry(folderFd, name, folder);
    }
}

} // namespace

uint64_t TrustedInstallTree::availableBytes() const {
    // The root, or before it is made, its nearest pinned ancestor: the volume it will be made on.
    fs::path folder = root_;
    // With /a/b/c as root and only /a pinned, this climbs from c through b to /a. The file-system
    // root is its own parent, so without the second test the loop could run forever.
    while (pinned_.count(pathKey(folder)) == 0 && folder != folder.root_path())
        folder = folder.parent_path();
    struct statvfs facts {};
    if (::fstatvfs(requirePinned(folder).handle.fd(), &facts) != 0)
        throw errnoFailure("无法读取插件文件夹所在磁盘的可用空间", errno);
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // give 4096000 bytes. Both are widened before multiplying.
    return static_cast<uint64_t>(facts.f_bavail) * static_cast<uint64_t>(facts.f_frsize);
}

// Drops the pins of the folder and of everything below it. Pins are found by path, so they must go
// once that path is renamed or removed.
void TrustedInstallTree::forgetPins(const fs::path& folder) {
    const std::string key = pathKey(folder);
    for (auto it = pinned_.begin(); it != pinned_.end();) {
        // The separator test keeps siblings apart: /a/old matches /a/old/x but not /a/older.
        const bool below = it->first == key || (it->first.size() > key.size() && it->first.starts_with(key) &&
                                                it->first[key.size()] == '/');
        it = below ? pinned_.erase(it) : std::next(it);
    }
}

// Renames the folder to its discarded name, then empties and removes it there. If emptying fails
// halfway, the remains lie under the discarded name and not under the original one. Passing the
// same path twice skips the rename, which lets such remains be deleted later.
void TrustedInstallTree::discardFolder(const fs::path& folder, const fs::path& discarded) {
    requireWritable();
    requireInside(folder);
    requireInside(discarded);
    const fs::path normal = keyPath(folder);
    const fs::path renamed = keyPath(discarded);
    // Later calls use just the last name, relative to the root's handle. A deeper path such as
    // root/a/b would otherwise act on root/b.
    if (!equalFullPath(normal.parent_path(), root_) || !equalFullPath(renamed.parent_path(), root_))
        throw std::runtime_error("只能删除插件文件夹里的备份目录");
    verifyPinnedChain();
    const int rootFd = requirePinned(root_).handle.fd();
    const std::string name = normal.filename().native();
    const std::string renamedName = renamed.filename().native();
    platform_files::FileStatus status;
    int error = 0;
    if (!platform_files::statusAt(rootFd, name, status, error)) {
        // A folder that is already gone counts as deleted; the discarded name is not looked at in
        // that case.
        if (platform_files::isMissingError(error))
            return;
        throw errnoFailure("无法检查备份目录：" + normal.string(), error);
    }
    if (status.link || !status.directory)
        throw std::runtime_error("备份目录不是普通文件夹，未删除：" + normal.string());
    forgetPins(normal);
    if (name != renamedName) {
        error = platform_files::injectedFault(platform_files::FileCall::Rename, name);
        // RENAME_NOREPLACE turns an existing entry under the discarded name into an error; a plain
        // rename would replace an empty folder there.
        if (error == 0 && ::renameat2(rootFd, name.c_str(), rootFd, renamedName.c_str(), RENAME_NOREPLACE) != 0)
            error = errno;
        if (error != 0)
            throw errnoFailure("无法删除备份目录：" + normal.string(), error);
        ::fsync(rootFd);
    }
    const platform_files::File opened(
        ::openat(rootFd, renamedName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid())
        throw errnoFailure("无法打开待删除的备份目录：" + renamed.string(), errno);
    emptyFolder(opened.fd(), 0);
    unlinkEntry(rootFd, renamedName, true);
    ::fsync(rootFd);
}

// Returns true when the folder was removed, and false when its parent is not pinned, its status
// cannot be read, or it is a link, not a folder or not empty. Emptiness is left to the removal
// call itself, so nothing can slip in between a check and the deletion.
bool TrustedInstallTree::removeEmptyFolder(const fs::path& folder) {
    requireWritable();
    requireInside(folder);
    const fs::path normal = keyPath(folder);
    verifyPinnedChain();
    // The root itself skips this step: its parent must already be among the pins, or the result is
    // false.
    if (!equalFullPath(normal, root_)) {
        inspectExisting(normal); // pins every folder on the way
        verifyPinnedPath(normal.parent_path());
    }
    const auto parent = pinned_.find(pathKey(normal.parent_path()));
    if (parent == pinned_.end())
        return false;
    const int parentFd = parent->second.handle.fd();
    const std::string name = normal.filename().native();
    platform_files::FileStatus status;
    int error = 0;
    if (!platform_files::statusAt(parentFd, name, status, error) || status.link || !status.directory)
        return false;
    error = platform_files::injectedFault(platform_files::FileCall::RemoveFolder, name);
    if (error == 0 && ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0)
        error = errno;
    // Systems may report a folder with entries by either number.
    if (error == ENOTEMPTY || error == EEXIST)
        return false;
    if (error != 0)
        throw errnoFailure("无法删除空文件夹：" + normal.string(), error);
    // Done after success alone, since a folder that stays keeps its pins. The parent's pin is not
    // touched, so parentFd remains usable.
    forgetPins(normal);
    ::fsync(parentFd);
    return true;
}

} // namespace orvane_win_security
