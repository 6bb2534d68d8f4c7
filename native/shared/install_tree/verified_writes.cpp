// The install tree's create-new write: a file that must not exist is created with the protected
// owner and mode, written, flushed and read back through the same descriptor.
#include "shared/install_tree/trusted_install_tree.h"

#include "platform/file_information.h"
#include "platform/security_descriptor.h"
#include "shared/install_tree/acl_trust.h"
#include "shared/install_tree/path_rules.h"
#include "shared/install_tree/tree_texts.h"
#include "shared/install_tree/windows_failure.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvane_win_security {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 0x100000;

// A transfer that stopped short: the system's reason when the call failed, else what was short.
[[noreturn]] void shortTransfer(const char* text, int error, const char* shortBy) {
    if (error != 0)
        throw errnoFailure(text, error);
    throw std::runtime_error(std::string(text) + "（" + shortBy + "）");
}

} // namespace

void TrustedInstallTree::writeAndReadback(const platform_files::File& file, std::span<const uint8_t> bytes) {
    int error = 0;
    for (size_t offset = 0; offset < bytes.size(); offset += kChunk) {
        const size_t size = std::min(kChunk, bytes.size() - offset);
        if (platform_files::writeAll(file, reinterpret_cast<const char*>(bytes.data() + offset), size, error) != size)
            shortTransfer("写入安装事务文件失败", error, "系统没有写入全部内容");
    }
    if (!platform_files::flush(file, error))
        throw errnoFailure("刷新安装事务文件失败", error);
    if (::lseek(file.fd(), 0, SEEK_SET) != 0)
        throw errnoFailure("无法复核安装事务文件", errno);
    std::vector<uint8_t> back(bytes.size(), 0);
    for (size_t offset = 0; offset < back.size(); offset += kChunk) {
        const size_t size = std::min(kChunk, back.size() - offset);
        if (platform_files::readUpTo(file, reinterpret_cast<char*>(back.data() + offset), size, error) != size)
            shortTransfer("读取安装事务文件失败", error, "文件比写入的内容短");
    }
    // The file holds exactly what was meant: the same bytes and nothing after them.
    platform_files::FileStatus status;
    if (!std::equal(back.begin(), back.end(), bytes.begin(), bytes.end()) ||
        !platform_files::statusOf(file.fd(), status, error) || status.size != bytes.size())
        throw std::runtime_error("安装事务文件同句柄读回不一致");
}

void TrustedInstallTree::writeNew(const fs::path& target, std::span<const uint8_t> bytes,
                                  orvane_install::FileMode mode) {
    requireWritable();
    requireInside(target);
    requireLeafName(target);
    const fs::path normal = keyPath(target);
    prepareParents(normal.parent_path());
    int error = 0;
    platform_files::File file = platform_security::createProtectedFile(
        parentHandle(normal), normal.filename().native(), error, static_cast<mode_t>(orvane_install::modeBits(mode)));
    if (!file.valid())
        throw errnoFailure("无法创建安装事务文件：" + normal.string(), error);
    writeAndReadback(file, bytes);
    platform_files::FileStatus status;
    if (!platform_files::statusOf(file.fd(), status, error) || !status.regular)
        throw std::runtime_error(kNotRegularFile);
    requireTrustedAcl(file.fd(), false, orvane_acl::file, 0, false, false);
}

} // namespace orvane_win_security
