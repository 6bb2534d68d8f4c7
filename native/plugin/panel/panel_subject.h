#pragma once
// What the panel host knows of the filter a panel edits: an owner that keeps the filter's session
// alive while its panel exists (its address is the panel registry's key), the operations the
// panel needs of it, and where the module keeps its data and programs. The filter core builds it
// from its session; tests build it from scripted parts. Every operation may throw a user text.

#include "panel/embedded_bridge.h"
#include "panel/status_pushes.h"
#include "profiles/anchor_runtime.h"
#include "studio/frame/still_frame.h"
#include "studio/schemes/scheme.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The newest submitted edit and what render did with it: 1 graded, 2 passed through, 3 blocked,
// anything else pending.
struct PanelRenderStatus {
    uint64_t sequence = 0;
    int state = 0;
};

struct PanelSubject {
    std::shared_ptr<void> owner;
    std::function<bool()> alive;
    EmbeddedBridge::Read read;
    EmbeddedBridge::Apply apply;
    // The panel is hidden: render no longer keeps face analysis on for it.
    std::function<void()> released;
    // The panel is torn down: released, hold-to-compare off and a pending still frame cancelled.
    std::function<void()> teardown;
    // The module's data folder as OBS reports it (null: none), and the folder of its binary, where
    // the panel's browser program sits.
    std::optional<std::string> dataFolder;
    std::string programFolder;

    // The status pushes' sources.
    StatusSources status;
    // Writes the filter's live mode.
    std::function<void(bool solo)> setLiveMode;
    // Hold-to-compare: mode 0 off, 1 original, 2 split; until in steady milliseconds (0 off).
    std::function<void(int32_t mode, uint64_t untilMs)> previewHold;
    // Until when a requested still frame must carry face meshes (steady milliseconds).
    std::function<void(uint64_t untilMs)> grabUntil;
    // The tracked face point refinement is bound to.
    std::function<void(int64_t face)> bindFace;
    // Asks render for one still frame; returns its request id.
    std::function<uint64_t()> requestFrame;
    std::function<void()> cancelFrame;
    // The still frame render captured last (copied under the session's lock); null when none.
    std::function<std::shared_ptr<const Frame>()> stillFrame;
    // The filter's scene collection, source, filter and scenes.
    std::function<Association()> association;
    // The parent source's and the filter's names.
    std::function<std::pair<std::string, std::string>()> identity;
    std::function<PanelRenderStatus()> renderStatus;
    // Why OBS's host blocks rendering (empty when it does not).
    std::function<std::string()> hostNotice;
    // The customer scheme folder (named, not created).
    std::function<std::filesystem::path()> customerFolder;
    // The running OBS installation's folder.
    std::function<std::string()> obsRoot;
    // The running OBS program and the folder this plug-in was loaded from (shown on the settings
    // page; empty when unknown).
    std::function<std::string()> obsProgram;
    std::function<std::string()> pluginFolder;

    // The filter's streamer-profile runtime (null when it has none).
    std::function<std::shared_ptr<anchor::Runtime>()> profileRuntime;
    // Applies a stored profile by hand; false with the reason in error.
    std::function<bool(int32_t id, std::string& error)> applyProfile;
    // Whether a feature switch is on.
    std::function<bool(std::string_view name)> featureOn;

    // The runtime diagnostics report, with the window's facts as its "native_window"; it works
    // after the filter is gone. Empty when it cannot be made.
    std::function<std::string(const nlohmann::json& nativeWindow)> runtimeReport;
    // Queues a message box on OBS's UI thread (flags and answer as the dialog layer's); answered,
    // when given, runs there with the answer. Never waits for the box.
    std::function<void(const std::string& text, const std::string& caption, uint32_t flags,
                       std::function<void(int answer)> answered)>
        box;

    explicit operator bool() const { return owner != nullptr; }
};

} // namespace orvane
