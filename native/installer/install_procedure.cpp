// The install, upgrade and reinstall of the plug-in into the standard folder, on the worker:
// wait for OBS, prove the host and the folder, set an old or unknown folder aside, refuse an
// unfinished transaction, read and prove the payload, lock OBS's program files, disable old
// module copies, write everything as one recorded transaction and word the result.
#include "installer/panel_runtime.h"
#include "installer/setup_state.h"
#include "installer/standard_hosts.h"
#include "installer/tree_steps.h"
#include "installer/unfinished_work.h"

#include "maintenance/care/maintenance_platform.h"
#include "maintenance/care/tree_binding.h"
#include "shared/host/disk_facts.h"
#include "shared/install_tree/acl_trace.h"
#include "shared/install_tree/helper_guard.h"
#include "shared/install_tree/replace_retry.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/journal/backup_retention.h"
#include "shared/journal/journal_record.h"
#include "shared/ledger/classification.h"
#include "shared/ledger/payload_bound.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/ledger/standard_folder.h"
#include "shared/legacy/disable_batch.h"
#include "shared/legacy/legacy_failure.h"
#include "shared/legacy/retirement_lease.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recognition.h"
#include "shared/ownership/recorded_account.h"
#include "shared/release/payload_identity.h"

#include "installer/discovery_index.h"
#include "installer/installer_notes.h"
#include "platform/process_mitigation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace installer_diagnostics;
using orvane_win_security::TrustedInstallTree;

namespace {

// Runs one installation from host check to result text. Install::run drives the order: wait for
// OBS, inspect old modules, recover interrupted work, retire an old folder, ask for consent, check
// the payload, then write through a recorded transaction. The other methods share its members,
// above all the host list, the legacy batch, the tree and the confirmed ownership.
// confirmStillSafe is called again before changes, because OBS or another process may start at any
// moment. Failures before the write stage leave as exceptions; from there on they become an
// outcome, so old modules can still be settled and a result worded.
constexpr const char* kRelease = "4.9.10";
constexpr uint64_t kResourceLimit = orvane_install::payloadFileBound;
// What the installer keeps of its backups, said where a backup is named.
constexpr const char* kBackupRule =
    "（只保留最近一次安装的备份；更早的备份已删除。没做完的安装或卸载的备份会留到下次运行时恢复。）";

// The defaulted comparison follows member order, so 4.10.0 is greater than 4.9.10, which a text
// comparison would get wrong.
struct Triple {
    long major = 0, minor = 0, patch = 0;
    auto operator<=>(const Triple&) const = default;
};

Triple parseVersionTriple(const std::string& text) {
    Triple t;
    // Each %*c swallows one separator. Scanning stops at the first mismatch and the rest stays 0:
    // "4.9" gives 4, 9, 0.
    std::sscanf(text.c_str(), "%ld%*c%ld%*c%ld", &t.major, &t.minor, &t.patch);
    return t;
}

// What the consent question may say was checked: every recorded file, or only those still there
// when a verified installation lacks some (the repair route accepts it). A row recorded as no file
// (a model this release does not ship) was never laid down, so it is not missing.
std::string checkedText(const orvane_install::Ownership& ownership) {
    size_t missing = 0;
    // Both lists are bounded separately. A missing row without a recorded digest counts as
    // missing, since it cannot be recognised as one shipped without a file.
    for (size_t row = 0; row < ownership.recordedCount && row < ownership.present.size(); ++row) {
        const bool shippedEmpty =
            row < ownership.recordedDigests.size() && ownership.recordedDigests[row] == orvane_install::noFileDigest;
        missing += !ownership.present[row] && !shippedEmpty;
    }
    if (missing == 0)
        return "已核对安装记录和全部插件文件。";
    return "已核对安装记录和现有的插件文件；记录中的 " + std::to_string(missing) + " 个插件文件已缺失，安装时会补齐。";
}

// Builds 32 lower-case hex digits from the low four bits of successive random values, the same
// form that run() demands of an epoch id it takes over.
std::string freshEpochId() {
    std::random_device random;
    static const char* hex = "0123456789abcdef";
    std::string id;
    while (id.size() < 32)
        id += hex[random() & 15];
    return id;
}

// A file held open for the length of the install.
struct HeldFile {
    int fd = -1;
    // A failed open leaves -1 and throws nothing, so whoever creates one must test fd. O_CLOEXEC
    // keeps the descriptor out of programs started meanwhile.
    explicit HeldFile(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~HeldFile() {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice, the second time perhaps one that by then
    // belongs to another file.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
};

// Row `row`'s payload; no bytes for a row this release ships as no file.
std::vector<uint8_t> readResource(Setup& setup, size_t row) {
    if (!setup.resource)
        throw WinError("安装资源缺失，请重新取得完整安装包。");
    std::vector<uint8_t> bytes = setup.resource(orvane_install::targets[row].resourceId);
    // Empty bytes are legal only for a row the release ships as no file; for any other row they
    // mean an incomplete package.
    if (bytes.empty() && !orvane_install::shippedAsNoFile(row))
        throw WinError("安装资源缺失，请重新取得完整安装包。");
    if (bytes.size() > kResourceLimit)
        throw WinError("安装资源大小异常，请重新取得完整安装包。");
    return bytes;
}

// The advice for a rename refused because the system's link protection is not in force.
std::string linkProtectionAdvice() {
    // Starts at 0, so a protection is worded as in force only if the call sets its bit.
    uint32_t policy = 0;
    platform_mitigation::readLinkProtections(policy);
    return installer_notes::linkProtectionAdvice((policy & platform_mitigation::kProtectedSymlinks) != 0,
                                                 (policy & platform_mitigation::kProtectedHardlinks) != 0);
}

// The models this release ships as no file, each worded as the plug-in words a missing model: the
// depth model's absence as the depth helper reports it.
std::string missingModelLines() {
    std::string text;
    bool rulerMissing = false;
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        if (!orvane_install::shippedAsNoFile(row))
            continue;
        const fs::path path = orvane_install::targetPath(row);
        // Rows in the anchor_ruler folder are gathered into a single line after the loop. The
        // depth model must be tested before the general .onnx case, which would also match it;
        // other kinds of file are passed over without a line.
        if (path.parent_path().filename() == "anchor_ruler")
            rulerMissing = true;
        else if (path.filename() == "depth_anything_v2_small.onnx")
            text += "\r\n深度模型缺失：本安装包不带 " + path.filename().string() + "，多人前后顺序只按骨架判断。";
        else if (path.extension() == ".onnx")
            text += "\r\n模型缺失：本安装包不带 " + path.filename().string() + "，用到它的功能不会启用。";
    }
    if (rulerMissing)
        text += "\r\n识别标尺缺失：本安装包不带 anchor_ruler，人物识别不会启用。";
    return text;
}

// Holds the state of a single run. The counters, the batch and the legacy flag are not reset, so a
// further attempt needs a new object. The Setup is only referenced and must outlive it.
class Install {
public:
    explicit Install(Setup& setup) : s_(setup) {}
    void run();

private:
    Setup& s_;
    fs::path obsRoot_, root_, backup_;
    std::vector<StandardHost> hosts_;
    orvane_legacy_flow::Batch batch_;
    // Set only after the batch has been disabled. Before that the old modules are still in place,
    // and confirmStillSafe would take them for modules that came back.
    bool legacyDisabled_ = false;
    std::shared_ptr<TrustedInstallTree> tree_;
    // The ownership found when the user was asked. It is later compared with a second inspection
    // and handed to the transaction, so what is replaced is what the user agreed to.
    orvane_install::Ownership confirmed_;
    orvane_webview2::EnsureResult runtime_;
    size_t staged_ = 0, committed_ = 0;

