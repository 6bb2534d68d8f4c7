// Start-up checks of a panel and its failure text.
#include "panel/panel_startup.h"

#include "platform/system_error.h"

#include <cerrno>
#include "studio/schemes/scheme_store.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace orvane {
namespace fs = std::filesystem;

fs::path resolveAssetRoot(const char* obsAnswer) {
    if (obsAnswer == nullptr)
        throw std::runtime_error("无法找到插件离线资产目录");
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(obsAnswer), error);
    if (error || !absolute.has_root_directory() || std::string_view(obsAnswer).empty())
        throw std::runtime_error(std::string("无法解析插件离线资产绝对目录：") + obsAnswer);
    return absolute.lexically_normal();
}

void checkPageFiles(const fs::path& assetRoot) {
    for (const char* name : {"index.html", "app.js"}) {
        const fs::path file = assetRoot / "app" / name;
        std::error_code error;
        const fs::file_status status = fs::status(file, error);
        if (fs::is_regular_file(status))
            continue;
        int code = error ? error.value() : 0;
        if (!error && status.type() == fs::file_type::not_found)
            code = ENOENT;
        throw std::runtime_error("离线工作台文件不可用：" + file.string() +
                                 (code == 0 ? "（不是普通文件）" : "（" + platform_errors::errnoDetail(code) + "）"));
    }
}

fs::path panelViewProgram(const fs::path& moduleFolder) {
    const fs::path program = moduleFolder / kPanelViewProgram;
    std::error_code error;
    int code = 0;
    if (!fs::is_regular_file(program, error))
        code = error ? error.value() : ENOENT;
    else if (::access(program.c_str(), X_OK) != 0)
        code = errno;
    if (code != 0)
        throw std::runtime_error("工作台浏览器程序无法启动：" + program.string() + "（" +
                                 platform_errors::errnoDetail(code) + "）");
    return program;
}

fs::path panelBrowserDataFolder() {
    return customerDirectory().parent_path() / "V4.4-WebView缓存";
}

bool browserVariablesPresent() {
    for (const char* name :
         {"QTWEBENGINEPROCESS_PATH", "QTWEBENGINE_RESOURCES_PATH", "QTWEBENGINE_LOCALES_PATH"})
        if (std::getenv(name) != nullptr)
            return true;
    return false;
}

std::string startupFailureText(const std::string& stage, const std::string& detail, const std::string& assetRoot,
                               int err, bool variablesPresent) {
    std::string advice;
    if (err == EBUSY || err == EAGAIN)
        advice = "有另一个浏览器进程正占着工作台的数据目录。请完全退出 OBS（不要留下 obs 和 "
                 "orvane-panel-view 进程），再重新打开；重新运行安装器没有用。";
    else if (err == EACCES || err == EPERM || err == EROFS)
        advice = "工作台的数据目录当前账户写不进去。请不要用 root 或其他账户的身份运行 OBS，用当前登录的账户直接打开 "
                 "OBS；重新运行安装器没有用。";
    else
        advice = "请关闭 OBS 后重新运行一键安装器修复；无需手动复制组件。";
    std::string text = "调色工作台启动失败（" + stage + "）\n" + detail + "\n资源目录：" + assetRoot + "\n" + advice;
    if (variablesPresent)
        text += "\n另外发现这台电脑设置了 QTWEBENGINE "
                "开头的环境变量（多半是别的程序留下的），它会把工作台的浏览器内核引到别处。";
    return text + "\n错误详情也已写入 OBS 日志。";
}

} // namespace orvane
