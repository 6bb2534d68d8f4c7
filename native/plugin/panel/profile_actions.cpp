// The page's streamer-profile requests.
#include "panel/profile_actions.h"

#include "douyin/import_file.h"
#include "douyin/profile_copy.h"
#include "douyin/roster_import.h"
#include "douyin/tables.h"
#include "panel/backup_files.h"
#include "panel/panel_host_fields.h"
#include "panel/profile_state.h"
#include "panel/roster_store.h"
#include "panel/shot_import.h"
#include "profiles/anchor_library.h"
#include "profiles/profile_backup.h"
#include "profiles/profile_merge.h"
#include "profiles/profile_name.h"
#include "profiles/shots/shot_rules.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace orvane {
namespace {

using Json = nlohmann::json;
using anchor::Library;
using anchor::Store;

constexpr const char* kNothingToSave = "没有等着存的截图（可能已经存过或丢掉了），请重新导入";

// What one request works with.
struct Request {
    const std::shared_ptr<Panel>& shared;
    Panel& panel;
    PanelActionHost& host;
    const Json& body;
    uint64_t id;
    Library& library;
    Store store;
    int32_t profile;
};

// A message to answer with, or nothing when the request goes on after a dialog.
using Outcome = std::optional<std::string>;

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

const Json* member(const Json& request, const char* key) {
    if (!request.is_object())
        return nullptr;
    const auto found = request.find(key);
    return found == request.end() ? nullptr : &*found;
}

bool flag(const Json& request, const char* key) {
    const Json* value = member(request, key);
    return value && value->is_boolean() && value->get<bool>();
}

int64_t whole(const Json& request, const char* key) {
    const Json* value = member(request, key);
    return value && value->is_number_integer() ? value->get<int64_t>() : 0;
}

std::string text(const Json& request, const char* key) {
    const Json* value = member(request, key);
    if (!value || !value->is_string())
        fail("参数必须为文字");
    return value->get<std::string>();
}

std::string number(int64_t value) {
    return std::to_string(value);
}

std::shared_ptr<anchor::Runtime> runtimeOf(const Panel& panel) {
    std::shared_ptr<anchor::Runtime> runtime = profileRuntimeOf(panel);
    if (!runtime)
        fail("当前滤镜已失效");
    return runtime;
}

std::string nameOf(const Store& store, int32_t id) {
    try {
        return store.load(id).name;
    } catch (...) {
        return {};
    }
}

void anchorDataChanged(Panel& panel) {
    Library& library = Library::instance();
    library.changed();
    library.refreshAll();
    panel.profiles.dirty = true;
}

void anchorForget(const std::vector<int32_t>& ids) {
    for (const auto& runtime : Library::instance().runtimes())
        for (const int32_t id : ids)
            runtime->forget(id);
}

// Runs a step that may have changed part of the store before it failed: the page sees what did
// happen on disk before it hears of the failure.
template <typename Step>
auto partly(Panel& panel, Step step) {
    try {
        return step();
    } catch (...) {
        anchorDataChanged(panel);
        pollAnchor(panel, true);
        throw;
    }
}

void complete(Panel& panel, uint64_t id, const std::string& message) {
    Library::instance().refreshAll();
    panel.profiles.dirty = true;
    panel.profiles.setNotice(message);
    postSnapshot(panel, id, message, "ok");
    pollAnchor(panel, true);
}

// Shows a dialog; the answer runs `chosen` with the paths, or answers a cancel. Nothing runs when
// the panel has closed meanwhile.
void afterDialog(Request& r, const FileChoice& choice, const char* cancelText, const char* failureText,
                 std::function<void(Panel&, const std::vector<std::string>&)> chosen) {
    if (!r.host.chooseFiles)
        fail(failureText + std::string("0）"));
    std::weak_ptr<Panel> weak = r.shared;
    const uint64_t id = r.id;
    r.host.chooseFiles(r.panel, choice, [weak, id, cancelText, failureText, chosen](const FileChoiceAnswer& answer) {
        const std::shared_ptr<Panel> panel = weak.lock();
        if (!panel || panel->lifetime.closed)
            return;
        try {
            if (answer.failure != 0)
                fail(failureText + number(answer.failure) + "）");
            if (answer.paths.empty()) {
                postSnapshot(*panel, id, cancelText, "ok");
                return;
            }
            chosen(*panel, answer.paths);
        } catch (const std::exception& error) {
            if (!panel->lifetime.closed)
                postSnapshot(*panel, id, error.what(), "rejected");
        }
    });
}

// The request's passphrase, copied into a buffer that wipes itself (the request's own copy is
// wiped by the caller when the request returns).
std::shared_ptr<anchor::backup::SecretText> passphraseOf(const Json& request) {
    auto secret = std::make_shared<anchor::backup::SecretText>();
    if (const Json* value = member(request, "passphrase"); value && value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        secret->bytes.reserve(text.size());
        secret->bytes.append(text);
    }
    return secret;
}

FileChoice backupChoice(bool open, bool faces) {
    const BackupDialog dialog = backupDialog(open, faces);
    FileChoice choice;
    choice.kind = open ? FileChoice::Kind::Open : FileChoice::Kind::Save;
    choice.filterLabel = dialog.label;
    choice.patterns = dialog.patterns;
    choice.fileName = dialog.fileName;
    return choice;
}

constexpr const char* kBackupDialogFailed = "备份文件对话框失败（错误码 ";
constexpr const char* kShotDialogFailed = "截图文件对话框失败（错误码 ";

Outcome overwrite(Request& r) {
    anchor::Profile profile = r.store.load(r.profile);
    const StudioSnapshot snapshot = r.panel.subject.read(nullptr);
    profile.settings = anchor::pickPerson(snapshot.scheme.values);
    profile.faceRefine = snapshot.scheme.faceRefine;
    r.store.save(profile);
    // The saved values are the look of the profile now: this filter holds it, another filter that
    // has the profile on holds it no more.
    const std::shared_ptr<anchor::Runtime> own = profileRuntimeOf(r.panel);
    for (const auto& runtime : r.library.runtimes())
        runtime->holdLook(profile.id, runtime == own ? snapshot.scheme.values : profile.settings, profile.faceRefine,
                          runtime == own);
    return profile.name + " 的参数已更新";
}

Outcome create(Request& r) {
    const StudioSnapshot snapshot = r.panel.subject.read(nullptr);
    anchor::Profile profile;
    profile.name = text(r.body, "name");
    profile.sourceApp = anchor::kSourceOwnApp;
    profile.settings = anchor::pickPerson(snapshot.scheme.values);
    profile.faceRefine = snapshot.scheme.faceRefine;
    const bool rulerOk = r.library.rulerOk();
    const bool enrol = rulerOk && !flag(r.body, "noEnroll");
    if (enrol) {
        requireConsent(r.body);
        profile.consentAt = anchor::utcNow();
        profile.consentText = kConsentText;
    }
    const std::shared_ptr<anchor::Runtime> runtime = runtimeOf(r.panel);
    const int32_t id = r.store.create(profile);
    runtime->created(id, anchorSeconds());
    runtime->holdLook(id, snapshot.scheme.values, profile.faceRefine, true);
    r.library.changed();
    if (enrol) {
        r.panel.profiles.grabTarget = 0;
        runtime->startEnroll(id, anchorSeconds());
        r.panel.profiles.enrolStarted = id;
        return "参数已存好，正在登记脸：请主播正对镜头，轻轻左右转一下头";
    }
    if (rulerOk)
        return anchor::validName(profile.name) + " 的参数已存好（没登记脸，以后可用截图登记）";
    return "参数已存好；认人数据缺失，这次没登记脸";
}

Outcome rename(Request& r) {
    r.store.rename(r.profile, text(r.body, "name"));
    return "已改名";
}

Outcome remove(Request& r) {
    const std::string name = nameOf(r.store, r.profile);
    partly(r.panel, [&] { return r.store.removeStrict(r.profile); });
    anchorForget({r.profile});
    r.library.changed();
    return "已删除 " + name;
}

Outcome list(Request&) {
    return "档案已刷新";
}

Outcome wipe(Request& r) {
    std::vector<int32_t> ids;
    for (const anchor::Profile& profile : r.store.list())
        ids.push_back(profile.id);
    for (const auto& runtime : r.library.runtimes()) {
        runtime->cancelEnroll();
        runtime->lock(false, anchorSeconds());
    }
    anchorForget(ids);
    const uint64_t count = partly(r.panel, [&] { return r.store.removeAll(); });
    r.library.changed();
    return "主播数据已全部删除（" + number(int64_t(count)) + " 个文件）";
}

Outcome lock(Request& r) {
    const bool locked = flag(r.body, "locked");
    runtimeOf(r.panel)->lock(locked, anchorSeconds());
    return locked ? "已锁定" : "已解除锁定";
}

Outcome exportBackup(Request& r) {
    const bool faces = flag(r.body, "faces");
    auto secret = passphraseOf(r.body);
    const uint64_t id = r.id;
    afterDialog(r, backupChoice(false, faces), "已取消文件操作", kBackupDialogFailed,
                [id, faces, secret](Panel& panel, const std::vector<std::string>& paths) {
                    Library& library = Library::instance();
                    const Store store = library.store();
                    anchor::backup::Summary summary;
                    const std::string bytes = anchor::backup::exportBackup(
                        store, faces, secret->bytes, anchor::backup::systemCrypto(), &summary, kBackupIterations);
                    writeBackup(paths.front(), bytes);
                    std::string message = "已导出 " + number(summary.profiles) + " 位";
                    message += faces ? "（" + number(summary.withFaces) + " 位带脸，已加密）" : "（不带人脸）";
                    complete(panel, id, message);
                });
    return std::nullopt;
}

Outcome importBackup(Request& r) {
    auto secret = passphraseOf(r.body);
    const uint64_t id = r.id;
    afterDialog(r, backupChoice(true, false), "已取消文件操作", kBackupDialogFailed,
                [id, secret](Panel& panel, const std::vector<std::string>& paths) {
                    Library& library = Library::instance();
                    Store store = library.store();
                    const std::string bytes = readBackup(paths.front());
                    if (anchor::backup::isEncryptedBackup(bytes) && secret->bytes.empty())
                        fail("这个备份带人脸、加了密，请填口令后再点一次");
                    const anchor::backup::ImportResult result = partly(panel, [&] {
                        return anchor::backup::importBackup(store, bytes, secret->bytes,
                                                            anchor::backup::systemCrypto(), library.rulerTag());
                    });
                    library.changed();
                    std::string message = "已导入 " + number(result.imported) + " 位";
                    if (!result.alreadyStored.empty()) {
                        message += "；";
                        for (size_t i = 0; i < result.alreadyStored.size(); ++i)
                            message += (i ? "、" : "") + result.alreadyStored[i];
                        message += " 已经在档案里，没有重复导入";
                    }
                    if (result.rulerMismatch)
                        message += "；有的脸是用别的认人数据登记的，认不准就重新登记";
                    complete(panel, id, message);
                });
    return std::nullopt;
}

Outcome duplicate(Request& r) {
    ov::line_a::roster::ProfileStoreOps ops = rosterStoreOps(r.store);
    const ov::line_a::roster::OpResult result = ov::line_a::roster::duplicate(ops, r.profile);
    if (!result.ok)
        fail(result.message);
    r.library.changed();
    return "已复制成 " + result.name + "（脸没复制，要用的话给这份重新登记脸）";
}

std::filesystem::path importFolder(Request& r) {
    if (!r.panel.subject.featureOn || !r.panel.subject.featureOn("line_a_douyin_import"))
        fail("抖音美颜导入还没开放");
    const std::filesystem::path folder = ov::line_a::roster::defaultImportDir();
    if (folder.empty())
        fail("找不到“文档”文件夹，没法建导入文件夹");
    return folder;
}

Outcome douyinOpen(Request& r) {
    const std::filesystem::path folder = importFolder(r);
    if (!r.host.openFolder || !r.host.openFolder(folder.string()))
        fail("导入文件夹打不开：" + folder.string());
    return "已打开导入文件夹：把直播伴侣导出的 zip 或 json 放进去，再点“一键导入”";
}

Outcome douyinImport(Request& r) {
    const std::filesystem::path folder = importFolder(r);
    ov::line_a::roster::ProfileStoreOps ops = rosterStoreOps(r.store);
    const ov::line_a::roster::ImportReport report =
        ov::line_a::roster::importFolder(ops, folder, ov::line_a::douyin::builtinTables());
    Json files = Json::array();
    for (const ov::line_a::roster::FileReport& file : report.files) {
        Json created = Json::array();
        for (const auto& made : file.created)
            created.push_back(made.second);
        files.push_back({{"file", file.file},
                         {"ok", file.ok},
                         {"error", file.error},
                         {"created", created},
                         {"skipped", file.skipped},
                         {"notes", file.notes}});
    }
    if (report.created > 0)
        r.library.changed();
    postPush(r.panel, "profile.douyin.report",
             {{"ok", report.ok},
              {"created", report.created},
              {"failedFiles", report.failedFiles},
              {"summary", report.summary},
              {"files", files}});
    return report.summary;
}

Outcome setDefault(Request& r) {
    r.store.setDefault(r.profile);
    return r.profile != 0 ? nameOf(r.store, r.profile) + " 设为默认档案" : std::string("已取消默认档案");
}

Outcome apply(Request& r) {
    std::string error;
    if (!r.panel.subject.applyProfile || !r.panel.subject.applyProfile(r.profile, error))
        fail(error.empty() ? std::string("当前滤镜已失效") : error);
    r.panel.profiles.seenSwitches = runtimeOf(r.panel)->status(-1.0).switches;
    return "已换成 " + nameOf(r.store, r.profile) + " 的参数";
}

// Starts collecting live samples for a profile this panel answers for.
void startEnrolment(Request& r, anchor::Runtime& runtime) {
    r.store.setConsent(r.profile, anchor::utcNow());
    runtime.startEnroll(r.profile, anchorSeconds());
    r.panel.profiles.enrolStarted = r.profile;
}

Outcome enroll(Request& r) {
    if (!r.library.rulerOk())
        fail("认人数据缺失，现在不能登记脸");
    r.store.load(r.profile);
    requireConsent(r.body);
    const std::shared_ptr<anchor::Runtime> runtime = runtimeOf(r.panel);
    r.panel.profiles.grabTarget = 0;
    startEnrolment(r, *runtime);
    return "正在登记 " + nameOf(r.store, r.profile) + " 的脸：请正对镜头，轻轻左右转一下头";
}

Outcome enrollCancel(Request& r) {
    try {
        runtimeOf(r.panel)->cancelEnroll();
    } catch (...) {
    }
    const bool grabbing = r.panel.profiles.grabTarget != 0;
    r.panel.profiles.grabTarget = 0;
    r.panel.profiles.enrolStarted = 0;
    return grabbing ? "已停止抓拍" : "已取消登记";
}

Outcome grab(Request& r) {
    if (!r.library.rulerOk())
        fail("认人数据缺失，现在不能抓拍");
    r.store.load(r.profile);
    requireConsent(r.body);
    const std::optional<anchor::shots::Angle> angle = anchor::shots::angleFromKey(text(r.body, "angle"));
    if (!angle)
        fail("抓拍角度无效");
    const std::shared_ptr<anchor::Runtime> runtime = runtimeOf(r.panel);
    if (runtime->status(-1.0).enrolling)
        fail("正在登记或抓拍，等它做完再点");
    r.panel.profiles.grabTarget = r.profile;
    r.panel.profiles.grabAngle = *angle;
    startEnrolment(r, *runtime);
    return "正在抓拍 " + nameOf(r.store, r.profile) + " 的" + angleLabel(*angle) +
           "：保持这个角度约 3 秒（抓的是没开美颜、没调色的原始画面）";
}

void startShots(Panel& panel, const ShotDelivery& deliver, const ShotEngineMaker& makeEngine,
                const std::shared_ptr<Panel>& shared, int32_t profile, const std::vector<std::string>& paths,
                uint64_t id) {
    if (paths.size() > kShotBatchLimit)
        fail("一次最多 " + number(kShotBatchLimit) + " 张，这次选了 " + number(int64_t(paths.size())) +
             " 张：分两次导入");
    if (panel.profiles.running)
        fail("上一批截图还在看，等它看完再导入");
    Library& library = Library::instance();
    const Store store = library.store();
    const anchor::Profile stored = store.load(profile);
    shotDiscard(panel);
    auto job = std::make_shared<ShotJob>();
    job->profile = profile;
    job->name = stored.name;
    job->rulerDir = library.rulerDir();
    job->modelDir = job->rulerDir.parent_path();
    job->store = std::make_unique<Store>(store.root());
    job->files.assign(paths.begin(), paths.end());
    startShotWorker(shared, job, deliver, makeEngine);
    panel.profiles.running = job;
    postPush(panel, "anchor.shots", {{"phase", "start"}, {"profile", profile}, {"total", paths.size()}, {"name", job->name}});
    complete(panel, id, "正在看 " + number(int64_t(paths.size())) + " 张截图…");
}

Outcome shots(Request& r) {
    if (!r.library.rulerOk())
        fail("认人数据缺失，现在不能导入截图登记");
    if (r.panel.profiles.running)
        fail("上一批截图还在看，等它看完再导入");
    if (runtimeOf(r.panel)->status(-1.0).enrolling)
        fail("正在对着镜头登记脸，等它做完再导入截图");
    r.store.load(r.profile);
    requireConsent(r.body);
    if (!r.host.deliverShot)
        fail("没法开后台线程读截图，请重试");
    FileChoice choice;
    choice.kind = FileChoice::Kind::OpenMany;
    choice.title = "选择这位主播的截图（可以多选，一次最多 24 张）";
    choice.filterLabel = "主播截图（jpg、png）";
    choice.patterns = "*.jpg;*.jpeg;*.png";
    const ShotDelivery deliver = r.host.deliverShot;
    const ShotEngineMaker makeEngine = r.host.shotEngine;
    const int32_t profile = r.profile;
    const uint64_t id = r.id;
    std::weak_ptr<Panel> weak = r.shared;
    afterDialog(r, choice, "已取消选择截图", kShotDialogFailed,
                [deliver, makeEngine, profile, id, weak](Panel& panel, const std::vector<std::string>& paths) {
                    startShots(panel, deliver, makeEngine, weak.lock(), profile, paths, id);
                });
    return std::nullopt;
}

// How many old samples a save replaces to stay within 64.
int32_t droppedBySave(int32_t usable, int32_t old) {
    if (usable < 1 || old < 1)
        return 0;
    const int32_t over = std::min(old, anchor::kMaxFaceSamples) + usable - anchor::kMaxFaceSamples;
    return std::max(0, std::min(old, over));
}

Outcome shotsSave(Request& r) {
    const std::shared_ptr<ShotJob> job = r.panel.profiles.finished;
    if (!job || job->profile != r.profile || !job->engine)
        fail(kNothingToSave);
    if (!job->review.canSave)
        fail(job->review.text.empty() ? std::string("这批不够存：至少要 1 张能用的正脸") : job->review.text);
    std::vector<int64_t> requested;
    if (const Json* skip = member(r.body, "skip"); skip && skip->is_array())
        for (const Json& entry : *skip)
            requested.push_back(entry.is_number_integer() ? entry.get<int64_t>() : -1);
    const std::vector<int32_t> skip =
        anchor::shots::checkSkip(requested, int32_t(job->engine->shots().size()));
    const bool replace = flag(r.body, "replace");
    r.store.load(r.profile);
    const std::vector<anchor::FaceSample> old = replace ? std::vector<anchor::FaceSample>{} : r.store.readFaces(r.profile);
    const int32_t n = int32_t(old.size());
    const int32_t dropped = replace ? 0 : droppedBySave(job->engine->usable(skip), n);
    if (whole(r.body, "dropOld") < dropped)
        fail("这批存进去会换掉她原来登记的 " + number(dropped) + " 张脸（档案最多 64 张）：请看清页面上的提示再存，或少勾几张");
    const std::vector<anchor::FaceSample> packed = job->engine->pack(skip, old);
    const int32_t total = int32_t(packed.size());
    const int32_t added = replace ? total : total - n + dropped;
    if (packed.empty() || added < 1)
        fail("选中的截图里没有能存的脸");
    r.store.setConsent(r.profile, anchor::utcNow());
    r.store.writeFaces(r.profile, packed, r.library.rulerTag());
    r.library.changed();
    shotDiscard(r.panel);
    std::string message = "已用截图给 " + job->name;
    if (replace) {
        message += " 重新登记脸";
    } else {
        message += " 补登记 " + number(added) + " 张脸";
        if (dropped > 0)
            message += "，换掉了原来的 " + number(dropped) + " 张";
    }
    message += "（现在一共 " + number(total) + " 张）";
    postPush(r.panel, "anchor.shots",
             {{"phase", "done"},
              {"profile", r.profile},
              {"ok", true},
              {"saved", added},
              {"droppedOld", dropped},
              {"faces", total},
              {"replaced", replace},
              {"message", message}});
    return message;
}

Outcome shotsCancel(Request& r) {
    ProfilePanel& profiles = r.panel.profiles;
    if (profiles.running) {
        profiles.running->cancelled.store(true);
        return "正在停下，已经看完的照样能存";
    }
    if (profiles.finished) {
        const int32_t profile = profiles.finished->profile;
        shotDiscard(r.panel);
        postPush(r.panel, "anchor.shots", {{"phase", "discarded"}, {"profile", profile}});
        return "这批截图没存，已丢掉";
    }
    return "没有在导入截图";
}

Outcome options(Request& r) {
    anchor::Options options = r.store.options();
    options.autoSwitch = flag(r.body, "autoSwitch");
    options.keepUnknown = text(r.body, "unknown") == "keep";
    std::vector<std::string> names;
    if (const Json* scope = member(r.body, "scope"); scope && scope->is_array())
        for (const Json& entry : *scope)
            names.push_back(entry.get<std::string>());
    options.scope = anchor::scopeFromNames(names);
    options.blendMs = int32_t(whole(r.body, "blendMs"));
    if (member(r.body, "neutralDefault"))
        options.neutral = flag(r.body, "neutralDefault");
    if (member(r.body, "unverifiedToDefault"))
        options.unverified = flag(r.body, "unverifiedToDefault");
    if (member(r.body, "leaveToDefault"))
        options.leave = flag(r.body, "leaveToDefault");
    r.store.setOptions(options);
    return options.autoSwitch ? "自动切换已开" : "自动切换已关";
}

const std::map<std::string, Outcome (*)(Request&), std::less<>>& branches() {
    static const std::map<std::string, Outcome (*)(Request&), std::less<>> table{
        {"profile.overwrite", overwrite},
        {"profile.create", create},
        {"profile.rename", rename},
        {"profile.delete", remove},
        {"profile.list", list},
        {"profile.wipe", wipe},
        {"profile.lock", lock},
        {"profile.export", exportBackup},
        {"profile.import", importBackup},
        {"profile.duplicate", duplicate},
        {"profile.douyin.open", douyinOpen},
        {"profile.douyin.import", douyinImport},
        {"profile.default", setDefault},
        {"profile.apply", apply},
        {"profile.enroll", enroll},
        {"profile.enroll.cancel", enrollCancel},
        {"profile.grab", grab},
        {"profile.shots", shots},
        {"profile.shots.save", shotsSave},
        {"profile.shots.cancel", shotsCancel},
        {"profile.options", options},
    };
    return table;
}

} // namespace