    void stage(uint32_t stage, uint32_t outcome, uint32_t target = 255) { s_.event(stage, outcome, 0, target); }
    // The bar moves to a phase with its value raised to at least `raise`.
    void moveTo(int32_t phase, size_t raise, size_t done, size_t total, bool marquee) {
        // Captures by value, so the update does not depend on this call's arguments staying alive.
        // Taking the maximum keeps the bar from moving backwards between phases.
        s_.updateProgress([=](Progress& p) {
            p.phase = phase;
            p.value = std::max(p.value, static_cast<uint32_t>(raise));
            p.done = static_cast<uint32_t>(done);
            p.total = static_cast<uint32_t>(total);
            p.marquee = marquee;
        });
    }
    // The bar shows that original files are being put back.
    void restoring() {
        s_.updateProgress([](Progress& p) {
            p.phase = 10;
            p.value = std::min<uint32_t>(p.value, 999);
            p.done = p.total = 0;
            p.marquee = true;
        });
    }
    void confirmStillSafe();
    bool receiptAbsent();
    void prepareLegacy();
    bool retireIfNeeded();
    bool consent();
    void refuseUnfinishedTransaction(const orvane_install::PathGuard& guard);
};

// Throws as soon as one condition no longer holds. It serves recovery, the tree's recheck, the
// hook before own changes and several points in run(), so it must work before the legacy batch is
// disabled as well as after.
void Install::confirmStillSafe() {
    s_.requireClosed();
    orvane_win_security::requireMaintenanceHelpersClosed({root_}, 0);
    standardHosts(s_, obsRoot_);
    requireInstallProcessesClosed(s_, hosts_, root_);
    for (const auto& item : batch_.items)
        item.lease->verify();
    if (legacyDisabled_)
        for (const StandardHost& host : hosts_) {
            const fs::path old = host.root / orvane_standard::legacyDllTarget();
            // An old module that is back beside the new one could be loaded by OBS as well, so the
            // installation stops here.
            if (orvane_standard::existsForGuard(old)) {
                s_.legacyTrace.add(host.index, 1, host.selected, orvane_legacy_flow::legacy_module_reappeared, 0, 0,
                                   "");
                throw WinError("旧插件模块（.so）重新出现在 OBS 加载目录，已停止安装：\r\n" + old.string());
            }
        }
}

bool Install::receiptAbsent() {
    const fs::path receipt = root_ / orvane_install::installationReceiptTarget;
    // The path is inspected before it is probed, so an objection of the tree comes out as an
    // exception and is not mistaken for an absent receipt.
    tree_->inspectExisting(receipt);
    return !orvane_install::journal::anyObjectAt(receipt);
}

// Only inspects and collects: a lease is prepared per host, and nothing is renamed until run()
// calls disableAll. It needs hosts_ to be filled. One host that cannot be inspected ends the whole
// installation, with its number counted from 1 for the user.
void Install::prepareLegacy() {
    stage(checkLegacy, started);
    batch_.trace = &s_.legacyTrace;
    for (const StandardHost& host : hosts_) {
        uint32_t undecidable = 0;
        const uint32_t markers = orvane_standard::legacyMarkers(host.root, &undecidable);
        auto lease = std::make_unique<orvane_legacy::Lease>();
        try {
            lease->prepare(
                host.root, [](const std::string&) { return true; }, true);
        } catch (const std::exception& failure) {
            s_.legacyTrace.add(host.index, markers, host.selected, orvane_legacy_flow::inspection_failed,
                               errorCode(failure.what()), undecidable, "");
            throw WinError("第 " + std::to_string(host.index + 1) + " 套 OBS：" + host.root.string() + "\r\n" +
                           failure.what());
        }
        // A module found by the lease outranks the markers. Without one, any of the bits 2, 4, 8
        // or 16 means that only remnants exist: markers 6 gives metadata_only_preserved, markers 1
        // gives no_legacy_module.
        const uint32_t state = lease->present()               ? orvane_legacy_flow::known_module_upgrade_available
                               : (markers & (2 | 4 | 8 | 16)) ? orvane_legacy_flow::metadata_only_preserved
                                                              : orvane_legacy_flow::no_legacy_module;
        s_.legacyTrace.add(host.index, markers, host.selected, state, 0, undecidable, lease->sha256());
        // The move comes last because the trace line above still reads the hash from the lease.
        batch_.items.push_back({host.index, markers, host.selected, std::move(lease)});
    }
    stage(checkLegacy, passed);
}

// Sets the standard folder aside by renaming it when it is a known earlier release or an
// unrecognised one. Returns false when the folder is left in place, which then makes consent()
// judge it.
bool Install::retireIfNeeded() {
    bool verified = false;
    {
        // The inner block ends this tree's life before the lease is prepared on the same folder.
        TrustedInstallTree precheck(root_, true, TrustedInstallTree::Access::write);
        const orvane_install::TrustedReceiptProof proof = precheck.receiptProof();
        const orvane_install::Ownership found =
            orvane_install::inspectOwnership(root_, orvane_maintenance_platform::guardPath, &proof);
        verified = found.verified;
        // A link in place of one of the installation's own files or folders: the installation is
        // this one, and nothing of it is renamed, replaced or read through the link.
        if (const std::string link =
                found.verified ? std::string() : installer_notes::linkInsideInstallation(found.reason);
            !link.empty()) {
            stage(checkFolder, failed);
            throw WinError(link);
        }
    }
    auto lease = std::make_unique<orvane_retire::TreeLease>();
    lease->prepare(root_, true, orvane_retire::frozenReleases());
    // Kept as a local copy: the lease may be moved into the Setup below, while the version is
    // still needed for the message.
    const orvane_retire::Verdict verdict = lease->verdict();
    uint32_t target = 0;
    // A known release is reported as 200 plus its index, so index 2 becomes target 202. An
    // unrecognised folder is retired under target 198 only if it exists and the ownership check
    // did not verify it; a verified one goes on to the normal upgrade.
    if (verdict.kind == 1)
        target = 200 + static_cast<uint32_t>(verdict.releaseIndex);
    else if (verdict.kind == 2 && verdict.present && !verified) {
        // Set before retire(), and read again in run(), where it decides whether the retired
        // folder's epoch id is carried over.
        lease->retireUnknown = true;
        target = 198;
    } else
        return false;
    stage(checkLegacy, passed, target);
    moveTo(5, 300, 0, 0, true);
    stage(disableLegacy, started, target);
    const std::vector<StandardHost> hosts = hosts_;
    // Given to retire() so the checks for running processes can be repeated at the time of the
    // rename; the ones made earlier may be out of date by then.
    const auto nothingRunning = [this, hosts] {
        s_.requireClosed();
        orvane_win_security::requireMaintenanceHelpersClosed({root_}, 0);
        requireInstallProcessesClosed(s_, hosts, root_);
    };
    try {
        lease->retire(nothingRunning, orvane_retire::frozenReleases());
    } catch (const std::exception& failure) {
        const uint32_t code = errorCode(failure.what());
        // retire() can fail after the rename was done. The lease is then kept in the Setup, so the
        // record of the renamed folder is not lost with this function.
        if (lease->retired())
            s_.standardRetire = std::move(lease);
        s_.event(disableLegacy, failed, code, target);
        const std::string label = installer_notes::earlierInstallName(verdict.version, kRelease) + " 的插件文件夹";
        const auto* legacy = dynamic_cast<const orvane_legacy::Failure*>(&failure);
        // The kind of failure picks the advice: a refused redirection points to the link
        // protections, EACCES or EPERM to the folder's owner, and anything else to a program still
        // using the folder.
        const std::string advice =
            legacy && legacy->kind() == orvane_legacy::redirection ? linkProtectionAdvice()
            : code == EACCES || code == EPERM
                ? "系统没给安装器改这个文件夹的权限：请关闭 OBS，确认这个文件夹属于你自己，再点安装。"
                : "多半是 OBS 或打开这个文件夹的窗口还占着它：请先关闭 OBS（含托盘里的）和文件管理器里打开着的这个文件"
                  "夹，再重试安装。";
        throw WinError(label + "没能改名备份，已原样保留，没有安装。\r\n" + advice + "\r\n（详情：" + failure.what() +
                       "）");
    }
    stage(disableLegacy, passed, target);
    s_.standardRetire = std::move(lease);
    return true;
}

// Returns false only when the user declines; an installation that cannot be verified throws
// instead. Without a receipt there is nothing to replace and no question is asked.
bool Install::consent() {
    stage(checkFolder, started);
    const orvane_install::TrustedReceiptProof proof = tree_->receiptProof();
    confirmed_ = orvane_install::inspectOwnership(root_, orvane_maintenance_platform::guardPath, &proof);
    if (!confirmed_.verified) {
        stage(checkFolder, failed);
        s_.upgradeDecision = "BLOCKED";
        stage(upgradeConsent, failed);
        throw WinError(confirmed_.reason);
    }
    if (confirmed_.receiptPresent) {
        s_.upgradeDecision = "REQUIRED";
        stage(upgradeConsent, waiting_for_selection);
        // Equal text means reinstall. Any other version is worded as an upgrade here; run()
        // refuses a newer one afterwards, before anything is written.
        const bool same = confirmed_.version == kRelease;
        const std::string question =
            (same ? std::string("重新安装 V") + kRelease : "从 V" + confirmed_.version + " 升级到 V" + kRelease) +
            "？\r\n\r\n" + checkedText(confirmed_) + "原有 OBS 滤镜、场景与调色参数会保留。";
        if (!s_.confirm(question, same ? "重新安装" : "升级", 1)) {
            s_.upgradeDecision = "CANCELLED";
            stage(upgradeConsent, cancelled);
            s_.setStatus("已取消，原有安装保持原样。");
            s_.event(result, cancelled);
            return false;
        }
        s_.upgradeDecision = "CONFIRMED";
        stage(upgradeConsent, passed);
    } else {
        s_.upgradeDecision = "NOT_REQUIRED";
    }
    return true;
}

// Looks through the backup folders for a transaction record whose phase is neither "committed" nor
// "rolled_back". Writing over such a state would destroy what its recovery needs. Discarded
// folders and those without a record do not block, while a record that cannot be parsed or lacks
// its phase throws.
void Install::refuseUnfinishedTransaction(const orvane_install::PathGuard& guard) {
    if (!tree_->rootExists())
        return;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_, error)) {
        if (!entry.path().filename().string().starts_with("orvane-color-backup-") ||
            orvane_install::journal::discarded(entry.path()))
            continue;
        const fs::path record = entry.path() / "TRANSACTION.json";
        // Guarded before the existence test, so the path is checked before anything is learned or
        // read through it.
        guard(record);
        if (!orvane_install::journal::anyObjectAt(record))
            continue;
        const nlohmann::json parsed =
            orvane_install::journal::parse(orvane_install::journal::boundedRead(record, guard, 65536));
        const std::string phase = parsed.at("phase").get<std::string>();
        if (phase != "committed" && phase != "rolled_back")
            throw std::runtime_error("上一次安装事务尚未完成，请先通过维护流程恢复后再安装。");
    }
    // A folder that cannot be opened gives an empty loop. Without this test it would pass as
    // having no unfinished transaction.
    if (error)
        throw WinError("无法列出标准插件目录。" + errorText(error.value()));
}

