#pragma once
// Stand-in for folders opened as handles (CreateFileW with backup semantics, not following
// reparse points) and the file calls made relative to such a handle (GetFileAttributesW,
// DeleteFileW, RemoveDirectoryW, MoveFileExW replacing a target). A child is looked up inside its
// pinned parent and never through a link, so nothing outside the opened tree is touched.
// Failures carry the errno of the failing call; the fault hook of file_faults.h is consulted by
// the calls that change the folder.

#include "platform/file_io.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform_files {

// What a look at an entry itself (never through a link) found.
struct EntryStatus {
    bool link = false;
    bool folder = false;
    bool regular = false;
    bool ownerWritable = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

class Folder {
public:
    Folder() = default;

    // Opens the folder at path. The path's last component is followed when it is a link only
    // with followLast (the configured root of a store may be one; a wiped tree may not).
    static Folder open(const std::filesystem::path& path, bool followLast, int& error);

    bool valid() const { return handle_.valid(); }
    int fd() const { return handle_.fd(); }

    // The sub-folder name of this folder; a link in its place fails with ELOOP or ENOTDIR.
    Folder child(std::string_view name, int& error) const;

    // This folder's own status.
    bool status(EntryStatus& out, int& error) const;
    // The status of the entry name itself. ENOENT when there is none.
    bool statusOf(std::string_view name, EntryStatus& out, int& error) const;

    // Opens the regular file name for reading; a link is refused with ELOOP, anything but a
    // regular file with EACCES.
    File openForRead(std::string_view name, int& error) const;
    // Creates the file name exclusively (owner read and write only), never following a link.
    File createNew(std::string_view name, int& error) const;
    // Creates the sub-folder name (owner access only).
    bool makeFolder(std::string_view name, int& error) const;
    // Deletes the entry name that is not a folder (a link is deleted, never its target).
    bool removeFile(std::string_view name, int& error) const;
    // Deletes the empty sub-folder name.
    bool removeFolder(std::string_view name, int& error) const;
    // Moves from onto to in this folder, replacing to, then flushes the folder. As the system
    // refuses to replace a read-only file, a target without its owner's write permission is
    // refused with EACCES.
    bool replace(std::string_view from, std::string_view to, int& error) const;
    // Flushes the folder's entries to the disk.
    bool sync(int& error) const;

    // The names of the folder's entries ("." and ".." left out), in the order the system
    // returns them. error is the errno of a failed read; the names before it are kept.
    std::vector<std::string> names(int& error) const;

private:
    explicit Folder(File handle) : handle_(std::move(handle)) {}
    File handle_;
};

} // namespace platform_files
