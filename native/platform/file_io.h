#pragma once
// Stand-in for the Windows file calls the careful readers and writers rely on (CreateFileW with
// OPEN_EXISTING or CREATE_NEW, ReadFile, WriteFile, FlushFileBuffers, MoveFileExW without
// replacing). Failures carry the errno of the failing call; callers map it for their messages.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform_files {

// Owns one open file descriptor; closes it on destruction.
class File {
public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Closes now; returns 0 or the errno of close.
    int close();

private:
    int fd_ = -1;
};

// Opens an existing file for reading. The last path component is never followed when it is a
// link (ELOOP) and opening never blocks on a FIFO or device; anything but a regular file is
// refused with EACCES, as the system refuses a folder opened as a file. error is 0 on success.
File openRegularForRead(const std::filesystem::path& path, int& error);

// Keeps an opened file only when it is a regular file: anything else is closed and refused with
// EACCES, as the system refuses a folder opened as a file. An invalid file keeps error as given.
File keepRegular(File file, int& error);

// Opens the folder `name` directly inside the open folder `folderFd` (AT_FDCWD with an absolute
// name for a path) as a handle that only names it: it can be the folder of later *at calls and
// be examined, but not read. A link in the last component is never followed (ENOTDIR), nor is
// anything but a folder opened. error is 0 on success.
File openFolderAt(int folderFd, const std::string& name, int& error);

// How openFileAt opens a file.
enum class FileAccess { Read, Write, ReadWrite };

// Opens the existing entry `name` directly inside the open folder `folderFd`, never following a
// link in its last component (ELOOP) and never blocking on a FIFO or device. The caller checks
// what kind of file it got. error is 0 on success.
File openFileAt(int folderFd, const std::string& name, FileAccess access, int& error);

// Size of an open file; false with errno on failure.
bool sizeOf(const File& file, uint64_t& size, int& error);

// Reads until size bytes arrived or the file ends; returns the bytes read. error is the errno of
// a failed read (the bytes before it are kept), else 0.
size_t readUpTo(const File& file, char* buffer, size_t size, int& error);

// Creates a new file for writing, owner read and write only, failing with EEXIST when any entry
// (a link included) has that name.
File createNew(const std::filesystem::path& path, int& error);

// Writes every byte unless a call fails (errno in error) or writes nothing; returns bytes written.
size_t writeAll(const File& file, const char* data, size_t size, int& error);

// Flushes the file's data and metadata to the disk; false with errno on failure.
bool flush(const File& file, int& error);

// Moves from to to in one step, failing with EEXIST when to exists; then flushes the folder
// entry (best effort). false with errno on failure.
bool moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to, int& error);

} // namespace platform_files
