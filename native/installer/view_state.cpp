// The window's phase line, progress texts and view record, worked out from a state snapshot.
#include "installer/view_state.h"

#include "installer/interrupted_work.h"
#include "shared/install_tree/link_refusal.h"
#include "shared/ledger/standard_folder.h"

#include <string_view>

namespace orvane_setup {

using namespace installer_diagnostics;

ViewInputs snapshot(const Setup& s) {
    ViewInputs in;
    in.busy = s.operationBusy.load();
    in.waiting = s.waitingForObs.load();
    in.removing = s.operationRemoving.load();
    in.completedView = s.completedView;
    in.progress = s.progress();
    in.stage = s.currentStage.load();
    in.outcome = s.currentOutcome.load();
    in.wantInstall = s.wantInstall.load();
    in.wantUninstall = s.wantUninstall.load();
    in.candidates = s.candidates.size();
    in.legacyReadyCount = s.legacyReadyCount.load();
    in.selectedUntested = s.selectedUntested;
    in.archNotes = s.archNotes;
    in.installedBefore = s.installedBefore;
    in.hostNoteSummary = s.hostNoteSummary;
    in.selectedLabel = s.selectedLabel;
    in.status = s.statusText();
    try {
        in.pluginFolder = orvane_standard::installRoot().string();
    } catch (const std::exception&) {
        in.pluginFolder.clear();
    }
    return in;
}

namespace {

// The phase line of a refused link: a link inside the plug-in folder is named from that folder
// on, so that its own name shows on the window's two lines; the details name its whole path.
std::string refusedLinkLine(const ViewInputs& in, const std::string& link) {
    const std::string folder = in.pluginFolder.empty() ? std::string() : in.pluginFolder + "/";
    const bool inside = !folder.empty() && link.size() > folder.size() && link.starts_with(folder);
    return "不跟随符号链接，没有改动：" + (inside ? "插件文件夹里的 " + link.substr(folder.size()) : link);
}

} // namespace

std::string phaseLine(const ViewInputs& in) {
    const int32_t s = in.stage, o = in.outcome;
    if (s == checkLegacy && o == failed)
        return "旧版检查未通过，请查看详情";
    if (s == disableLegacy)
        return "正在备份并停用旧版插件…";
    if (s == restoreLegacy)
        return "正在恢复旧版插件…";
    if (o == failed) {
        if (const std::string link = orvane_win_security::refusedLinkIn(in.status); !link.empty())
            return refusedLinkLine(in, link);
        return s == checkFolder ? "目录检查未通过，请导出诊断" : "操作未完成，请查看详情或导出诊断";
    }
    if (s == result)
        return o == passed ? "操作完成" : o == cancelled ? "已取消" : "操作未完成，请查看详情";
    if (s == findObs && o == waiting_for_selection) {
        if (in.candidates == 0)
            return in.archNotes.empty() ? "请正常打开你常用的 OBS 一次，再重新检测" : "Orvane只支持 64 位 x64 版 OBS";
        return "本机有多套 OBS，点下面的卡片选一套";
    }
    if (s == chooseObs && o == passed) {
        if (in.wantInstall)
            return in.legacyReadyCount == 0 ? "Prismo与自然美肤，装进 OBS 就能用"
                                            : "发现旧版，会先备份再安装，保留你的方案";
        return "已找到 OBS，请查看安装详情";
    }
    if (s == findObs)
        return "正在查找 OBS…";
    if (s == checkPayload)
        return "正在检查安装文件…";
    if (s == restoreFiles)
        return "正在恢复文件，请稍候…";
    return "正在处理，请稍候…";
}

ProgressTexts progressTexts(const Progress& p, bool removing) {
    const auto count = [&](const char* verb) {
        return std::string(verb) + std::to_string(p.done) + " / " + std::to_string(p.total) + " 项";
    };
    switch (p.phase) {
    case 1:
        return {removing ? "正在核对卸载条件…" : "正在核对安装条件…", "自动检查 OBS、目录与旧版插件"};
    case 2:
        return {"退出 OBS 后自动安装", "未改动插件 · 可取消等待"};
    case 3:
        return {"正在检查安装文件…", count("已读取 ")};
    case 4:
        return {"正在准备界面组件…", "已有组件自动跳过；缺少时联网补齐"};
    case 5:
        return {"正在备份旧版插件…", "保留原文件、客户方案与其他插件"};
    case 6:
        return {"正在准备插件文件…", count("已暂存 ")};
    case 7:
        return {"正在安装插件…", count("已写入 ")};
    case 8:
        return {"正在完成最后检查…", "核对文件与备份，完成后即可关闭"};
    case 9:
        return {"正在卸载插件…", "保留客户方案与其他插件"};
    case 10:
        return {"正在恢复原文件…", "请等待恢复完成，诊断仍可导出"};
    case 11:
        return removing ? ProgressTexts{"卸载完成，客户方案已保留", "卸载完成 · 100%"}
                        : ProgressTexts{"已装进你的 OBS 插件文件夹，重开 OBS 即可调色", "安装完成 · 100%"};
    case 12:
        return {removing ? "卸载未完成，请查看详情" : "安装未完成，请查看详情", "更多 → 安装详情；也可直接导出诊断"};
    case 13:
        return removing ? ProgressTexts{"可继续使用当前安装", "可继续使用当前安装"}
                        : ProgressTexts{"原有文件保留，准备好后可再次安装", "准备好后可再次点击安装"};
    default:
        return {};
    }
}

namespace {

// The room a disk-full refusal in the result text asks for ("需要约 N MB"); empty for any other
// result.
std::string neededRoom(const std::string& status) {
    constexpr std::string_view lead = "磁盘已满：这一步需要约 ";
    const size_t start = status.find(lead);
    if (start == std::string::npos)
        return {};
    const size_t from = start + lead.size();
    const size_t end = status.find(" 可用空间", from);
    return end == std::string::npos ? std::string() : status.substr(from, end - from);
}

} // namespace

Screen buildScreen(const ViewInputs& in) {
    Screen out;
    // The phase line and the idle caption.
    out.phase = phaseLine(in);
    if (!in.busy && in.progress.phase == 0)
        out.caption = in.wantInstall ? "自动备份旧版，保留你的方案与其他插件" : "更多中可重新检测 OBS 或查看详情";

    // The progress bar and its two lines.
    const Progress& p = in.progress;
    out.showBar = in.busy;
    out.marquee = in.busy && p.marquee;
    out.barValue = p.value;
    out.barState = p.phase == 12 ? 1 : p.phase == 13 ? 2 : 0;
    const bool final = p.phase >= 11 && p.phase <= 13;
    if (final || in.busy) {
        const ProgressTexts texts = progressTexts(p, in.removing);
        out.phase = texts.lead;
        out.caption = texts.caption;
    }
    std::string busyInstallText;
    if (in.busy) {
        busyInstallText = in.waiting ? "等待 OBS 退出" : in.removing ? "正在卸载…" : "正在安装…";
        out.closeEnabled = in.waiting;
        out.closeText = in.waiting ? "取消等待" : "关闭";
    }

    // The view record.
    installer_ui::View& v = out.view;
    std::string installText = in.installedBefore == "4.9.10" ? "重新安装" : "安装到 OBS";
    std::string phaseText;
    if (!in.busy && !in.completedView && in.candidates > 0)
        v.cardAction = in.candidates == 1 ? "更换" : "查看";
    const bool uninstallRun = in.removing;
    if (in.busy && in.waiting) {
        v.phase = 2;
        v.primary = 0;
        v.secondary = 13;
        v.title = "请先退出 OBS";
        v.lead = "保存工作后正常退出全部 OBS 窗口，退出后自动继续";
        v.footnote = "安装器不会强行关掉 OBS";
    } else if (in.busy) {
        v.phase = 1;
        v.primary = 0;
        v.title = uninstallRun ? "正在卸载…" : "正在安装…";
        v.lead = uninstallRun ? "保留客户方案与其他插件，请稍候" : "保留你的方案与其他插件，请稍候";
        v.footnote = "请等当前步骤完成后再关闭窗口";
    } else if (in.completedView) {
        v.phase = 3;
        v.icon = installer_ui::Icon::success;
        v.title = "安装完成";
        phaseText = recoveredLine(in.status, false);
        v.cardInstalled = true;
        v.primary = 0;
        v.links = {13};
    } else if (p.phase == 11) {
        v.icon = installer_ui::Icon::success;
        v.title = uninstallRun ? "卸载完成" : "安装完成";
        phaseText = recoveredLine(in.status, uninstallRun);
        v.primary = uninstallRun && in.wantInstall ? 11 : 0;
        v.links = {13};
    } else if (p.phase == 13) {
        v.title = uninstallRun ? "已取消卸载" : "已取消安装";
        v.primary = in.wantInstall ? 11 : 0;
        v.links = {13};
    } else if (p.phase == 12) {
        v.phase = 5;
        v.icon = installer_ui::Icon::error;
        v.title = uninstallRun ? "卸载没有完成" : "安装没有完成";
        v.primary = 18;
        v.showCaption = true;
        const bool restored = in.status.find("确认已恢复原文件") != std::string::npos ||
                              in.status.find("已恢复本次改动的原文件") != std::string::npos ||
                              in.status.find("已反向恢复") != std::string::npos ||
                              in.status.find("原有文件保持原样（改动过的已恢复原文件）") != std::string::npos;
        const std::string needed = neededRoom(in.status);
        const std::string link = orvane_win_security::refusedLinkIn(in.status);
        phaseText = !needed.empty()
                        ? (in.installedBefore.empty() ? "磁盘已满，没有写入任何文件" : "磁盘已满，原有文件没有改动")
                    : !link.empty() ? refusedLinkLine(in, link)
                    : restored      ? "原文件已恢复，OBS 和你的方案都没受影响"
                    : uninstallRun  ? "卸载没有做完，点“查看详情”看原因"
                                    : "安装没有做完，点“查看详情”看原因";
        out.caption = !needed.empty() ? "这一步需要约 " + needed + " 可用空间：腾出空间后再试。"
                      : !link.empty() ? "删掉这个链接后重新检测 OBS 再试；“查看详情”里有它指向哪里。"
                                      : "点“导出诊断”把文件发给我们，我们帮你看。";
        v.links = {19};
        if (!uninstallRun && in.wantInstall)
            v.links.push_back(11);
        installText = "重试安装";
    } else if (in.stage == findObs && in.outcome == started) {
        v.footnote = "安装前请先退出 OBS";
    } else if (in.wantInstall) {
        v.footnote = "安装前请先退出 OBS";
        if (!in.installedBefore.empty()) {
            const bool same = in.installedBefore == "4.9.10";
            v.title = same ? "重新安装Orvane" : "升级Orvane";
            phaseText = "已装过 V" + in.installedBefore +
                        (same ? "，重新安装会保留你的滤镜和参数" : "，升级会保留你的滤镜和参数");
        }
        if (!in.hostNoteSummary.empty()) {
            v.notice = true;
            out.detailsText = "详情";
            out.caption = in.hostNoteSummary;
        } else {
            v.showCaption = true;
            // "旧版" only where an older version is there to be set aside.
            out.caption = in.legacyReadyCount > 0 || (!in.installedBefore.empty() && in.installedBefore != "4.9.10")
                              ? "会自动备份旧版，保留你的方案、场景和其他插件。"
                          : !in.installedBefore.empty() ? "会先备份现有的插件文件，保留你的方案、场景和其他插件。"
                                                        : "只装进你的 OBS 插件文件夹，不动 OBS 的场景和其他插件。";
        }
    } else {
        v.phase = 4;
        v.icon = installer_ui::Icon::warning;
        v.primary = 0;
        v.secondary = 15;
        v.links = {19, 18, 13};
        v.showCaption = true;
        if (in.stage == findObs && in.outcome == failed) {
            v.title = "暂时无法检查 OBS";
            out.caption = "下一步：稍后重新检测，或导出诊断发给我们。";
        } else if (in.candidates == 0 && !in.archNotes.empty()) {
            v.title = "找到的 OBS 不是 x64 版";
            out.caption = "下一步：到 OBS 官网下载 64 位（x64）安装版，装好后重新检测。";
        } else if (in.candidates == 0) {
            v.title = "没有找到 OBS";
            out.caption = "下一步：正常打开一次常用的 OBS，再点“重新检测 OBS”。";
        } else if (in.stage == findObs && in.outcome == waiting_for_selection) {
            v.title = "请选择要安装的 OBS";
            out.caption = "本机的 OBS 都还不能直接安装，点上面的卡片逐个查看原因。";
        } else if (in.selectedUntested) {
            v.title = "这个 OBS 版本还没适配";
            phaseText = "找到 " + in.selectedLabel + "，正在适配中";
            out.caption = "下一步：换成已测试通过的 OBS 版本（名单在“查看详情”里），或等Orvane新版。";
        } else {
            v.title = "暂时不能安装";
            out.caption = "下一步：点“导出诊断”把文件发给我们，我们告诉你怎么做。";
        }
    }
    if (!phaseText.empty())
        out.phase = phaseText;
    out.installText = in.busy ? busyInstallText : installText;
    return out;
}

} // namespace orvane_setup
