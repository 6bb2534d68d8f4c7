// The plain default file-mutation steps and the verified write used by install transactions.
#include "shared/journal/mutation_ops.h"

#include "shared/ledger/read_bytes.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// u8string yields char8_t text, so its bytes are copied into a plain string that can be joined to
// the messages raised below.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

void prepareParentsExact(const fs::path& directory) {
    if (directory.empty())
        return;
    std::error_code error;
    fs::create_directories(directory, error);
    std::error_code statusError;
    // A false return from create_directories may only mean the folder was already there, so
    // success is judged by the error code and by a directory being found afterwards.
    if (error || !fs::is_directory(directory, statusError) || statusError)
        throw std::runtime_error("无法准备目标父目录：" + utf8(directory));
}

void createBackupDirectoryExact(const fs::path& path) {
    // The throwing overload returns false for an existing directory and raises on other failures,
    // so a folder from an earlier transaction is never reused.
    if (!fs::create_directory(path))
        throw std::runtime_error("备份目录已存在，未覆盖");
}

uint64_t availableBytesExact(const fs::path& folder) {
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0)
        throw std::system_error(errno, std::generic_category(), "无法读取磁盘可用空间：" + utf8(folder));
    // Blocks open to unprivileged users times the fragment size, widened first so the product is
    // 64-bit: 1,000 blocks of 4,096 bytes give 4,096,000.
    return static_cast<uint64_t>(facts.f_bavail) * static_cast<uint64_t>(facts.f_frsize);
}

void discardFolderExact(const fs::path& folder, const fs::path& discarded) {
    std::error_code error;
    // Equal paths mean the folder already bears its discarded name, so the rename is skipped and
    // the delete is simply carried on.
    if (folder != discarded) {
        // symlink_status does not follow links, so even a dangling link counts as taken. The check
        // is needed because a POSIX rename can silently replace an empty directory.
        if (fs::symlink_status(discarded, error).type() != fs::file_type::not_found)
            throw std::runtime_error("丢弃目录名已被占用：" + utf8(discarded));
        fs::rename(folder, discarded, error);
        if (error)
            throw std::runtime_error("无法丢弃备份目录：" + utf8(folder));
    }
    fs::remove_all(discarded, error);
    if (error)
        throw std::runtime_error("无法删除丢弃的备份目录：" + utf8(discarded));
}

bool removeEmptyFolderExact(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_empty(folder, error) || error)
        return false;
    return fs::remove(folder, error) && !error;
}

void writeExact(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error("无法打开文件写入，请检查权限或占用：" + utf8(path));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
        throw std::runtime_error("文件写入失败，请检查磁盘空间：" + utf8(path));
    out.close();
    // Closing can still report a write error, so the state is tested again before the bytes are
    // compared.
    if (out.fail() || readBytes(path) != bytes)
        throw std::runtime_error("写入后字节核对失败：" + utf8(path));
}

void removeExact(const fs::path& path) {
    std::error_code error;
    const bool removed = fs::remove(path, error);
    std::error_code statusError;
    const bool gone = fs::symlink_status(path, statusError).type() == fs::file_type::not_found;
    // remove returns false without an error when nothing was there, so an already absent file is a
    // failure here too.
    if (error || !removed || !gone)
        throw std::runtime_error("文件移除失败：" + utf8(path));
}

void checkedWrite(const fs::path& path, const Bytes& bytes, const PathGuard& guard, const MutationOps& ops,
                  FileMode mode) {
    guard(path);
    ops.prepareParents(path.parent_path());
    // Preparing the parents may have created or changed levels of the path, so the earlier check
    // no longer covers it.
    guard(path);
    if (ops.writeAs)
        ops.writeAs(path, bytes, mode);
    else
        ops.write(path, bytes);
    if (readBytes(path) != bytes)
        throw std::runtime_error("写入后字节核对失败：" + utf8(path));
}

} // namespace orvane_install
