#pragma once
// The synchronous part of a panel's start and the text a failed start leaves in the panel window:
// the plug-in's data folder made absolute, the installed page's two files, the browser program
// beside the module and the browser's data folder; each failure throws its user text.

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane {

inline constexpr const char* kStageAssets = "离线资源及工作台浏览器程序 orvane-panel-view";
inline constexpr const char* kStageSchemes = "客户方案目录";
inline constexpr const char* kStageRuntime = "Qt WebEngine 浏览器环境";
inline constexpr const char* kStageWindow = "Qt WebEngine 工作台窗口";
inline constexpr const char* kStagePage = "离线网页及安全策略";
inline constexpr const char* kPanelViewProgram = "orvane-panel-view";

// OBS's answer for the module's data folder (null when it has none), made absolute and normal.
std::filesystem::path resolveAssetRoot(const char* obsAnswer);
// Both page files must be regular files.
void checkPageFiles(const std::filesystem::path& assetRoot);
// The browser program in `moduleFolder`; it must be a regular, executable file.
std::filesystem::path panelViewProgram(const std::filesystem::path& moduleFolder);
// The browser's own data folder, beside the customer folder (not created here).
std::filesystem::path panelBrowserDataFolder();

// True when one of the variables that redirect Qt WebEngine (its helper process, resources or
// locales) is set; the browser process inherits them.
bool browserVariablesPresent();
// The text shown in the panel window after a failed start; `err` is the failing call's errno (0
// when the failure has none) and picks the advice: a data folder held by another browser process
// (EBUSY, EAGAIN) or one this account cannot write (EACCES, EPERM, EROFS).
std::string startupFailureText(const std::string& stage, const std::string& detail, const std::string& assetRoot,
                               int err, bool variablesPresent);
// The text shown when the failure text itself could not be made.
inline constexpr const char* kStartupFallbackText =
    "调色工作台启动失败，请查看 OBS 日志中的具体原因；关闭 OBS 后重新运行一键安装器，无需手动复制组件。";

} // namespace orvane
