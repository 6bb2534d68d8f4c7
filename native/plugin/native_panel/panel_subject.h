#pragma once
// What a native panel knows of the filter it edits: an owner that keeps the filter's session alive
// while the panel exists (its address is the registry's key) and the operations the panel needs
// of it. The filter core builds it from its session; every operation may throw a user text.

#include "studio/frame/still_frame.h"
#include "studio/schemes/scheme.h"
#include "studio/settings/model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::panelui {

// Box flags and the Yes answer, in the values the product's boxes have always used.
inline constexpr uint32_t kBoxInformation = 0x40;
inline constexpr uint32_t kBoxWarning = 0x30;
inline constexpr uint32_t kBoxQuestion = 0x4 | 0x20 | 0x100; // Yes/No, question icon, No by default
inline constexpr int kAnswerYes = 6;

struct SubjectIdentity {
    std::string sourceName;
    std::string filterName;
    bool filterEnabled = false;
};

// The newest publication of the filter's settings and what render did with it: 0 not yet
// reported, 1 rendered, 3 rendering restricted, others rendered without effect.
struct SubjectRenderStatus {
    uint64_t publication = 0;
    int outcome = 0;
};

struct PanelSubject {
    std::shared_ptr<void> owner;
    // The filter and its source still exist and the session is still bound to them.
    std::function<bool()> alive;
    // The filter's colour state and, through the argument, its revision.
    std::function<Scheme(uint64_t& revision)> snapshot;
    // Writes the model when the revision is still the filter's; false, writing nothing, otherwise.
    std::function<bool(const Model& model, uint64_t revision)> apply;
    std::function<Association()> association;
    std::function<SubjectIdentity()> identity;
    std::function<SubjectRenderStatus()> renderStatus;
    // Asks render for one still frame; returns its request id.
    std::function<uint64_t()> requestFrame;
    std::function<void()> cancelFrame;
    // The still frame render captured last; null when none.
    std::function<std::shared_ptr<const Frame>()> stillFrame;
    // The filter's own timing summaries, one finished line each (without the log prefix).
    std::function<std::vector<std::string>()> timingLines;
    // Shows a message box on the UI thread and returns the button pressed.
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags)> showBox;
};

} // namespace orvane::panelui
