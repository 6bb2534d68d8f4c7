// The panel's completion of snapshot replies and the small messages built from its own state.
#include "panel/panel_host_fields.h"

#include "panel/still_frame_message.h"

#include <chrono>

namespace orvane {
namespace {

constexpr const char* kBlockedRenderText = "参数已同步；原生渲染回调报告阻断，画面调色尚未确认";

// Any state other than 1, 2 or 3 reads as pending, so the page sees only these four words.
const char* renderPath(int state) {
    switch (state) {
    case 1:
        return "graded";
    case 2:
        return "passthrough";
    case 3:
        return "blocked";
    default:
        return "pending";
    }
}

} // namespace

uint64_t panelClockNs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Works on its own copy of the snapshot and overwrites the keys it owns. Most host callbacks are
// tested before use, so a subject that lacks them still gives a complete reply with empty or
// default values.
nlohmann::json enrichSnapshot(Panel& panel, nlohmann::json snapshot) {
    const PanelSubject& subject = panel.subject;
    const uint64_t now = panelClockNs();
    // Not guarded, unlike the folder lookups below: an exception here abandons the whole
    // completion, and postSnapshot falls back to the bare snapshot.
    const auto [source, filter] = subject.identity ? subject.identity() : std::pair<std::string, std::string>();
    snapshot["identity"] = {{"source", source}, {"filter", filter}};
    snapshot["window"] = {
        {"pinned", panel.pinned}, {"maximized", panel.maximized}, {"glassPercent", panel.glassPercent}};
    // Without pushes these three keys stay as the bridge left them. All three calls get the same
    // clock reading, so they describe one moment.
    if (panel.pushes) {
        snapshot["live"] = panel.pushes->liveStatus(now);
        snapshot["faceBeauty"] = panel.pushes->faceBeauty(now);
        snapshot["renderNotice"] = panel.pushes->renderNotice(now);
    }
    snapshot["material"] = panel.material.state(panel.materialActive);
    snapshot["currentSchemeName"] = panel.currentSchemeName;
    // Each place is empty when it cannot be told.
    const auto place = [](const std::function<std::string()>& of) {
        // A lookup that throws costs only its own field, not the reply.
        try {
            return of ? of() : std::string();
        } catch (...) {
            return std::string();
        }
    };
    std::string schemeFolder;
    try {
        // Has its own try because this callback's result must first be turned into text with
        // string(), which place does not do.
        schemeFolder = subject.customerFolder ? subject.customerFolder().string() : std::string();
    } catch (...) {
    }
    snapshot["installation"] = {{"obs_path", place(subject.obsRoot)},
                                {"obs_program", place(subject.obsProgram)},
                                {"plugin_folder", place(subject.pluginFolder)},
                                {"scheme_folder", schemeFolder}};
    if (panel.pushes) {
        // With no notice the key is removed, so one already in the snapshot cannot outlive it.
        if (std::optional<nlohmann::json> notice = panel.pushes->updateNotice())
            snapshot["update_notice"] = std::move(*notice);
        else
            snapshot.erase("update_notice");
    }
    snapshot["studio_landing"] = "colors";
    const PanelRenderStatus render = subject.renderStatus ? subject.renderStatus() : PanelRenderStatus{};
    snapshot["render"] = {
        {"path", renderPath(render.state)}, {"sequence", render.sequence}, {"evidence", "native_callback_only"}};
    // A message the request already carries is kept; the blocked text only fills an empty one,
    // with the host's own notice preferred over the fixed sentence.
    if (render.state == 3 && snapshot.value("message", std::string()).empty()) {
        std::string notice = subject.hostNotice ? subject.hostNotice() : std::string();
        snapshot["message"] = notice.empty() ? std::string(kBlockedRenderText) : notice;
    }
    nlohmann::json schemes = nlohmann::json::array();
    // Uses the list as listSchemes last filled it; the folder is not read again here.
    for (const SchemeEntry& entry : panel.schemes)
        schemes.push_back({{"id", entry.id}, {"name", entry.snapshot.scheme.name}});
    snapshot["schemes"] = std::move(schemes);
    return snapshot;
}

void postSnapshot(Panel& panel, uint64_t id, const std::string& message, const std::string& status,
                  bool schemeNameApplied) {
    nlohmann::json reply = panel.bridge->feedback(id, message, status);
    try {
        reply = enrichSnapshot(panel, std::move(reply));
    } catch (...) {
        // Built anew because the first reply was moved into enrichSnapshot and is lost when that
        // throws. A blocked bridge overrides the caller's status.
        reply = panel.bridge->snapshot(id, panel.bridge->blocked() ? "blocked" : status, message);
    }
    // Set after the try so that the fallback reply carries it too.
    reply["schemeNameApplied"] = schemeNameApplied;
    panel.post(reply);
}

nlohmann::json appearancePush(const Panel& panel) {
    return {{"protocol", 1},
            {"type", "appearance"},
            {"glassPercent", panel.glassPercent},
            {"material", panel.material.appearance()}};
}

void systemAppearanceChanged(Panel& panel) {
    // Must precede the push, which reads the material's appearance. The push goes out even when
    // the material is inactive.
    if (panel.materialActive)
        panel.material.configure(panel.glassPercent);
    panel.post(appearancePush(panel));
}

void postFrame(Panel& panel) {
    if (const std::shared_ptr<const Frame>& frame = panel.bridge->frame())
        panel.post(frameMessage(*frame, panel.bridge->turns()));
}

void listSchemes(Panel& panel) {
    // The old list is replaced only once the new one has been read, so an exception leaves it
    // intact. customerFolder must be set here.
    panel.schemes = listPanelSchemes(panel.subject.customerFolder());
}

} // namespace orvane
