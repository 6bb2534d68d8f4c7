// The maintenance program's confirmation, approval record, result report and stop texts.
#include "maintenance/care/care_texts.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/root_key.h"

#include <nlohmann/json.hpp>

namespace orvane_care {

// Builds the maintenance program's texts, with CRLF line breaks, and its JSON approval record from
// values handed in. profileFolder is the one place that spells out where profiles lie, and the
// result text derives its folder from it. An absent optional path is replaced by a worded
// description of the place. On success resultText adds tracesText and ownDataStaysText to the
// outcome of each root.
std::filesystem::path profileFolder(const std::filesystem::path& configHome) {
    return configHome / "Orvane" / "Prismo" / "客户方案" / "主播档案";
}

std::string profilesStayText(const std::optional<std::filesystem::path>& profiles) {
    return "主播档案和登记的人脸不在插件文件夹里，卸载后仍留在" +
           (profiles ? "：\r\n" + profiles->string() + "\r\n"
                     : std::string("你的用户配置文件夹（Orvane/Prismo/客户方案/主播档案）。")) +
           "要一起删掉，请在卸载前打开 OBS "
           "里Orvane工作台的“美型”页，在“主播档案”里点“删除全部主播数据”；卸载后也可以直接删掉这个文件夹。";
}

std::string confirmationText(const std::vector<InspectedRoot>& roots,
                             const std::optional<std::filesystem::path>& profiles) {
    std::string text = "将卸载你的 OBS 插件文件夹里的Orvane插件。你打开的 OBS 都会停止加载它：\r\n";
    for (const InspectedRoot& item : roots)
        text += "\r\n" + item.root.string() + "（" + item.ownership.version + "）";
    text += "\r\n\r\n全部目录先备份，再卸载；失败时完整恢复。";
    text +=
        "\r\nOBS 配置、其他插件和系统的 Qt WebEngine（工作台的浏览组件）保留。确认后工作台关闭，请正常退出所有 OBS；"
        "维护窗口独立保留，不会结束进程。本次仅处理上方固定的插件文件夹，不移除其他位置的副本。";
    text += "\r\n\r\n" + profilesStayText(profiles);
    return text + "\r\n\r\n确认继续？";
}

// The JSON object keeps its keys sorted, and each target row fills one place in both arrays, found
// or not, so positions always match the target table. With the first row found and the second
// missing, present starts with true, false and hashes with the digest and an empty string.
std::string approvedRoots(const std::vector<InspectedRoot>& roots) {
    nlohmann::json list = nlohmann::json::array();
    for (const InspectedRoot& item : roots) {
        nlohmann::json hashes = nlohmann::json::array();
        nlohmann::json present = nlohmann::json::array();
        for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
            // A present list shorter than the target table leaves the remaining rows absent. A
            // found row without a digest makes at() throw.
            const bool found = row < item.ownership.present.size() && item.ownership.present[row];
            present.push_back(found);
            hashes.push_back(found ? item.ownership.presentDigests.at(row) : std::string());
        }
        list.push_back({{"hashes", std::move(hashes)},
                        {"present", std::move(present)},
                        {"receiptHash", item.ownership.receiptDigest},
                        {"root", orvane_install::rootKey(item.root)},
                        {"version", item.ownership.version}});
    }
    // Written on one line with non-ASCII characters kept as they are; strict makes invalid UTF-8
    // throw instead of being replaced or dropped.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::string tracesText(const std::vector<std::filesystem::path>& left) {
    if (left.empty())
        return "安装器的记录（installations.json）和工作台浏览器的缓存（V4.4-WebView缓存）也已删除，安装时新建的文件夹"
               "空了的也已删除。";
    std::string text = "以下安装痕迹没能删除，可以手动删掉：";
    for (const std::filesystem::path& path : left)
        text += "\r\n" + path.string();
    return text;
}

std::string ownDataStaysText(const std::optional<std::filesystem::path>& configHome) {
    // parent_path drops the last folder because the colour schemes are named here too: the path
    // shown ends in 客户方案, not in 主播档案.
    return "你自己的数据没有删除：主播档案、登记的人脸和调色方案仍在" +
           (configHome ? "：\r\n" + profileFolder(*configHome).parent_path().string() +
                             "\r\n不再需要时可以直接删掉这个文件夹。"
                       : std::string("你的用户配置文件夹（Orvane/Prismo/客户方案）里。"));
}

std::string resultText(const orvane_install::MaintenanceResult& result, const AfterUninstall& after) {
    std::string text = result.successful ? "插件卸载完成，安装代次已失效" : "卸载未完成，请核对恢复记录";
    if (!result.successful)
        text += "\r\n" + result.message;
    for (const orvane_install::MaintenanceRootResult& item : result.roots) {
        text += "\r\n\r\n" + item.root.string() + "\r\n";
        // removed is tested first and wins over originalsKept; the third text is for a root where
        // neither holds.
        text += item.removed         ? "已卸载"
                : item.originalsKept ? "未完成；原文件保留或已恢复"
                                     : "恢复不完整，请保留备份并联系Merrow调试";
        if (!result.successful)
            text += "\r\n备份：" + item.backup.string();
        if (!item.detail.empty())
            text += "\r\n" + item.detail;
    }
    // A failure returns here, so after is read only for a successful uninstall.
    if (!result.successful)
        return text + "\r\n\r\n维护副本和备份已保留，便于恢复。";
    // A committed uninstall keeps no copy of what it removed.
    text += "\r\n\r\n插件文件夹里没有留下插件文件的备份";
    text += after.ownCopyGone ? "，维护副本也已删除。"
                              : "；维护副本没能删除，下次打开安装器或本维护程序时会删除：\r\n" + after.ownCopy.string();
    text += "\r\n" + tracesText(after.tracesLeft);
    if (after.lockGone)
        text += "安装锁文件也已删除。";
    return text + "\r\n\r\n" + ownDataStaysText(after.configHome);
}

std::string stopText(const std::string& message) {
    return "维护已停止。\r\n" + message;
}

} // namespace orvane_care
