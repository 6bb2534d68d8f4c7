#pragma once
// The file-mutation callbacks every install transaction works through, their plain default
// steps, and the verified write built on them.

#include "shared/ledger/bytes.h"
#include "shared/ledger/file_mode.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace orvane_install {

// Called with every path before it is read, examined or changed; raises to refuse the access.
using PathGuard = std::function<void(const std::filesystem::path&)>;
// Makes a file, or a folder's entries, durable on disk.
using FlushStep = std::function<void(const std::filesystem::path&)>;

struct MutationOps {
    // Make sure the folder exists, creating missing levels.
    std::function<void(const std::filesystem::path& directory)> prepareParents;
    // Create the backup folder; fails when it already exists.
    std::function<void(const std::filesystem::path& path)> createBackupDirectory;
    // Create the file with exactly these bytes, a data file.
    std::function<void(const std::filesystem::path& path, const Bytes& bytes)> write;
    // Create the file with exactly these bytes and the mode (optional: write stands in when empty).
    std::function<void(const std::filesystem::path& path, const Bytes& bytes, FileMode mode)> writeAs;
    // Move the staged file over the target, present or not; the staged file is gone afterwards.
    std::function<void(const std::filesystem::path& staged, const std::filesystem::path& target)> replace;
    // Delete the file.
    std::function<void(const std::filesystem::path& path)> remove;
    // The bytes this user may still write on the volume holding the folder (optional: no room
    // is measured when empty).
    std::function<uint64_t(const std::filesystem::path& folder)> availableBytes;
    // Delete a folder directly inside the root with everything in it, never following a link:
    // it is first renamed to `discarded` (a new name beside it, or the folder itself when it
    // already bears that name), so a cut-off delete is never taken for a backup again
    // (optional: backup folders are kept when empty).
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& discarded)> discardFolder;
    // Delete the folder when it is empty; false when it holds anything (optional).
    std::function<bool(const std::filesystem::path& folder)> removeEmptyFolder;

    bool complete() const { return prepareParents && createBackupDirectory && write && replace && remove; }
};

// "无法准备目标父目录：" + path when the folder cannot be made; an empty path does nothing.
void prepareParentsExact(const std::filesystem::path& directory);
// "备份目录已存在，未覆盖" when the folder already exists.
void createBackupDirectoryExact(const std::filesystem::path& path);
// The bytes available to this user on the volume holding the folder; raises when unknown.
uint64_t availableBytesExact(const std::filesystem::path& folder);
// Renames the folder to `discarded` (refusing an existing entry there) and deletes it with its
// contents.
void discardFolderExact(const std::filesystem::path& folder, const std::filesystem::path& discarded);
// Deletes the folder when it is empty.
bool removeEmptyFolderExact(const std::filesystem::path& folder);
// Truncating raw write, flushed, closed and read back.
void writeExact(const std::filesystem::path& path, const Bytes& bytes);
// "文件移除失败：" + path unless a file was removed and the path is then absent.
void removeExact(const std::filesystem::path& path);

// guard, prepare the parent, guard again, write through ops (with the mode where ops can) and read
// the file back; "写入后字节核对失败：" + path when the read-back differs.
void checkedWrite(const std::filesystem::path& path, const Bytes& bytes, const PathGuard& guard, const MutationOps& ops,
                  FileMode mode = FileMode::data);

} // namespace orvane_install
