// The panel's native actions.
#include "panel/panel_actions.h"

#include "panel/desktop_pick.h"
#include "panel/embedded_scheme.h"
#include "panel/glass_preference.h"
#include "panel/panel_host_fields.h"
#include "panel/profile_actions.h"
#include "panel/scheme_dialogs.h"
#include "studio/schemes/scheme.h"

#include <chrono>
#include <stdexcept>

namespace orvane {
namespace {

// Carries out the actions that the page's requests ask for. runPanelAction() reads the request id,
// handles notices and the diagnostics export itself, and passes everything else to runLive() once
// the filter proves alive. Plain actions answer with a snapshot under that id, while pickers,
// dialogs and profile actions are handed the id. Helpers report failure by throwing, and
// runPanelAction() turns that into a "rejected" snapshot. An action can close the panel, so the
// closed flag is read again before a late reply.
uint64_t steadyMsNow() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Returns a reference into the request, so the result is good only while that JSON lives
// unchanged. A missing key and a value that is not text fail alike.
const std::string& textOf(const nlohmann::json& request, const char* key) {
    const auto it = request.find(key);
    if (it == request.end() || !it->is_string())
        throw std::invalid_argument("参数必须为文字");
    return it->get_ref<const std::string&>();
}

// Starts waiting for a still frame.
void requestFrame(Panel& panel) {
    // The wait starts with the answer just stored, so framePending and frameWait begin from the
    // same value.
    panel.framePending = panel.subject.requestFrame();
    panel.frameWait.begin(panel.framePending, std::chrono::steady_clock::now());
}

void saveScheme(Panel& panel, const std::string& name) {
    // The text is built before the folder is opened, so a failure there writes no file. The
    // current name changes only after the write has returned, and the list is refreshed last so
    // that it is read after the new file exists.
    const std::string text = schemeTextOf(panel, name);
    const platform_files::Folder folder = openSchemeFolder(panel.subject.customerFolder(), "客户目录不可写");
    writeNewSchemeAt(folder, nextSchemeFileName(), text);
    panel.currentSchemeName = name;
    listSchemes(panel);
}

void loadScheme(Panel& panel, const std::string& id) {
    bool listed = false;
    // The id goes on to be used as a file name, so it must first equal an entry of the list this
    // panel holds; any other text is refused before a folder is opened.
    for (const SchemeEntry& entry : panel.schemes)
        listed = listed || entry.id == id;
    if (!listed)
        throw std::runtime_error("方案编号已失效，请刷新列表");
    const platform_files::Folder folder = openSchemeFolder(panel.subject.customerFolder(), "客户方案目录无法创建");
    // Reading and decoding finish before the bridge is touched, so a scheme that cannot be decoded
    // leaves the current settings and name alone.
    const StudioSnapshot snapshot = decodeEmbeddedScheme(readPanelFileAt(folder, id));
    panel.bridge->restoreStudio(snapshot);
    panel.currentSchemeName = snapshot.scheme.name;
}

void setGlass(Panel& origin, PanelActionHost& host, int percent) {
    // Saving comes first: if it throws, no panel takes the new value.
    saveGlassPreference(origin.subject.customerFolder(), percent);
    host.forEachPanel([&](Panel& panel) {
        panel.glassPercent = percent;
        panel.material.configure(percent);
    });
    // A second pass, so that every panel already holds the new level when the first push goes out.
    // The origin is skipped because its caller answers it with a full snapshot.
    host.forEachPanel([&](Panel& panel) {
        if (&panel == &origin)
            return;
        try {
            panel.post(appearancePush(panel));
        } catch (const std::exception&) {
            // The value is saved and applied; a window that missed the push reads it in its next
            // snapshot.
        }
    });
}

// The actions that need a live filter. Returns false when it sent no reply (the panel closed).
bool runLive(const std::shared_ptr<Panel>& shared, PanelActionHost& host, const std::string& action,
             const nlohmann::json& request, uint64_t id) {
    Panel& panel = *shared;
    if (action == "maintenance.uninstall") {
        if (!host.maintenance)
            throw std::runtime_error("此功能暂不可用");
        postSnapshot(panel, id, startUninstall(*host.maintenance, host.maintenanceServices, panel.subject.obsRoot),
                     "ok");
    } else if (action == "window.glass") {
        setGlass(panel, host, request.at("percent").get<int>());
        postSnapshot(panel, id, "外观已保存，调色参数保持不变", "ok");
    } else if (action == "live.mode") {
        const bool solo = textOf(request, "mode") == "solo";
        panel.subject.setLiveMode(solo);
        panel.pushes->forgetLive();
        postSnapshot(panel, id, solo ? "已切换为单播模式" : "已切换为团播模式", "ok");
    } else if (action == "window.close") {
        host.close(shared);
        if (panel.lifetime.closed)
            return false;
        // A loaded panel is only hidden: its page stays and waits for this reply, so that it is
        // live again the moment the panel is shown.
        postSnapshot(panel, id, "", "ok");
    } else if (action == "window.minimize") {
        panel.channel.send({{"op", "minimize"}});
        postSnapshot(panel, id, "", "ok");
    } else if (action == "window.maximize") {
        // Picks the opposite of the recorded window state; the flag itself is not changed here.
        panel.channel.send({{"op", panel.maximized ? "restore" : "maximize"}});
        postSnapshot(panel, id, "", "ok");
    } else if (action == "preview.hold") {
        const std::string& mode = textOf(request, "mode");
        const int32_t value = mode == "original" ? 1 : mode == "split" ? 2 : 0;
        // A hold lasts 2500 ms from now unless it is requested again: at 10000 it ends at 12500.
        // Mode "off" passes 0 for both value and deadline.
        panel.subject.previewHold(value, mode == "off" ? 0 : steadyMsNow() + 2500);
        panel.pushes->clearRenderThrottle();
        postSnapshot(panel, id, "", "ok");
    } else if (action == "window.pin") {
        const auto member = request.find("pinned");
        // Without a boolean "pinned" the request is a toggle: a pinned panel becomes unpinned. The
        // flag is stored after the send, so a send that throws leaves it as it was.
        const bool pinned = member != request.end() && member->is_boolean() ? member->get<bool>() : !panel.pinned;
        panel.channel.send({{"op", "pin"}, {"on", pinned}});
        panel.pinned = pinned;
        postSnapshot(panel, id, "", "ok");
    } else if (action == "frame.request") {
        requestFrame(panel);
        postSnapshot(panel, id, "已请求当前原始静帧", "ok");
    } else if (action == "face.grab") {
        // The 3000 ms grab period is opened before the frame is requested, so the request falls
        // inside it.
        panel.subject.grabUntil(steadyMsNow() + 3000);
        requestFrame(panel);
        postSnapshot(panel, id, "已请求取脸静帧", "ok");
    } else if (action == "face.bind") {
        // Only a whole number from 0 up that a track id can hold changes the binding.
        const auto face = request.find("face");
        // The JSON library keeps signed and unsigned integers apart, hence two branches. The upper
        // bound matters for the cast: 2^63 does not fit int64_t and would turn negative. Other
        // values leave the binding alone but still get the "ok" reply.
        if (face != request.end() && face->is_number_unsigned() && face->get<uint64_t>() <= uint64_t(INT64_MAX))
            panel.subject.bindFace(int64_t(face->get<uint64_t>()));
        else if (face != request.end() && face->is_number_integer() && !face->is_number_unsigned() &&
                 face->get<int64_t>() >= 0)
            panel.subject.bindFace(face->get<int64_t>());
        postSnapshot(panel, id, "", "ok");
    } else if (action == "desktop.pick") {
        // No snapshot is posted here; the picker receives the id along with the slot.
        desktop_picker::startPick(panel, request.at("slot").get<uint32_t>(), id);
    } else if (action == "frame.rotate") {
        postFrame(panel);
        postSnapshot(panel, id, "", "ok");
    } else if (action == "scheme.list") {
        listSchemes(panel);
        postSnapshot(panel, id, "", "ok");
    } else if (action == "scheme.save") {
        saveScheme(panel, textOf(request, "name"));
        postSnapshot(panel, id, "新方案已保存并从磁盘读回验证", "ok", true);
    } else if (action == "scheme.load") {
        loadScheme(panel, textOf(request, "schemeId"));
        postSnapshot(panel, id, "完整调色方案已载入当前滤镜", "ok", true);
    } else if (action.starts_with("profile.")) {
        runProfileAction(shared, host, action, request, id);
    } else if (action == "scheme.import") {
        importSchemeByDialog(shared, host, id);
    } else if (action == "scheme.export") {
        exportSchemeByDialog(shared, host, id, textOf(request, "name"));
    } else {
        // The bridge sends no other action; one that slips through gets its one answer.
        postSnapshot(panel, id, "此功能暂不可用", "rejected");
    }
    return true;
}

} // namespace

// Copies the notice, so the facts do not depend on the pointer afterwards; a null pointer leaves
// the notice empty.
NoticeFacts noticeFactsOf(const ov::account::UpdateNotice* notice, const std::string& state) {
    NoticeFacts facts{state, std::nullopt};
    if (notice)
        facts.notice = *notice;
    return facts;
}

void openNotice(const PanelActionHost& host, const std::string& noticeId) {
    const std::optional<NoticeFacts> facts = host.notice ? host.notice() : std::nullopt;
    if (!facts)
        throw std::runtime_error("更新服务尚未连接");
    // Compared with the host's facts of this moment, so a notice that was replaced after the page
    // showed it is refused. The test for a present notice must stay ahead of those that read it.
    if (facts->state != "available" || !facts->notice || facts->notice->id != noticeId ||
        !ov::account::noticeUrlAllowed(facts->notice->downloadUrl))
        throw std::runtime_error("更新信息已变化，请重新检查");
    // The address comes from the host's notice; the page supplies only the id.
    if (!host.openUrl || !host.openUrl(facts->notice->downloadUrl))
        throw std::runtime_error("无法打开官方下载地址，请稍后重试");
}

// The reply is taken by value, so this call has its own request to wipe at the end.
void runPanelAction(const std::shared_ptr<Panel>& shared, PanelActionHost& host, EmbeddedReply reply) {
    Panel& panel = *shared;
    if (panel.lifetime.closed)
        return;
    const nlohmann::json& request = reply.request;
    uint64_t id = 0;
    // Only a non-negative integer is taken as the id: 7 stays 7, while -1, 7.5 or "7" leave it at
    // 0, and a rejection can still be posted.
    if (const auto member = request.is_object() ? request.find("id") : request.end();
        request.is_object() && member != request.end() && member->is_number_integer() &&
        (member->is_number_unsigned() || member->get<int64_t>() >= 0))
        id = member->get<uint64_t>();
    const std::string& action = reply.action;
    try {
        if (action == "notice.open") {
            openNotice(host, textOf(request, "notice_id"));
            postSnapshot(panel, id, "已打开官方下载页面，请在方便时更新", "ok");
        } else if (action == "notice.dismiss") {
            // With no current notice there is nothing to dismiss, and the page still gets "ok".
            if (host.notice && host.notice() && host.dismissNotice)
                host.dismissNotice(textOf(request, "notice_id"));
            postSnapshot(panel, id, "", "ok");
        } else if (action == "diagnostics.export") {
            exportDiagnosticsByDialog(shared, host, id);
        } else {
            // A filter that throws when asked counts as gone, so the user sees the text below and
            // not the inner error.
            bool alive = false;
            try {
                alive = panel.subject.alive();
            } catch (...) {
            }
            if (!alive)
                throw std::runtime_error("当前滤镜已移除或来源关联已改变");
            runLive(shared, host, action, request, id);
        }
    } catch (const std::exception& error) {
        if (!panel.lifetime.closed)
            postSnapshot(panel, id, error.what(), "rejected");
    }
    // Reached after success and after a caught error alike. It must stay behind the last use of
    // request, which refers to this same JSON.
    wipeRequestSecrets(reply.request);
}

} // namespace orvane
