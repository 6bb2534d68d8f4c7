#pragma once
// The one place the system installs into, the standard plug-in folder (OBS's per-user plug-in
// folder for this module: <config home>/obs-studio/plugins/orvane-prismo), the exact check of a
// maintenance target, and the markers of an OBS program folder: portable mode and the traces of
// the old layout, where the module and its data lived inside the OBS program folder.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orvane_standard {

// The standard plug-in folder, absolute and lexically normal. Throws "无法取得系统标准插件目录"
// when no configuration folder is known and "系统标准插件目录无效" when it is not absolute or is
// the bare file-system root.
std::filesystem::path installRoot();

// Returns only when path is exactly the standard plug-in folder (after lexical normalisation;
// names are compared exactly, a trailing separator differs); otherwise throws
// "标准插件维护目标不匹配，未修改文件". Errors of installRoot pass through.
void requireRoot(const std::filesystem::path& path);

// Whether the entry exists (a folder or a link counts; a link is not followed). Throws
// "无法核对旧插件或便携模式标记，已停止安装" and the system's reason with its errno
// ("（权限不够，错误码 13）") when that cannot be decided.
bool existsForGuard(const std::filesystem::path& path);

// Marker names that put OBS in portable mode, tested in this order inside an OBS program folder.
inline constexpr std::string_view portableMarkers[] = {"portable_mode", "obs_portable_mode", "portable_mode.txt",
                                                       "obs_portable_mode.txt"};

// Whether any portable-mode marker exists in the OBS program folder; throws as existsForGuard at
// the first name that cannot be decided.
bool hasPortableMarker(const std::filesystem::path& obsFolder);

// The folder an OBS installation loads its own modules from, relative to its program folder (the
// prefix, /usr for Debian's OBS: /usr/lib/x86_64-linux-gnu/obs-plugins), and the old layout's
// module in it. The old layout kept its data in share/obs/obs-plugins/orvane-prismo.
const std::filesystem::path& legacyModuleFolder();
const std::filesystem::path& legacyDllTarget();

// Bits of the old layout's markers.
inline constexpr uint32_t kLegacyDll = 1;
inline constexpr uint32_t kLegacyReceipt = 2;
inline constexpr uint32_t kLegacyEpoch = 4;
inline constexpr uint32_t kLegacyCare = 8;
inline constexpr uint32_t kLegacyRenew = 16;

// The old-layout markers found in the OBS program folder. The module's check throws as
// existsForGuard; a record or program whose presence cannot be decided is left out of the result
// and reported in *undecidable (when given).
uint32_t legacyMarkers(const std::filesystem::path& obsFolder, uint32_t* undecidable = nullptr);

} // namespace orvane_standard