void requireConsent(const Json& request) {
    const Json* consent = member(request, "consent");
    const Json* consentText = consent ? member(*consent, "text") : nullptr;
    if (!consentText || !consentText->is_string() || *consentText != kConsentText)
        fail("请先勾选“已征得主播本人同意”再登记脸");
}

void runProfileAction(const std::shared_ptr<Panel>& shared, PanelActionHost& host, const std::string& type,
                      const Json& request, uint64_t id) {
    Library& library = Library::instance();
    if (!library.ready())
        fail("主播档案目录不可用");
    const int32_t profile = int32_t(whole(request, "profile"));
    Request r{shared, *shared, host, request, id, library, library.store(), profile};
    const auto branch = branches().find(type);
    if (branch == branches().end())
        fail("不支持此操作");
    if (const Outcome message = branch->second(r))
        complete(*shared, id, *message);
}

void profilesTeardown(Panel& panel) {
    shotStopAll(panel);
    ProfilePanel& profiles = panel.profiles;
    const int32_t started = profiles.enrolStarted;
    profiles.grabTarget = 0;
    profiles.enrolStarted = 0;
    if (started <= 0)
        return;
    try {
        if (const auto runtime = profileRuntimeOf(panel)) {
            const anchor::Status status = runtime->status(-1.0);
            if (status.enrolling && status.enrolProfile == started)
                runtime->cancelEnroll();
        }
    } catch (...) {
    }
}

} // namespace orvane
