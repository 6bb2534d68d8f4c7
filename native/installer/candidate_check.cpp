// The candidate check and its notices.
#include "installer/candidate_check.h"
#include "installer/interrupted_work.h"

#include "installer/host_probes.h"
#include "installer/installer_notes.h"
#include "installer/panel_runtime.h"
#include "installer/standard_hosts.h"

#include "maintenance/care/tree_binding.h"
#include "shared/install_tree/acl_trace.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/ledger/classification.h"
#include "shared/ledger/standard_folder.h"
#include "shared/legacy/module_lease.h"
#include "shared/legacy/retirement_lease.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recognition.h"

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace installer_diagnostics;
using orvane_win_security::TrustedInstallTree;

namespace {

// Examines one OBS installation from the candidate list and decides whether installing and
// uninstalling can be offered. selectCandidate first looks for old module copies in the hosts,
// then classifies the standard folder and inspects who owns its files. Problems from the first
// step travel in blockText, and the folder results are combined into usable; together they steer
// the buttons, the events and the upgrade decision. The rest builds the status text and a one-line
// summary, and all results are left in the Setup object.
constexpr const char* kPortableSummary = "发现便携版 OBS，Orvane不会出现在它里面。不影响这次安装。";

} // namespace

void selectCandidate(Setup& s, size_t index) {
    // at throws for an index outside the list, before any state has been reset.
    const Candidate candidate = s.candidates.at(index);
    s.resetProgress();
    s.selectedLabel = "OBS " + candidate.version + " · 64 位";
    s.installedBefore.clear();
    s.hostNoteSummary.clear();
    // Detected by the wording of the note, so changing that phrase where notes are made also
    // changes this flag.
    s.selectedUntested = !candidate.admitted && candidate.note.find("还没有测试") != std::string::npos;
    s.completedView = false;
    s.upgradeDecision = "NOT_REQUIRED";
    s.selectedExe.clear();
    // Both buttons stay off until the checks are done, so an exception that leaves this function
    // does not leave them enabled from an earlier selection.
    s.setEnabled(installButton, false);
    s.setEnabled(uninstallButton, false);
    orvane_acl::aclTrace().clear();
    s.legacyReadyCount = 0;
    s.diagnostic.observeVersion(candidate.version);
    s.event(chooseObs, started);

    s.targetText = "OBS " + candidate.version + " · 64 位\r\n" + candidate.root.string();
    s.event(checkFolder, started);
    const fs::path root = orvane_standard::installRoot();

    // Old module copies inside the hosts that load the standard folder.
    s.event(checkLegacy, started);
    std::string blockText;
    try {
        const std::vector<StandardHost> hosts = standardHosts(s, candidate.root);
        uint32_t ready = 0;
        for (const StandardHost& host : hosts) {
            uint32_t undecided = 0;
            const uint32_t markers = orvane_standard::legacyMarkers(host.root, &undecided);
            const orvane_legacy::ProbeResult probe =
                orvane_legacy::probe(host.root, [](const std::string&) { return true; });
            // Marker bits matter only when the probe status is 0: markers 4 gives state 1, markers
            // 1 gives state 0. Status 1 becomes 2, status 2 becomes 3 and anything else 4.
            const uint32_t state = probe.status == 0   ? ((markers & (2 | 4 | 8 | 16)) ? 1u : 0u)
                                   : probe.status == 1 ? 2u
                                   : probe.status == 2 ? 3u
                                                       : 4u;
            // Recorded before the throw below, so the trace also contains the host that stops the
            // scan.
            s.legacyTrace.add(host.index, markers, host.selected, state, probe.code, undecided, probe.sha256);
            if (probe.status == 1)
                ++ready;
            // The first such host ends the loop: later hosts are not probed, and legacyReadyCount
            // stays 0 because it is assigned only after the loop.
            if (probe.status >= 2)
                throw WinError("第 " + std::to_string(host.index + 1) + " 套 OBS：" + host.root.string() + "\r\n" +
                               (probe.status == 2
                                    ? "发现无法识别的Orvane旧插件文件（可能被修改过）。为安全起见没有动它，安"
                                      "装已停止。\r\n请点“导出诊断”发给我们处理。"
                                    : "旧插件文件无法安全核对，已保留。请关闭 OBS 后重新检测；若仍失败请导出"
                                      "诊断。") +
                               (probe.code ? "\r\n" + errorText(static_cast<int>(probe.code)) : ""));
        }
        s.legacyReadyCount = ready;
    } catch (const std::exception& failure) {
        // Kept instead of rethrown so the folder checks still run. A non-empty blockText later
        // disables installing, is added to the status text and marks checkLegacy as failed.
        blockText = failure.what();
    }

    // The standard folder: preview of its classification, then ownership.
    s.event(checkFolder, started);
    orvane_retire::Verdict verdict;
    try {
        { TrustedInstallTree probeTree(root, true, TrustedInstallTree::Access::write); }
        // The tree opened above has already been destroyed by its own scope; it serves only to let
        // a folder that cannot be opened this way fail here.
        orvane_retire::TreeLease lease;
        lease.prepare(root, false, orvane_retire::frozenReleases());
        verdict = lease.verdict();
    } catch (const std::exception& failure) {
        // With kind 2 and present false, a failed preview cannot count as unknownPresent, so the
        // folder is usable only if ownership is verified or a link explains the failure.
        verdict = {};
        verdict.kind = 2;
        verdict.reason = failure.what();
        verdict.releaseIndex = -1;
        verdict.present = false;
    }
    // Opened outside the try, so a failure here leaves the function. proof is passed by address
    // and has to live through the inspection.
    TrustedInstallTree tree(root, true, TrustedInstallTree::Access::write);
    const orvane_install::TrustedReceiptProof proof = tree.receiptProof();
    const orvane_install::Ownership ownership =
        orvane_install::inspectOwnership(root, orvane_maintenance_platform::guardPath, &proof);
    bool installed = ownership.receiptPresent;
    for (bool present : ownership.present)
        installed = installed || present;
    // A link in place of one of the installation's files: still this installation (the receipt
    // names its version), which an install refuses until the link is gone.
    const std::string linkInside =
        ownership.verified ? std::string() : installer_notes::linkInsideInstallation(ownership.reason);
    // Files that are there but match no known release. They still count as usable, because
    // installing renames the whole folder as a backup first.
    const bool unknownPresent = verdict.kind == 2 && !ownership.verified && verdict.present && linkInside.empty();
    const bool usable = verdict.kind == 1 || ownership.verified || unknownPresent || !linkInside.empty();

    // The last argument encodes the outcome: releaseIndex 3 is reported as 203, unrecognised files
    // as 198, and a kind 2 verdict with nothing present as 199.
    if (verdict.kind == 1)
        s.event(checkLegacy, passed, 0, 200 + static_cast<uint32_t>(verdict.releaseIndex));
    else if (verdict.kind == 2 && !ownership.verified)
        s.event(checkLegacy, verdict.present ? passed : failed, 0, verdict.present ? 198 : 199);

    // If neither branch applies, the decision stays NOT_REQUIRED. That includes unknown files
    // without a receipt, since only a receipt makes consent REQUIRED.
    if (!blockText.empty() || !usable) {
        s.upgradeDecision = "BLOCKED";
        s.event(upgradeConsent, failed);
    } else if (ownership.receiptPresent) {
        s.upgradeDecision = "REQUIRED";
        s.event(upgradeConsent, waiting_for_selection);
    }

    s.selectedExe = programOf(candidate.root);
    s.event(checkFolder, usable ? passed : failed);
    // Installing needs all three conditions. Uninstalling ignores blockText and admission, so an
    // old release can still be removed from a host that is not admitted.
    s.setEnabled(installButton, candidate.admitted && blockText.empty() && usable);
    s.setEnabled(uninstallButton, orvane_install::canRemoveReplayAccount(ownership) || verdict.kind == 1);
    s.targetText = "OBS " + candidate.version + " · 64 位\r\n" + candidate.root.string();
    s.event(chooseObs, passed);

    std::string text =
        "OBS " + candidate.version + " · 64 位（x86-64）\r\n" + candidate.root.string() + "\r\n" + candidate.note;
    // The first match wins, so a recognised old release is described as such even when ownership
    // is verified too. The final branch is reached exactly when usable is false.
    if (verdict.kind == 1)
        text += "\r\n检测到旧版Orvane V" + verdict.version +
                "（已核对安装记录和全部文件）。安装时会自动替换：旧版整个文件夹改名后留在原位置，不删除；原来的场"
                "景、滤镜和调色方案都保留。\r\n只想停用旧版、先不装新版，可在“更多”里点“卸载插件”（同样是改名保留，不删"
                "除）。";
    else if (unknownPresent)
        text +=
            "\r\n检测到本机已有Orvane插件文件，但和本安装包认识的版本对不上（可能是比本安装包更新的版本、测试版、热修版"
            "、文件缺了或被改过）。\r\n点“安装到 "
            "OBS”会先把原来整个插件文件夹改名备份（留在原位置，不删除），再装上新版。";
    else if (!linkInside.empty())
        text += "\r\n" + (verdict.version.empty() ? std::string("已识别本插件的安装") : "已识别 V" + verdict.version) +
                "，但重新安装前要先处理一个符号链接：\r\n" + linkInside;
    else if (installed && ownership.verified)
        text += ownership.version == "4.9.10" ? "\r\n本插件：" + ownership.version + "。"
                                              : "\r\n已识别 V" + ownership.version + "。";
    else if (ownership.verified)
        text += "\r\n标准目录尚未安装本插件。";
    else
        text += "\r\n" + ownership.reason +
                "\r\n安装和卸载都不可用：这些文件本安装器认不出来，不会改动它们，OBS "
                "照常使用原来的版本。请点“导出诊断”把文件发给我们，我们告诉你下一步怎么做。";
    const RuntimeProbe runtime = s.probeRuntime ? s.probeRuntime() : RuntimeProbe{};
    // This system's runtime comes from its package manager: a missing one is named, not installed.
    text += "\r\n" + std::string(orvane_webview2::kRuntimeName) +
            (runtime.state == 0   ? "：已就绪（" + installer_notes::shownVersion(runtime.version) + "）。"
             : runtime.state == 1 ? "：" + runtime.detail
                                  : "：当前无法核对；正式安装会停止并说明原因。");
    text += "\r\n标准插件目录：" + root.string() +
            "\r\n当前账户的 OBS 从这里加载插件。请正常启动 OBS，不使用 --portable 或 -p 参数。";
    if (!blockText.empty())
        text += "\r\n" + blockText;
    else if (s.legacyReadyCount.load() == 0)
        text += "\r\n未发现可加载的旧插件模块（.so）；如有历史安装记录，将原样保留。";
    else
        text += "\r\n检测到旧版Orvane（旧安装方式，" + std::to_string(s.legacyReadyCount.load()) +
                " 处）。安装时会自动停用旧版：旧插件文件改名后留在原位置，不删除；原来的场景、滤镜和调色方案都保留。";
    text += s.otherHostNotes;
    if (s.portableShortcutSeen.load())
        text += "\r\n注意：发现带 --portable 或 -p 启动参数的 OBS 快捷方式。用它打开的是“便携模式”的 "
                "OBS：它只读自己文件夹里的插件，不读本安装器装的标准插件目录，Orvane在里面不会出现。";
    if (s.portableRunningSeen.load())
        text += "\r\n注意：正在运行的 OBS 是用 --portable 或 -p "
                "参数启动的“便携模式”：它只读自己文件夹里的插件，Orvane在里面不会出现。\r\n下一步：关掉它，用不带这个参"
                "数的快捷方式（或 OBS 官网的安装版）重新打开。本安装器不支持装进便携版，不影响这次安装。";
    if (s.candidates.size() >= 2)
        text += "\r\n" + installer_notes::multiHostNote(s.candidates.size());
    text += s.archNotes;
    if (const std::string safeMode = orvane_probes::safeModeNoteNow(); !safeMode.empty())
        text += "\r\n" + safeMode;
    const InterruptedWork left = findInterruptedWork(root);
    if (left.any())
        text += "\r\n" + interruptedNotice(left);
    text += "\r\n自动选中不会改文件。操作前请正常关闭 OBS。";

    if (installed && ownership.verified)
        s.installedBefore = ownership.version;
    // Fills in only when verified ownership has not already supplied a version.
    if ((verdict.kind == 1 || !linkInside.empty()) && s.installedBefore.empty())
        s.installedBefore = verdict.version;

    // This chain picks one summary, and the two checks after it may replace it, so interrupted
    // work outranks a link, and a link outranks these host notes. The portable and safe mode cases
    // are partly found by searching the notes for fixed phrases, which must stay in step with the
    // code that writes them.
    if (s.portableShortcutSeen.load() || s.portableRunningSeen.load() ||
        s.otherHostNotes.find("便携") != std::string::npos)
        s.hostNoteSummary = kPortableSummary;
    else if (!s.otherHostNotes.empty())
        s.hostNoteSummary = "另一套 OBS 的版本还没有测试，在它里面Orvane保持原图。不影响这次安装。";
    else if (!s.archNotes.empty())
        s.hostNoteSummary = "另有 ARM 或 32 位的 OBS，装不了Orvane。不影响这次安装。";
    else if (text.find("“安全模式”启动") != std::string::npos)
        s.hostNoteSummary = "最近一次 OBS 是安全模式启动的，那时看不到Orvane是正常的。";
    if (!linkInside.empty())
        s.hostNoteSummary = "安装里有一个文件换成了符号链接，重新安装前要先删掉它；点“详情”看是哪一个。";
    if (left.any())
        s.hostNoteSummary = interruptedSummary(left);

    // Replaces the target text set earlier, because one installation serves all normally started
    // hosts.
    if (s.candidates.size() >= 2)
        s.targetText = "本机有 " + std::to_string(s.candidates.size()) +
                       " 套 OBS\r\n装一次，所有正常启动的 OBS 都能用 · 已选 OBS " + candidate.version;
    // Set after the text is complete. The failed event follows last, so it comes after the passed
    // event that a recognised folder may already have sent for checkLegacy.
    s.setStatus(text);
    if (!blockText.empty())
        s.event(checkLegacy, failed);
}

} // namespace orvane_setup
