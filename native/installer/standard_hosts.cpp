// Which OBS installations load the standard folder, and which helper programs must be closed.
#include "installer/standard_hosts.h"

#include "shared/install_tree/helper_guard.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/standard_folder.h"

#include <algorithm>
#include <cctype>

namespace orvane_setup {

namespace fs = std::filesystem;

std::vector<StandardHost> standardHosts(Setup& setup, const fs::path& chosenRoot) {
    setup.otherHostNotes.clear();
    const auto chosen = std::find_if(setup.candidates.begin(), setup.candidates.end(),
                                     [&](const Candidate& c) { return c.root == chosenRoot; });
    if (chosen == setup.candidates.end())
        throw std::runtime_error("选中的OBS不在本次完整检测结果内，请重新检测");
    if (orvane_standard::hasPortableMarker(chosenRoot))
        throw std::runtime_error("此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装");
    std::vector<StandardHost> hosts;
    for (size_t i = 0; i < setup.candidates.size(); ++i) {
        const Candidate& candidate = setup.candidates[i];
        const bool selected = candidate.root == chosenRoot;
        const bool portable = !selected && orvane_standard::hasPortableMarker(candidate.root);
        if (selected || (candidate.admitted && !portable))
            hosts.push_back({candidate.root, static_cast<uint32_t>(i), selected});
        if (!selected && portable)
            setup.otherHostNotes += "\r\n另一套 OBS（" + candidate.root.string() +
                                    "）带有便携模式标记：它不加载标准插件目录，Orvane不会出现在它里面。";
        else if (!selected && !candidate.admitted)
            setup.otherHostNotes += "\r\n另一套 OBS（" + candidate.root.string() + "，版本 " + candidate.version +
                                    "）还没有测试：在它里面Orvane保持原图。";
    }
    return hosts;
}

void requireInstallProcessesClosed(const Setup& setup, const std::vector<StandardHost>& hosts, const fs::path& root) {
    setup.requireClosed();
    orvane_win_security::requireMaintenanceHelpersClosed({root}, 0);
    std::vector<fs::path> places = {root};
    for (const StandardHost& host : hosts)
        places.push_back(host.folder);
    std::error_code error;
    fs::directory_iterator it(setup.env.procRoot, error);
    if (error)
        throw WinError("无法核对旧版维护进程。" + errorText(error.value()));
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::error_code readError;
        const fs::path image = fs::read_symlink(it->path() / "exe", readError);
        if (readError)
            continue; // another user's process or one that just ended: not this installation's
        const std::string name = image.filename().string();
        if (name != "orvane-care" && name != "orvane-renew")
            continue;
        const fs::path folder = image.parent_path();
        for (const fs::path& place : places) {
            const bool dataFolder = folder == place / "data";
            const bool oldFolder = folder == place / "data/obs-plugins/orvane-prismo";
            const bool backup =
                folder.parent_path() == place && folder.filename().string().starts_with("orvane-color-backup-");
            if (dataFolder || oldFolder || backup)
                throw WinError("旧版维护或更新助手仍在运行，请正常关闭后重试：\r\n" + folder.string());
        }
    }
    if (error)
        throw WinError("维护进程检测未完整完成。" + errorText(error.value()));
}

} // namespace orvane_setup
