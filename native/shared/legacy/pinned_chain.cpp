// Pinned folder chains and identity checks for the old-module and folder-retirement leases.
#include "shared/legacy/pinned_chain.h"

#include "shared/legacy/legacy_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvane_legacy::detail {

namespace fs = std::filesystem;

namespace {

// Pins a path as a row of open folder handles, each opened relative to the one before, and later
// proves that the row still matches the disk. pinChain builds the row and verifyChain walks it
// again. entryAt and renameNoReplace work relative to a handle, so swapping a folder higher up the
// path cannot redirect them. A missing entry is an ordinary false, while other trouble is thrown
// as a Failure.
const char* const kLinkOrType = "旧插件路径含有重解析点或文件类型不符，未修改";

// Expects a leading slash and skips it. "/a//b" gives "a", "" and "b", and "/" gives one empty
// part, which is how rootText comes to refuse both.
std::vector<std::string> componentsOf(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= text.size()) {
        const size_t end = text.find('/', start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string rootText(const fs::path& path) {
    std::string text = path.string();
    // The length is measured before trailing slashes are trimmed.
    if (text.size() < 2 || text.size() > 180 || text.front() != '/')
        throw Failure(location, "旧插件位置不是有效本机 OBS 目录");
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    for (const std::string& part : componentsOf(text)) {
        bool control = false;
        // Without the cast, bytes of non-ASCII names could be negative where char is signed and
        // would pass for control characters.
        for (const char c : part)
            control = control || static_cast<unsigned char>(c) < 0x20;
        if (part.empty() || part == "." || part == ".." || control)
            throw Failure(location, "旧插件路径含有不明确的目录名称");
    }
    return text;
}

// Type and link count come from the same fstat as the identity, so callers judge one consistent
// reading.
Identity identityOf(int fd, mode_t& mode, nlink_t& links) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        throw systemFailure(system_call, "无法核对旧插件文件身份", errno);
    mode = info.st_mode;
    links = info.st_nlink;
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

bool entryAt(int folderFd, const std::string& name, Identity& identity, mode_t& mode, const std::string& failure) {
    struct stat info {};
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only ENOENT means absent. Treating another error as absent could let a caller go on with
        // the name still taken.
        if (errno == ENOENT)
            return false;
        throw systemFailure(system_call, failure, errno);
    }
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    mode = info.st_mode;
    return true;
}

bool pinChain(const std::string& path, std::vector<Directory>& chain, const std::string& openFailure) {
    std::vector<std::string> names{"/"};
    // The root is handled apart because componentsOf would add an empty name for it.
    if (path != "/")
        for (const std::string& part : componentsOf(path))
            names.push_back(part);
    std::string text;
    for (const std::string& name : names) {
        // For "/opt/obs" the text grows as "/", "/opt", "/opt/obs".
        text = chain.empty() ? "/" : (text == "/" ? "/" + name : text + "/" + name);
        int error = 0;
        platform_files::File handle =
            platform_files::openFolderAt(chain.empty() ? AT_FDCWD : chain.back().handle.fd(), name, error);
        // The folders pinned so far stay in the chain, so verifyChain can still check them.
        if (error == ENOENT)
            return false;
        if (error == ENOTDIR || error == ELOOP)
            throw Failure(file_type, kLinkOrType);
        if (error != 0)
            throw systemFailure(system_call, openFailure, error);
        mode_t mode = 0;
        nlink_t links = 0;
        const Identity identity = identityOf(handle.fd(), mode, links);
        if (!S_ISDIR(mode))
            throw Failure(file_type, kLinkOrType);
        chain.push_back({std::move(handle), text, identity});
    }
    return true;
}

void verifyChain(const std::vector<Directory>& chain, const std::string& changedText) {
    for (size_t i = 0; i < chain.size(); ++i) {
        mode_t mode = 0;
        nlink_t links = 0;
        // This proves what the handle refers to, not where it is: a handle follows its folder
        // through a move. The lookup by name in the pinned parent below catches a folder that was
        // moved or replaced. The root has no parent and skips that step.
        if (identityOf(chain[i].handle.fd(), mode, links) != chain[i].identity)
            throw Failure(changed, changedText);
        if (!S_ISDIR(mode))
            throw Failure(file_type, kLinkOrType);
        if (i == 0)
            continue;
        Identity named;
        const std::string name = fs::path(chain[i].path).filename().string();
        if (!entryAt(chain[i - 1].handle.fd(), name, named, mode, changedText) || named != chain[i].identity)
            throw Failure(changed, changedText);
    }
}

void renameNoReplace(int folderFd, const std::string& from, const std::string& to) {
    // RENAME_NOREPLACE makes the test for an existing target and the rename one step in the
    // kernel, leaving no gap in which another file could appear and be overwritten.
    if (renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) != 0)
        throw systemFailure(rename_refused, "旧插件备份或恢复未完成，原件与现有文件均不会被覆盖", errno);
    fsync(folderFd); // best effort: the rename is durable once the folder is flushed
}

std::string stampedName(const char* prefix, std::atomic<unsigned long>& serial) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char name[180];
    // The serial separates names made within one millisecond and the process number separates
    // concurrent runs. snprintf would cut an overlong prefix instead of writing past the buffer.
    std::snprintf(name, sizeof name, "%s%04u%02u%02u-%02u%02u%02u-%03u-%lu-%lu", prefix,
                  static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                  static_cast<unsigned>(local.tm_mday), static_cast<unsigned>(local.tm_hour),
                  static_cast<unsigned>(local.tm_min), static_cast<unsigned>(local.tm_sec),
                  static_cast<unsigned>(millis), static_cast<unsigned long>(getpid()), ++serial);
    return name;
}

} // namespace orvane_legacy::detail
