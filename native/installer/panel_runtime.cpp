// The probe of the panel's web engine library and the installer's provisioning on this system.
#include "installer/panel_runtime.h"
#include "installer/installer_notes.h"

#include "platform/system_error.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace orvane_webview2 {

namespace fs = std::filesystem;

namespace {

// "5.15.13" becomes "5.15.13.0"; a version with more than four parts stays as it is (and fails the
// comparison as malformed).
std::string fourParts(std::string version) {
    size_t dots = 0;
    for (char c : version)
        dots += c == '.';
    for (; dots < 3; ++dots)
        version += ".0";
    return version;
}

} // namespace

// Order matters: probeWebView2Runtime returns the first adequate version it meets, so an earlier
// folder wins even over a newer version in a later one.
std::vector<fs::path> engineLibraryFolders() {
    return {"/usr/lib/x86_64-linux-gnu", "/usr/lib64"};
}

// Three outcomes: found with a version, error set, or neither, which means not registered. The
// link is read and its target checked through one directory descriptor, so both steps see the same
// folder even if the path is renamed meanwhile.
RuntimeRegistryValue runtimeRegistryValue(const fs::path& folder, const std::string& library) {
    RuntimeRegistryValue value;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        // A folder that does not exist counts as absence. As an error it would make the whole
        // probe indeterminate wherever one of the searched folders is missing.
        if (errno != ENOENT && errno != ENOTDIR)
            value.error = std::string(kRuntimeName) + " 的库链接无法读取" + platform_errors::reasonAndCode(errno);
        return value;
    }
    // readlinkat neither terminates the text nor reports truncation, so a completely filled buffer
    // is treated as possibly cut off: 512 bytes is the longest target accepted.
    char target[513];
    const ssize_t length = ::readlinkat(dir, library.c_str(), target, sizeof target);
    // Saved at once because fstatat and close below can overwrite errno.
    const int readError = errno;
    struct stat facts {};
    // Flag 0 follows further links, so a chain ending in a regular file passes, while a dangling
    // link ends as not registered.
    const bool regular = length > 0 && length < static_cast<ssize_t>(sizeof target) &&
                         ::fstatat(dir, std::string(target, static_cast<size_t>(length)).c_str(), &facts, 0) == 0 &&
                         S_ISREG(facts.st_mode);
    const int statError = errno;
    ::close(dir);
    if (length < 0) {
        // Absent, or not a link (a plain file carries no version): not registered.
        if (readError != ENOENT && readError != EINVAL && readError != ENOTDIR)
            value.error = std::string(kRuntimeName) + " 的版本无法读取" + platform_errors::reasonAndCode(readError);
        return value;
    }
    if (length < 2 || length >= static_cast<ssize_t>(sizeof target))
        return value;
    const std::string name(target, static_cast<size_t>(length));
    if (!regular) {
        if (statError != ENOENT && statError != ENOTDIR && statError != ELOOP && statError != 0)
            value.error = std::string(kRuntimeName) + " 的版本读取失败" + platform_errors::reasonAndCode(statError);
        return value;
    }
    // The file extends the link's name, whose last part is the major version: the whole version
    // follows ".so." (libQt5WebEngineCore.so.5 -> libQt5WebEngineCore.so.5.15.13 is 5.15.13).
    const std::string prefix = library + ".";
    // For libQt5WebEngineCore.so.5, ".so." starts at 19, so the version is cut from offset 23 and
    // keeps its major part. The name must still begin with the whole link name plus a dot, which
    // rejects a target such as libQt5WebEngineCore.so.50.
    const size_t so = library.rfind(".so.");
    const size_t versionAt = so == std::string::npos ? prefix.size() : so + 4;
    if (name.find('/') != std::string::npos || !name.starts_with(prefix) || name.size() == prefix.size())
        return value;
    value.found = true;
    value.version = fourParts(name.substr(versionAt));
    return value;
}

RuntimeProbe probeWebView2Runtime(const std::vector<fs::path>& folders) {
    std::vector<RuntimeRegistryValue> reads;
    for (const fs::path& folder : folders)
        reads.push_back(runtimeRegistryValue(folder, kEngineLibrary));
    std::string error, best;
    for (const RuntimeRegistryValue& read : reads) {
        // An error does not stop the loop, since a later folder may still hold an adequate
        // version; the first one is kept for the message.
        if (!read.error.empty() && error.empty())
            error = read.error;
        if (!read.found)
            continue;
        if (compareVersions(read.version, kEngineMinimumVersion) >= 0)
            return {0, read.version, ""};
        if (best.empty() || compareVersions(read.version, best) > 0)
            best = read.version;
    }
    // Comes before the missing result because the unreadable folder might hold a good version.
    if (!error.empty())
        return {2, "", error};
    return {1, best,
            (best.empty() ? "未检测到 " + std::string(kRuntimeName)
                          : std::string(kRuntimeName) + " 版本过旧：" + installer_notes::shownVersion(best)) +
                std::string("\r\n面板的浏览器引擎 Qt WebEngine 5 由系统软件包 ") + kEnginePackage +
                " 提供，请先用系统的软件包管理器安装或更新它。"};
}

EnsureResult ensureWebView2Runtime(const std::function<RuntimeProbe()>& probe) {
    EnsureResult result;
    RuntimeProbe found;
    try {
        // Without a callback the default record has state 2, so the result is an indeterminate
        // failure and not a missing runtime.
        found = probe ? probe() : RuntimeProbe{};
    } catch (const std::exception& failure) {
        result.error = std::string("Qt WebEngine detection failed: ") + failure.what();
        return result;
    }
    if (found.state == 0) {
        result.ok = true;
        result.version = found.version;
    } else {
        result.error = found.detail.empty() ? "Qt WebEngine detection was indeterminate" : found.detail;
    }
    return result;
}

} // namespace orvane_webview2
