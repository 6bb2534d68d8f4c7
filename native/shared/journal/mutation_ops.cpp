// The plain default file-mutation steps and the verified write used by install transactions.
#include "shared/journal/mutation_ops.h"

#include "shared/ledger/read_bytes.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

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
    if (error || !fs::is_directory(directory, statusError) || statusError)
        throw std::runtime_error("无法准备目标父目录：" + utf8(directory));
}

void createBackupDirectoryExact(const fs::path& path) {
    if (!fs::create_directory(path))
        throw std::runtime_error("备份目录已存在，未覆盖");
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
    if (out.fail() || readBytes(path) != bytes)
        throw std::runtime_error("写入后字节核对失败：" + utf8(path));
}

void removeExact(const fs::path& path) {
    std::error_code error;
    const bool removed = fs::remove(path, error);
    std::error_code statusError;
    const bool gone = fs::symlink_status(path, statusError).type() == fs::file_type::not_found;
    if (error || !removed || !gone)
        throw std::runtime_error("文件移除失败：" + utf8(path));
}

void checkedWrite(const fs::path& path, const Bytes& bytes, const PathGuard& guard, const MutationOps& ops,
                  FileMode mode) {
    guard(path);
    ops.prepareParents(path.parent_path());
    guard(path);
    if (ops.writeAs)
        ops.writeAs(path, bytes, mode);
    else
        ops.write(path, bytes);
    if (readBytes(path) != bytes)
        throw std::runtime_error("写入后字节核对失败：" + utf8(path));
}

} // namespace orvane_install
