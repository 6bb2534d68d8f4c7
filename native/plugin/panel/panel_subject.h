#pragma once
// What the panel host knows of the filter a panel edits: an owner that keeps the filter's session
// alive while its panel exists (its address is the panel registry's key), the few operations the
// panel needs of it, and where the module keeps its data and programs. The filter core builds it
// from its session.

#include "panel/embedded_bridge.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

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

    explicit operator bool() const { return owner != nullptr; }
};

} // namespace orvane