void Install::run() {
    if (s_.selectedExe.empty())
        return;
    // Both traces are shared beyond this object, so they are emptied to hold only what this run
    // adds.
    orvane_acl::aclTrace().clear();
    orvane_replace_retry::trace().clear();
    stage(waitObs, started);
    s_.waitUntilObsClosed();
    stage(waitObs, passed);

    stage(checkHost, started);
    obsRoot_ = validateTarget(s_.selectedExe, true, s_.env);
    hosts_ = standardHosts(s_, obsRoot_);
    prepareLegacy();
    root_ = orvane_standard::installRoot();
    stage(checkHost, passed);

    orvane_win_security::requireMaintenanceHelpersClosed({root_}, 0);
    // A lease left from an earlier attempt would make the final text report a folder that this run
    // did not rename.
    s_.standardRetire.reset();
    stage(checkFolder, started);
    // Recovery comes before the retirement and ownership checks because it can change the very
    // files they judge. The host list and the legacy leases are already in place, since the
    // callback uses them.
    const InterruptedWork recovered =
        recoverUnfinishedWork(root_, [this] { confirmStillSafe(); }, [this] { restoring(); });
    if (recovered.any())
        s_.recoveredWork = recovered;
    if (recovered.uninstallFinished)
        removeFinishedUninstallTraces(s_.env);
    retireIfNeeded();

    // Opened only after a possible retirement, so the tree is bound to the folder as it now
    // stands, which may no longer exist.
    tree_ = std::make_shared<TrustedInstallTree>(root_, true, TrustedInstallTree::Access::write);
    tree_->recheck = [this](const fs::path& path) {
        // Limits the costly recheck to paths that ownPath assigns to the installation.
        if (ownPath(root_, path))
            confirmStillSafe();
    };
    if (!consent())
        return;
    const size_t rows = orvane_install::targets.size();
    // The progress total lies two above the number of payload rows. The hooks clamp their counters
    // to it, so further files cannot push the bar past its phase.
    const size_t entries = rows + 2;
    StepHooks hooks;
    hooks.beforeOwnChange = [this] { confirmStillSafe(); };
    hooks.afterWrite = [this, entries](const fs::path& path) {
        // backup_ is still empty when this hook is bound; it is read at call time, after the name
        // has been chosen. Other writes are not counted.
        if (path.parent_path() != backup_ || !path.filename().string().starts_with("stage-"))
            return;
        const size_t n = std::min(++staged_, entries);
        // Staging fills the range 340 to 640: with 12 entries, the sixth gives 340 + 300 * 6 / 12
        // = 490.
        moveTo(6, 340 + 300 * n / entries, n, entries, false);
    };
    hooks.beforeReplace = [this](const fs::path& source) {
        // Asked again right before a new file goes into place. Sources with other names, such as
        // "restore-", skip this, so OBS being open does not hold up putting files back.
        if (source.filename().string().starts_with("stage-"))
            s_.requireClosed();
    };
    hooks.afterReplace = [this, entries](const fs::path& source) {
        const std::string name = source.filename().string();
        if (source.parent_path() == backup_ && name.starts_with("stage-")) {
            const size_t n = std::min(++committed_, entries);
            // Replacing continues at 640 and ends at 920, below the 940 set once the transaction
            // has succeeded.
            moveTo(7, 640 + 280 * n / entries, n, entries, false);
        } else if (name.starts_with("restore-")) {
            restoring();
        }
    };
    const TreeSteps steps = bindTree(tree_, hooks);

    stage(checkFolder, started);
    {
        const orvane_install::TrustedReceiptProof proof = tree_->receiptProof();
        const orvane_install::Ownership again = orvane_install::inspectOwnership(root_, steps.guard, &proof);
        // The question may have stood open for any length of time, so the folder is inspected
        // afresh and must match the snapshot the user confirmed.
        if (!orvane_install::sameReplaySnapshot(confirmed_, again)) {
            stage(checkFolder, failed);
            s_.upgradeDecision = "BLOCKED";
            stage(upgradeConsent, failed);
            throw WinError("确认期间安装目录、文件或安装记录发生变化。请重新检测后再安装。");
        }
    }
    refuseUnfinishedTransaction(steps.guard);
    stage(checkFolder, passed);

    stage(runtime, started);
    // Without a probe function a default result is used. State 2 stops the run here, before the
    // folder or any file is created.
    const RuntimeProbe probe = s_.probeRuntime ? s_.probeRuntime() : RuntimeProbe{};
    if (probe.state == 2)
        throw WinError(std::string(orvane_webview2::kRuntimeName) + " 状态无法核对，未写入插件文件。\r\n" + probe.detail);
    // Only a strictly newer installed version is refused: 4.10.0 stops 4.9.10, while 4.9.10 itself
    // may be reinstalled. An empty version skips the comparison.
    if (!confirmed_.version.empty() && parseVersionTriple(confirmed_.version) > parseVersionTriple(kRelease))
        throw WinError("已安装版本比本安装包更新。为保留当前版本，已停止安装；请使用最新版安装包。");

    stage(checkPayload, started);
    moveTo(3, 80, 0, rows, false);
    std::vector<orvane_install::Bytes> payload;
    for (size_t k = 0; k < rows; ++k) {
        // Pushed in row order, so index k in the payload is also row k of the targets. All rows
        // are in memory and proved before the first write, so a broken package leaves the
        // installation untouched.
        payload.push_back(readResource(s_, k));
        moveTo(3, 80 + 160 * (k + 1) / rows, k + 1, rows, false);
    }
    orvane_install::validateCurrentPayloadIdentity(payload);
    stage(checkPayload, passed);
    stage(checkRoom, started);
    try {
        orvane_install::requireInstallRoom(root_, payload, steps.guard, steps.ops);
    } catch (const std::exception& failure) {
        const uint32_t code = errorCode(failure.what());
        // If the failure text yields no error number, the event still gets ENOSPC, so it does not
        // carry the 0 that other stages send.
        s_.event(checkRoom, failed, code != 0 ? code : static_cast<uint32_t>(ENOSPC));
        throw WinError(failure.what());
    }
    stage(checkRoom, passed);

    stage(stageBackup, started);
    confirmStillSafe();
    s_.createdInstallDirs.clear();
    // Climbs from the root to the first folder that exists and notes the missing ones, outermost
    // first. If only /home/u exists, the root /home/u/a/b records /home/u/a and then /home/u/a/b.
    // It must run before prepareRoot(), after which none would be missing.
    for (fs::path folder = root_.lexically_normal(); folder != folder.root_path(); folder = folder.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(folder, error);
        if (status.type() != fs::file_type::not_found)
            break;
        s_.createdInstallDirs.insert(s_.createdInstallDirs.begin(), folder);
    }
    tree_->prepareRoot();
    s_.setStatus(probe.state == 0 ? std::string(orvane_webview2::kRuntimeName) + " 已就绪，正在复核 OBS 和安装资源…"
                                  : "正在核对 " + std::string(orvane_webview2::kRuntimeName) + "，请稍候…");

    stage(runtime, started);
    moveTo(4, 240, 0, 0, true);
    confirmStillSafe();
    // The runtime is settled before the backup name is chosen and the transaction starts, so a
    // failure here leaves no staged files behind.
    runtime_ = orvane_webview2::ensureWebView2Runtime(s_.probeRuntime);
    if (!runtime_.ok)
        throw WinError(std::string(orvane_webview2::kRuntimeName) + " 未准备完成，插件文件尚未写入。\r\n" +
                       runtime_.error + "\r\n按上面所说安装或更新后，重新启动本安装程序。");
    stage(runtime, passed);

    s_.requireClosed();
    validateTarget(s_.selectedExe, true, s_.env);
    // The host is validated before and after these opens. A file exchanged between the first
    // validation and its open is thus judged again, and the descriptors stay open until run()
    // returns.
    const HeldFile locked[] = {HeldFile(s_.selectedExe),
                               HeldFile(orvane_host::roleEntry(obsRoot_, orvane_host::kCoreLibrary)),
                               HeldFile(orvane_host::roleEntry(obsRoot_, orvane_host::kFrontendLibrary))};
    for (const HeldFile& file : locked)
        if (file.fd < 0)
            throw WinError(
                "无法打开 OBS 的三个程序文件进行核对（它们可能刚被更新或移走），没有写入插件文件。请重新检测 OBS 后再试。");
    s_.requireClosed();
    validateTarget(s_.selectedExe, true, s_.env);

    // From here on the stage hooks recognise their files, since they compare against this folder.
    backup_ = orvane_maintenance_platform::backupName(root_);
    s_.setEnabled(installButton, false);
    stage(stageBackup, started);

    orvane_install::journal::Outcome outcome;
    // Separates a failure while disabling old modules from one inside the transaction. In the
    // first case no new file was written, and the old modules may be restored without a journal
    // saying so.
    bool attempted = false;
    // Exceptions are caught from here on because old modules may already be renamed; leaving
    // directly would skip their settlement and the result text.
    try {
        moveTo(5, 300, 0, 0, true);
        stage(disableLegacy, started);
        const std::vector<StandardHost> hosts = hosts_;
        batch_.disableAll([this, hosts] { requireInstallProcessesClosed(s_, hosts, root_); });
        // Must follow disableAll and precede the next check, which from now on also looks for old
        // modules that have come back.
        legacyDisabled_ = true;
        confirmStillSafe();
        stage(disableLegacy, passed);
        moveTo(6, 340, 0, entries, false);
        stage(stageBackup, started);
        attempted = true;
        std::string keep;
        // When an unrecognised folder was just retired, its epoch id is carried into the new
        // installation. An id that is not 32 lower-case hex digits is replaced by a fresh one.
        if (s_.standardRetire && s_.standardRetire->retired() && s_.standardRetire->retireUnknown &&
            s_.standardRetire->verdict().kind == 2)
            keep = s_.standardRetire->epochId();
        const orvane_install::EpochIdSource epochId = [keep] {
            return keep.size() == 32 && orvane_install::isLowerHex(keep, 32) ? keep : freshEpochId();
        };
        outcome = orvane_install::installAccountRecorded(root_, backup_, payload, steps.guard, steps.ops, steps.flush,
                                                         tree_->receiptProof(), epochId, 0, s_.verifiedUpdateManifest,
                                                         &confirmed_);
        if (outcome.ok) {
            moveTo(8, 940, 0, 0, true);
            // If this last check throws, the outcome becomes a failure although the files are
            // already written. The journal phase read later then words it as committed, not as
            // rolled back.
            confirmStillSafe();
        }
    } catch (const std::exception& failure) {
        outcome = {false, false, failure.what()};
    }

    std::string legacyLine;
    bool anyReady = false, anyDisabled = false;
    for (const auto& item : batch_.items) {
        anyReady = anyReady || item.lease->present();
        anyDisabled = anyDisabled || item.lease->disabled();
    }
    if (anyReady) {
        if (!anyDisabled) {
            legacyLine = "\r\n旧插件模块（.so）保持原位，本次未停用。";
        } else {
            bool restore = false;
            if (!outcome.ok) {
                bool rolledBack = false, readable = true;
                try {
                    // A failed transaction's folder is deleted once the root is back (or was never
                    // changed); a consistent outcome without a record says the same.
                    const std::string phase =
                        journalPhase(backup_, [this](const fs::path& p) { tree_->inspectExisting(p); });
                    rolledBack = phase == "rolled_back" || (phase == "no_record" && outcome.consistent);
                } catch (const std::exception&) {
                    readable = false;
                }
                // Row 0 tells whether the confirmed installation already had its first target. If
                // it did, a rollback brings that file back, and restoring the old module would put
                // two beside each other.
                const bool hadModule = !confirmed_.present.empty() && confirmed_.present[0];
                // Old modules return only if the journal was readable, no receipt exists, row 0
                // was absent before, and the transaction was rolled back or never begun. In doubt
                // they stay disabled, since a missing filter does less harm than two copies loaded
                // together.
                restore = readable && receiptAbsent() && !hadModule && (rolledBack || !attempted);
            }
            if (restore) {
                restoring();
                stage(restoreLegacy, started);
            }
            // Names are collected before settle(), because a restore changes the current name of a
            // module.
            std::vector<std::string> renamed;
            for (const auto& item : batch_.items)
                if (item.lease->disabled())
                    renamed.push_back((fs::path(item.lease->pluginDirectory()) / item.lease->currentName()).string());
            const std::vector<StandardHost> hosts = hosts_;
            const size_t problem = batch_.settle(restore, [this, hosts] {
                requireInstallProcessesClosed(s_, hosts, root_);
                // Repeats the receipt test while settling: an installation that has appeared in
                // the meantime must not get the old module back beside it.
                if (!receiptAbsent())
                    throw std::runtime_error("新插件模块已出现，旧模块的备份保持停用");
            });
            if (restore && !problem)
                legacyLine = "\r\n本次停用的旧插件模块（.so）已恢复。";
            else if (!restore && outcome.ok && !problem)
                legacyLine = "\r\n旧版Orvane已停用：旧插件文件改了名，留在原目录作为备份，OBS 不会再加载它。";
            else
                legacyLine = "\r\n旧插件模块的备份保留在原目录，文件名不以 .so 结尾，OBS 不会同时加载。可重开本安装器继续安装。";
            for (const std::string& path : renamed)
                legacyLine += "\r\n" + path;
            // A problem with the old modules turns even a committed transaction into a reported
            // failure, so the user keeps the backups.
            if (problem) {
                outcome.ok = false;
                outcome.message += "；旧版恢复或备份复核未全部完成，请保留备份并导出诊断";
            }
        }
    }

    s_.installationCompleted = outcome.ok;
    s_.event(result, outcome.ok ? passed : failed);
    std::string text;
    if (outcome.ok) {
        text = "安装完成，已安装到你的 OBS 插件文件夹（只属于当前用户，你打开的 OBS 都加载这一份）：\r\n" +
               root_.string() + "\r\n" +
               orvane_webview2::kRuntimeName +
               (runtime_.installed ? "：已安装并复检通过。" : "：系统原有版本已复检通过。") +
               (runtime_.notes.empty() ? "" : "（" + runtime_.notes + "）") +
               (confirmed_.receiptPresent ? "\r\n换下的上一版文件备份在：\r\n" : "\r\n安装记录保留在：\r\n") +
               backup_.string() + "\r\n" + kBackupRule;
        s_.reusedInstallation = confirmed_.receiptPresent;
        text += confirmed_.receiptPresent
                    ? "\r\n\r\n重开 OBS，打开原场景已有的Prismo滤镜，核对滤镜只出现一次，并检查原顺序、开关和调色参数。"
                    : "\r\n\r\n重开 OBS → 来源或场景 → 滤镜 → 效果滤镜 ＋ → Orvane-Merrow调试 · Prismo → "
                      "打开调色面板。";
        text += missingModelLines();
        // The index only helps to find OBS next time, so failing to write it adds a hint and
        // leaves the result a success.
        if (!saveIndex(s_.env, obsRoot_, true, s_.createdInstallDirs))
            text += "\r\n自有发现索引未写入；本地安装记录已保存。下次若未发现 OBS，请打开常用 OBS 后重新检测。";
        s_.setEnabled(uninstallButton, true);
        s_.completionPending = true;
    } else {
        // Read anew after the settlement, so the text follows the journal and not the exception.
        // An unreadable journal falls through to the most cautious wording, which claims no
        // rollback.
        std::string phase;
        try {
            phase = journalPhase(backup_, [this](const fs::path& p) { tree_->inspectExisting(p); });
        } catch (const std::exception&) {
            phase = "unreadable";
        }
        const bool cleared = phase == "no_record" && outcome.consistent;
        const std::string journalLine =
            phase == "committed"     ? "新文件已提交，但最终持久刷新/结果报告失败；不要当作旧版已经回退。请保留记录复检。"
            : phase == "rolled_back" ? "事务记录确认已恢复原文件。"
            : cleared ? "原有文件保持原样（改动过的已恢复原文件）；这次暂存和备份的文件已删除，没有留下。"
                      : "事务未完成，请保持 OBS 关闭并保留恢复记录；未断言已恢复旧版。";
        text = "安装未完成。\r\n" + outcome.message + "\r\n\r\n" + journalLine;
        // In the cleared case the backup folder has been deleted, so naming it would send the user
        // to a path that is gone.
        if (!cleared)
            text += "\r\n备份/恢复依据（若目录已创建）：\r\n" + backup_.string();
        // Undoes the disabling done before the transaction, so the user can try again without a
        // restart.
        s_.setEnabled(installButton, true);
    }
    text += legacyLine;
    // Mentioned only after success and only if the rename took place; the path is built from the
    // folder's present name so the user can find it.
    if (outcome.ok && s_.standardRetire && s_.standardRetire->retired())
        text += "\r\n" + installer_notes::earlierInstallName(s_.standardRetire->verdict().version, kRelease) +
                " 已替换：它的整个插件文件夹改名后留在原位置，没有删除，OBS "
                "不会再加载它；原来的场景、滤镜和调色参数都保留。\r\n" +
                (fs::path(s_.standardRetire->parentPath()) / s_.standardRetire->currentName()).string();
    s_.setStatus(text);
}

} // namespace

void runInstall(Setup& setup) {
    // A temporary object gives each call fresh counters, batch and flags; exceptions pass to the
    // caller, and the leases and held files are released on the way out.
    Install(setup).run();
}

} // namespace orvane_setup
