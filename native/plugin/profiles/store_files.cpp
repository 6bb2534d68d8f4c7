/*
 * Reads a file in chunks up to a cap, and replaces one by writing a temporary neighbour, flushing
 * and closing it, moving it over the target and comparing what reads back. Failures before the
 * move delete the temporary and throw, with a message of their own when the volume is full. The
 * writer uses the reader for its final check, and the only state shared between calls is the
 * counter behind the temporary names.
 */
#include "profiles/store_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace orvane::anchor {

namespace {

constexpr size_t kChunk = 16384;
// A temporary name left behind by an earlier process is stepped over, a bounded number of times.
constexpr int kTemporaryAttempts = 64;

// Atomic, so two threads writing the same file take different temporary names.
std::atomic<uint32_t> seq{0};

// A write the volume had no room for: the old file stays, and the user can act on it.
constexpr const char* kDiskFull =
    "磁盘满了，没能存进主播档案；原来的档案和登记的脸都没有改动。请清出一些空间再试。";

bool diskFull(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Only a name already taken leads to another try; other errors return at once. When all attempts
// are used up, the invalid file comes back with error still EEXIST.
platform_files::File createTemporary(const platform_files::Folder& folder, std::string_view name,
                                     std::string& temporary, int& error) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temporary = std::string(name) + ".tmp" + std::to_string(seq.fetch_add(1) + 1);
        platform_files::File file = folder.createNew(temporary, error);
        if (file.valid() || error != EEXIST)
            return file;
    }
    return {};
}

} // namespace

bool readFile(const platform_files::Folder& folder, std::string_view name, std::string& out, size_t cap) {
    int error = 0;
    const platform_files::File file = folder.openForRead(name, error);
    if (!file.valid())
        return false;
    out.clear();
    // The size is only a hint for the reservation; the loop below enforces the cap even if the
    // file grows meanwhile.
    uint64_t size = 0;
    if (platform_files::sizeOf(file, size, error))
        out.reserve(static_cast<size_t>(std::min<uint64_t>(size, cap) + 1));
    char chunk[kChunk];
    // Reading goes on at exactly cap bytes to find the end: with cap 10, a 10-byte file gets one
    // more read, which returns 0 and succeeds, while an 11-byte file leaves the loop and fails. On
    // failure out may hold part of the content.
    while (out.size() <= cap) {
        const size_t got = platform_files::readUpTo(file, chunk, sizeof chunk, error);
        if (error != 0)
            return false;
        if (got == 0)
            return true;
        out.append(chunk, got);
    }
    return false;
}

void writeAtomic(const platform_files::Folder& folder, std::string_view name, std::string_view bytes) {
    std::string temporary;
    int error = 0;
    platform_files::File file = createTemporary(folder, name, temporary, error);
    if (!file.valid())
        throw std::runtime_error(diskFull(error) ? kDiskFull : "主播档案目录不可写");
    const bool written = platform_files::writeAll(file, bytes.data(), bytes.size(), error) == bytes.size() &&
                         platform_files::flush(file, error);
    // close comes first in the condition so that it runs even after a failed write, before the
    // temporary is removed.
    if (file.close() != 0 || !written) {
        // Kept aside because removeFile reuses error, and the message depends on the first
        // failure.
        const int writeError = error;
        folder.removeFile(temporary, error);
        throw std::runtime_error(diskFull(writeError) ? kDiskFull : "主播档案写入失败");
    }
    if (!folder.replace(temporary, name, error)) {
        const int replaceError = error;
        folder.removeFile(temporary, error);
        throw std::runtime_error(diskFull(replaceError) ? kDiskFull : "主播档案保存失败");
    }
    std::string back;
    // The cap is one byte above the expected size, so a file one byte longer is still read and
    // then fails the comparison.
    if (!readFile(folder, name, back, bytes.size() + 1) || back != bytes)
        throw std::runtime_error("主播档案读回核对失败");
}

} // namespace orvane::anchor
