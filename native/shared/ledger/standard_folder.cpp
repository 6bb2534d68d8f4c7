/*
 * Works out the one folder that maintenance may touch and looks for markers inside an OBS program
 * folder. installRoot derives the target anew on each call from the user's configuration folder,
 * and requireRoot compares a given path with it. The marker checks share lookAt and differ in how
 * they treat an entry that cannot be examined: existsForGuard throws, and so does
 * hasPortableMarker through it, while legacyMarkers throws only for the module and reports the
 * other markers as undecided.
 */
#include "shared/ledger/standard_folder.h"

#include "platform/file_information.h"
#include "platform/known_folders.h"
#include "platform/system_error.h"

#include <cerrno>
#include <stdexcept>
#include <string>

namespace orvane_standard {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMismatch = "标准插件维护目标不匹配，未修改文件";

struct LegacyRecord {
    uint32_t bit;
    std::string_view path;
};

constexpr LegacyRecord kLegacyRecords[] = {
    {kLegacyReceipt, "share/obs/obs-plugins/orvane-prismo/install-receipt.json"},
    {kLegacyEpoch, "share/obs/obs-plugins/orvane-prismo/installation-epoch.json"},
    {kLegacyCare, "share/obs/obs-plugins/orvane-prismo/orvane-care"},
    {kLegacyRenew, "share/obs/obs-plugins/orvane-prismo/orvane-renew"},
};

// 0 when the entry exists, else the errno of looking at it.
int lookAt(const fs::path& path) {
    platform_files::FileStatus status;
    int error = 0;
    return platform_files::statusOfPath(path, status, error) ? 0 : error;
}

// An absolute path below the file-system root: the only shape a plug-in folder can have here.
bool hasFolderShape(const fs::path& path) {
    return path.is_absolute() && path.has_relative_path();
}

} // namespace

fs::path installRoot() {
    const auto configHome = platform_folders::userConfigHome();
    if (!configHome)
        throw std::runtime_error("无法取得系统标准插件目录");
    const fs::path normal = configHome->lexically_normal();
    // The shape is tested after normalising, so a value such as "/x/.." is seen as the bare root
    // and refused.
    if (!hasFolderShape(normal))
        throw std::runtime_error("系统标准插件目录无效");
    return (normal / "obs-studio/plugins/orvane-prismo").lexically_normal();
}

void requireRoot(const fs::path& path) {
    const fs::path root = installRoot();
    // A relative path is refused outright; it is not resolved against the current folder.
    if (!path.is_absolute() || path.lexically_normal().native() != root.native())
        throw std::runtime_error(std::string(kMismatch));
}

bool existsForGuard(const fs::path& path) {
    const int error = lookAt(path);
    if (error == 0)
        return true;
    if (platform_files::isMissingError(error))
        return false;
    throw std::runtime_error("无法核对旧插件或便携模式标记，已停止安装" + platform_errors::reasonAndCode(error));
}

bool hasPortableMarker(const fs::path& obsFolder) {
    for (const std::string_view name : portableMarkers)
        if (existsForGuard(obsFolder / name))
            return true;
    return false;
}

const fs::path& legacyModuleFolder() {
    static const fs::path folder = "lib/x86_64-linux-gnu/obs-plugins";
    return folder;
}

const fs::path& legacyDllTarget() {
    static const fs::path target = legacyModuleFolder() / "orvane-prismo.so";
    return target;
}

uint32_t legacyMarkers(const fs::path& obsFolder, uint32_t* undecidable) {
    if (undecidable)
        *undecidable = 0;
    // The module goes through the throwing check, so a returned result always has a definite
    // answer for kLegacyDll.
    uint32_t found = existsForGuard(obsFolder / legacyDllTarget()) ? kLegacyDll : 0;
    for (const LegacyRecord& record : kLegacyRecords) {
        // Example: a receipt that exists and an epoch file that fails with EACCES give 2 in the
        // result and 4 in *undecidable.
        const int error = lookAt(obsFolder / record.path);
        if (error == 0)
            found |= record.bit;
        else if (!platform_files::isMissingError(error) && undecidable)
            *undecidable |= record.bit;
    }
    return found;
}

} // namespace orvane_standard
