#pragma once
// One web panel as the panel thread holds it: the filter it edits, the bridge, the browser
// process with its channel, and the panel's own state (window flags, glass level, scheme list,
// still-frame wait, status pushes). Panel thread only.

#include "panel/embedded_bridge.h"
#include "panel/file_choice.h"
#include "panel/header_material.h"
#include "panel/panel_lifetime.h"
#include "panel/panel_subject.h"
#include "panel/profile_panel.h"
#include "panel/scheme_files.h"
#include "panel/status_pushes.h"
#include "panel/view_channel.h"
#include "panel/window_corners.h"
#include "platform/child_process.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* kPanelLoadingText = "正在载入离线调色工作台…";

struct Panel {
    PanelSubject subject;
    std::unique_ptr<EmbeddedBridge> bridge;
    std::unique_ptr<StatusPushes> pushes;
    platform_process::ChildProcess view;
    ViewChannel channel;
    EmbeddedLifetime lifetime;
    orvane_window::Corners corners;
    material::HeaderMaterial material;
    std::string statusText = kPanelLoadingText;
    std::string assetRoot;
    bool shown = false;        // the window was last shown (not hidden)
    bool minimized = false;    // as the browser process last reported
    bool maximized = false;    // as the browser process last reported
    bool pinned = false;       // kept above other windows
    bool pageStarted = false;  // the browser made the view and is loading the page
    bool closeForReal = false; // closing destroys the panel instead of hiding it
    bool materialActive = false;
    int glassPercent = 38;
    std::vector<SchemeEntry> schemes;
    std::string currentSchemeName;
    bool picking = false; // a desktop pick runs in the browser process
    uint32_t pickSlot = 0;
    uint64_t pickGeneration = 0; // the bridge's generation when the pick began
    uint64_t framePending = 0;
    EmbeddedFrameWait frameWait;
    uint64_t repliesPosted = 0;
    ProfilePanel profiles;
    // File dialogs open in the browser process, by token; dropped unanswered when the panel closes.
    std::map<uint64_t, FileChoiceDone> dialogs;
    uint64_t lastDialog = 0;
    std::chrono::steady_clock::time_point nextTick{};

    // Sends one message to the page.
    void post(const nlohmann::json& message) {
        channel.send(
            {{"op", "post"}, {"json", message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
        ++repliesPosted;
    }
};

} // namespace orvane
