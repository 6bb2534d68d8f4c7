// Which OBS installations load the standard folder, and which helper programs must be closed.
#include "installer/standard_hosts.h"

#include "installer/installer_notes.h"

#include "shared/install_tree/helper_guard.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/standard_folder.h"

#include <algorithm>
#include <cctype>

namespace orvane_setup {

namespace fs = std::filesystem;

// Works out which OBS folders an install concerns and stops it while old helper programs from them
// still run. standardHosts throws if the chosen root is portable or not among the candidates;
// other portable ones are left out with a note, while ones not admitted get a note but stay in the
// list. requireInstallProcessesClosed takes such a list and compares the folder of each helper's
// program file with the standard root and the hosts.
std::vector<StandardHost> standardHosts(Setup& setup, const fs::path& chosenRoot) {
    if (orvane_standard::hasPortableMarker(chosenRoot))
        throw std::runtime_error("此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装");
    setup.otherHostNotes.clear();
    std::vector<StandardHost> hosts;
    bool selectedSeen = false;
    for (size_t i = 0; i < setup.candidates.size(); ++i) {
        const Candidate& candidate = setup.candidates[i];
        const bool selected = candidate.root == chosenRoot;
        if (!selected && orvane_standard::hasPortableMarker(candidate.root)) {
            setup.otherHostNotes += "\r\n" + installer_notes::portableHostNote(candidate.root);
            continue;
        }
        if (!selected && !candidate.admitted)
            setup.otherHostNotes += "\r\n" + installer_notes::otherHostNote(candidate.root, candidate.version);
        // The number is the position in setup.candidates, not in this list: if candidate 1 is
        // skipped, candidate 2 lands at hosts[1] but keeps 2.
        hosts.push_back({candidate.root, static_cast<uint32_t>(i), selected});
        selectedSeen = selectedSeen || selected;
    }
    if (!selectedSeen)
        throw std::runtime_error("选中的OBS不在本次完整检测结果内，请重新检测");
    return hosts;
}

void requireInstallProcessesClosed(const Setup& setup, const std::vector<StandardHost>& hosts, const fs::path& root) {
    setup.requireClosed();
    orvane_win_security::requireMaintenanceHelpersClosed({root}, 0);
    std::error_code error;
    fs::directory_iterator it(setup.env.procRoot, error);
    if (error)
        throw WinError("无法核对旧版维护进程。" + errorText(error.value()));
    // Matches a backup folder lying directly in the given place, such as orvane-color-backup-1 in
    // the root, but not one nested deeper.
    const auto backupInside = [](const fs::path& folder, const fs::path& place) {
        return folder.parent_path() == place && folder.filename().string().starts_with("orvane-color-backup-");
    };
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string pid = it->path().filename().string();
        // Only names made of digits are process ids; the other entries are skipped.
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
        if (folder == root / "data" || backupInside(folder, root))
            throw WinError("标准目录的维护或更新助手仍在运行，请正常关闭后重试。");
        for (const StandardHost& host : hosts)
            if (folder == host.root / "share/obs/obs-plugins/orvane-prismo" || backupInside(folder, host.root))
                throw WinError("旧版维护或更新助手仍在运行，请正常关闭后重试：\r\n" + host.root.string());
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if done.
    // Without this check a partial scan would pass for a full one.
    if (error)
        throw WinError("维护进程检测未完整完成。" + errorText(error.value()));
}

} // namespace orvane_setup
