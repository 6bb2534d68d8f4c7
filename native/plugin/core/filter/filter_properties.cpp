/*
 * Builds the pane OBS shows for one filter and answers its buttons. Each pane owns a heap-held
 * shared pointer to the filter's session, and the buttons reach the session through that holder,
 * not through the filter object. The replay self-test is a handshake over the session's
 * replayRequest: a click checks the conditions and sets it, and the draw path later takes it,
 * tries to start the recorder and reports the outcome. The stacking count walks the live sessions
 * and compares the sources their filters sit on.
 */
#include "core/filter/filter_properties.h"

#include "core/filter/diagnostics_export.h"
#include "core/filter/filter.h"
#include "core/filter/panel_state.h"
#include "core/module/collection.h"
#include "core/module/log_exception.h"
#include "core/session/session.h"
#include "core/session/session_panel.h"
#include "core/ui/dialog.h"
#include "core/ui/ui_box.h"
#include "gates/host_check.h"
#include "panel/embedded_panel.h"

#include <memory>
#include <string>

namespace orvane {
namespace {

using Holder = std::shared_ptr<Session>;

constexpr const char* kReplayCaption = "Orvane · 回放自测";

// Returns a copy, so the session stays alive for the whole button callback even if the pane and
// its holder go away meanwhile. A null holder gives a null session.
std::shared_ptr<Session> sessionOf(void* holder) {
    return holder ? *static_cast<Holder*>(holder) : nullptr;
}

void freeHolder(void* holder) {
    delete static_cast<Holder*>(holder);
}

void addNote(obs_properties_t* props, const char* name, const std::string& text) {
    obs_property_t* note = obs_properties_add_text(props, name, text.c_str(), OBS_TEXT_INFO);
    (void)note;
}

std::string layerNote(uint32_t layers) {
    const std::string n = std::to_string(layers);
    return "这个源上挂了 " + n + " 层Orvane，效果会叠加（美颜、调色、美体都会做 " + n +
           " 次）。同一个源留一层就够；多出来的那层在滤镜列表里删掉或关掉。";
}

// A null filter still gets a pane, with the help note and the diagnostics export, and its holder
// then carries a null session.
obs_properties_t* buildProperties(Filter* filter) {
    auto* holder = new Holder(filter ? filter->session : nullptr);
    obs_properties_t* props = nullptr;
    try {
        // freeHolder is registered as the destroy callback of the properties, so once this call
        // succeeds the holder must no longer be deleted by hand.
        props = obs_properties_create_param(holder, freeHolder);
    } catch (...) {
        delete holder;
        throw;
    }
    if (!props) {
        delete holder;
        return nullptr;
    }
    // From here the properties own the holder: a failure below destroys both.
    std::unique_ptr<obs_properties_t, decltype(&obs_properties_destroy)> owned(props, obs_properties_destroy);
    // A null filter counts as failed too, which hides the layer note and the replay button. A
    // filter whose panel state is missing does not count as failed.
    const bool failed = !filter || (filter->panelState && filter->panelState->effectFailure.load() != 0);
    if (filter && failed)
        addNote(
            props, "effect_state",
            "效果文件加载失败，当前为原画。这个滤镜现在不改画面（直播画面就是原图）。请重新运行Orvane安装器修复后重启 "
            "OBS；还不行就点下面“导出运行诊断”发给我们。");
    addNote(props, "native_help",
            filter ? "点击下面按钮，直接调整当前滤镜。客户方案保存在当前用户目录。"
                   : "原生调色引擎未加载。请检查插件数据目录中的 orvane.effect，并查看 OBS 日志。");
    if (filter && !failed) {
        // The count includes this filter, so 1 is the normal case and the note starts at 2. A
        // result of 0 also stays silent.
        const uint32_t layers = layersOnSameSource(filter->session.get());
        if (layers > 1)
            addNote(props, "layer_state", layerNote(layers));
    }
    if (filter)
        obs_properties_add_button2(props, "open_panel", "打开调色面板", openButton, holder);
    if (const std::string notice = orvane_host::rejectionNotice(orvane_host::verdict()); !notice.empty())
        addNote(props, "host_state", notice);
    // Offered in the failure state as well, since the export is what the failure note asks the
    // user for.
    obs_properties_add_button2(props, "export_runtime_diagnostics", "导出运行诊断", exportRuntimeDiagnostics, holder);
    addNote(props, "diagnostic_help",
            "工作台打不开时也能导出。诊断文件只含运行状态和性能摘要，不含个人路径，也不含任何画面。");
    if (!failed) {
        obs_properties_add_button2(props, "replay_self_test", "开始回放自测（30 秒）", startReplaySelfTest, holder);
        addNote(props, "replay_help",
                "让这个来源播放关美颜录的原始视频（或直接对着摄像头），点上面按钮。30 "
                "秒后结果自动存到桌面“Orvane自测”文件夹（指标和几张前后对比小图；没有桌面文件夹时存到主目录），整个文件夹发回即可。");
    }
    // Gives up ownership to the caller; without the release the guard would destroy the pane, and
    // the holder with it, on return.
    return owned.release();
}

} // namespace

obs_properties_t* filterProperties(void* data) noexcept {
    try {
        return buildProperties(static_cast<Filter*>(data));
    } catch (...) {
        logException("properties");
        return nullptr;
    }
}

// The address is only compared with the live sessions and never dereferenced, so a pointer to a
// session that is already gone simply finds no match and gives 0.
uint32_t layersOnSameSource(const void* address) noexcept {
    try {
        const std::vector<std::shared_ptr<Session>> live = liveSessions();
        std::shared_ptr<Session> self;
        for (const auto& session : live)
            if (session.get() == address)
                self = session;
        if (!self || !self->valid.load())
            return 0;
        obs_source_t* parent = nullptr;
        {
            const BoundSources bound(*self);
            if (!bound.filter() || obs_source_removed(bound.filter()))
                return 0;
            parent = obs_filter_get_parent(bound.filter());
        }
        // From here on the parent serves only as an address to compare with, since the binding it
        // was read through has ended.
        if (!parent)
            return 0;
        uint32_t count = 0;
        for (const auto& session : live) {
            // Sessions stamped with another collection epoch are left out, even when they are
            // still marked valid.
            if (!session->valid.load() || session->epoch != collectionEpoch.load())
                continue;
            // A filter in the failure state leaves the picture as it is, so it adds no layer of
            // effect.
            const auto state = panelStateOf(session.get());
            if (!state || state->effectFailure.load() != 0)
                continue;
            const BoundSources bound(*session);
            obs_source_t* filter = bound.filter();
            // The given session's own filter passes the same test: if it is switched off and one
            // other filter on the source is on, the count is 1, not 2.
            if (filter && !obs_source_removed(filter) && obs_source_enabled(filter) &&
                obs_filter_get_parent(filter) == parent)
                ++count;
        }
        return count;
    } catch (...) {
        return 0;
    }
}

bool openButton(obs_properties_t*, obs_property_t*, void* holder) {
    try {
        const std::shared_ptr<Session> session = sessionOf(holder);
        // The parent is bound first and liveness is asked afterwards; if either fails, the user
        // gets the warning box instead of a panel.
        if (session && session->bindParent() && session->alive())
            return openEmbeddedPanel(panelSubjectOf(session));
        uiBox("当前滤镜已移除或来源已失效，请重新打开当前来源的滤镜。", "Orvane", orvane_dialog::kIconWarning);
    } catch (...) {
        logException("open panel");
    }
    return false;
}

bool exportRuntimeDiagnostics(obs_properties_t*, obs_property_t*, void* holder) {
    exportDiagnostics(sessionOf(holder));
    // False tells OBS that the pane need not be rebuilt.
    return false;
}

namespace {

// Whether OBS shows the filter's source now: the filter is on and its source is shown in a view
// (the current scene, a preview or a projector).
bool shownByObs(const Session& session) {
    const BoundSources bound(session);
    obs_source_t* filter = bound.filter();
    if (!filter || obs_source_removed(filter) || !obs_source_enabled(filter))
        return false;
    obs_source_t* parent = obs_filter_get_parent(filter);
    return parent && obs_source_showing(parent);
}

} // namespace

// The checks run in a fixed order and the first that fails decides the answer, so a hidden source
// with beauty off reports NotShowing. Nothing is written before the final exchange.
ReplayStart requestReplay(Session* session) {
    if (!session || !session->valid.load())
        return ReplayStart::Gone;
    if (!orvane_host::renderAllowed())
        return ReplayStart::HostRejected;
    // A non-zero state means a run is under way or being saved; a non-zero request means an
    // earlier click has not been taken by the draw path yet.
    if (session->replayState.load() != 0 || session->replayRequest.load() != 0)
        return ReplayStart::Busy;
    // A frame drawn lately shows the source is shown; OBS's own word does too, for the software
    // renderer can take seconds over one frame (a technique drawn the first time after a setting
    // changed, a busy machine), and the draw path takes the request with the next frame.
    const uint64_t seen = session->render.renderSeenAtMs.load();
    const uint64_t now = steadyMs();
    // Zero means no frame was seen yet. With now at 10000, a frame at 8000 is 2000 ms old and
    // counts as lately drawn; one at 7999 does not. The order test keeps the unsigned subtraction
    // from wrapping.
    const bool drawnLately = seen != 0 && seen <= now && now - seen < 2001;
    if (!drawnLately && !shownByObs(*session))
        return ReplayStart::NotShowing;
    if (!session->render.beautyEnabled.load())
        return ReplayStart::BeautyOff;
    int32_t idle = 0;
    // The early check and this write are separate steps, so another request may slip in between.
    // Only the caller that changes 0 to 30 wins; the other gets Busy. The 30 is the run's length
    // in seconds, as the draw path passes it on.
    if (!session->replayRequest.compare_exchange_strong(idle, 30))
        return ReplayStart::Busy;
    return ReplayStart::Requested;
}

void reportReplayStart(bool started) {
    if (started)
        orvane_dialog::post(
            "回放自测已开始，大约 30 秒。\n\n请让这个来源在预览里正常播放，期间不要关滤镜、不要切走场景。\n"
            "结束后会弹出提示，结果保存在桌面“Orvane自测”文件夹（含几张前后对比小图；没有桌面文件夹时在主目录，提示里写明位置），整个文件夹发回即可。",
            kReplayCaption, orvane_dialog::kIconInformation);
    else
        orvane_dialog::post(
            "回放自测没有启动，画面和设置都没有改动。请稍后再点一次；还不行就点“导出运行诊断”发给我们。",
            kReplayCaption, orvane_dialog::kIconWarning);
}

bool serveReplayRequest(Session& session, const std::function<bool(int32_t seconds)>& start) {
    // Reads and clears in one step, so a request is served at most once. A failed start is not
    // retried; the user has to click again.
    const int32_t seconds = session.replayRequest.exchange(0);
    if (seconds <= 0)
        return false;
    bool started = false;
    try {
        // An empty function counts as not started, and so does one that throws: the exception is
        // logged and the user still gets the failure message below.
        started = start && start(seconds);
    } catch (...) {
        logException("replay self-test");
    }
    reportReplayStart(started);
    return started;
}

bool startReplaySelfTest(obs_properties_t*, obs_property_t*, void* holder) {
    try {
        // This local pointer keeps the session alive while requestReplay works on the raw one.
        const std::shared_ptr<Session> session = sessionOf(holder);
        switch (requestReplay(session.get())) {
        case ReplayStart::Gone:
            uiBox("当前滤镜已失效，请重新打开这个来源的滤镜。", kReplayCaption, orvane_dialog::kIconWarning);
            break;
        case ReplayStart::HostRejected:
            uiBox("当前 OBS 版本未通过兼容检查，画面保持原样，回放自测没有启动。", kReplayCaption,
                  orvane_dialog::kIconWarning);
            break;
        case ReplayStart::Busy:
            uiBox("自测正在进行或正在保存，结束后会自动弹出结果。", kReplayCaption, orvane_dialog::kIconInformation);
            break;
        case ReplayStart::NotShowing:
            uiBox("这个来源现在没有在画面里显示。\n请先把它放进当前场景、在预览里能看到它在播放，再点自测。",
                  kReplayCaption, orvane_dialog::kIconWarning);
            break;
        case ReplayStart::BeautyOff:
            uiBox("这个滤镜还没打开美颜（美白、匀肤等）。\n请先在调色面板里打开美颜，再点自测。", kReplayCaption,
                  orvane_dialog::kIconWarning);
            break;
        case ReplayStart::Requested:
            // The started message comes from the draw path once the recorder really started
            // (reportReplayStart), so a start that did not happen is never reported as started.
            break;
        }
    } catch (...) {
        logException("replay self-test");
    }
    return false;
}

} // namespace orvane
