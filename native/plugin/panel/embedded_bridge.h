#pragma once
// The native half of the panel page's protocol for one filter: a mirror of the filter's grade, the
// page's undo/redo history and drag gesture, the still frame offered for picking, and the two
// counters (the filter's studio revision and the page-visible generation) that keep the page, the
// bridge and the filter from overwriting each other. It reads and writes the filter only through
// the two callbacks it is given. One bridge per panel; used on the panel's UI thread only.

#include "panel/page_files.h"
#include "studio/edits/studio_snapshot.h"
#include "studio/frame/still_frame.h"
#include "studio/settings/model.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The answer to one page message: the snapshot to post now, the native action the panel must
// carry out (empty when the bridge answered by itself) and the validated request (null after a
// failure). Moved, never copied. A request that carries a backup passphrase is wiped with
// wipeRequestSecrets by whoever carries it out, as soon as the action is done.
struct EmbeddedReply {
    nlohmann::json reply;
    std::string action;
    nlohmann::json request;
};

class EmbeddedBridge {
public:
    // One complete panel state: the unit of the undo history and of every commit.
    struct State {
        Scheme scheme;
        StudioExtra extra;
        std::string selected; // native edit target: a band key or "custom1".."custom4"
    };

    // Reads the filter and stores its studio revision; throws with a user text when it cannot.
    using Read = std::function<StudioSnapshot(uint64_t* revision)>;
    // Writes when the revision is still current: true when written, false (nothing written) when
    // stale; throws with a user text when the filter is gone.
    using Apply = std::function<bool(const Model& model, const StudioExtra& extra, uint64_t revision)>;

    static constexpr size_t kHistoryLimit = 160; // entries: 80 undoable edits
    static constexpr const char* kBlockedMessage =
        "无法读取滤镜当前状态；显示为最后确认值，工作台暂时只读，读取恢复后会重新同步";

    // Reads the filter once and mirrors it; a failed read or an invalid state leaves the
    // constructor.
    EmbeddedBridge(Read read, Apply apply, std::string pageUrl = kPanelPageUrl);

    State current() const;
    void adopt(const StudioSnapshot& snapshot, uint64_t revision);
    void blockUnverified();
    void refreshAuthoritative();
    bool synchronize();
    // The panel's own look at the filter between requests: when the filter's studio revision moved
    // since the bridge last saw it (or the bridge is blocked), the filter's state is adopted and
    // true returned; otherwise nothing changes. A failed read blocks the bridge and is rethrown.
    bool followFilter();
    void remember(const State& before, const State& after);
    bool commit(const State& next, std::string_view phase, bool verify);
    nlohmann::json feedback(uint64_t id, const std::string& message, const std::string& status);
    void restoreStudio(const StudioSnapshot& snapshot);
    nlohmann::json commitDesktopPick(uint32_t slot, uint32_t colour, uint64_t generation);
    void setFrame(std::shared_ptr<const Frame> frame, int32_t turns);
    void setTurns(uint32_t turns);

    // The page's state object, its strict reader and the snapshot reply.
    nlohmann::json state() const;
    State parseState(const nlohmann::json& object) const;
    nlohmann::json snapshot(uint64_t id, const std::string& status, const std::string& message) const;

    // Checks and carries out one page message (UTF-8 source URL and JSON text).
    EmbeddedReply dispatch(std::string_view source, std::string_view text);

    // The page (re)loaded: request ids restart after the next "ready"; any drag is dropped.
    void pageLoaded();

    const Model& model() const { return model_; }
    const StudioExtra& extra() const { return extra_; }
    uint64_t generation() const { return generation_; }
    uint64_t hostRevision() const { return hostRevision_; }
    bool blocked() const { return blocked_; }
    size_t cursor() const { return cursor_; }
    const std::vector<State>& history() const { return history_; }
    bool dragging() const { return gestureBase_.has_value(); }
    bool awaitingReady() const { return awaitingReady_; }
    uint64_t lastRequestId() const { return lastRequestId_; }
    const std::shared_ptr<const Frame>& frame() const { return frame_; }
    uint32_t turns() const { return turns_; }

private:
    EmbeddedReply dispatchChecked(const std::string& type, nlohmann::json& request, uint64_t id, uint64_t revision);
    void stepHistory(bool undo);
    State pickedInto(uint32_t slot, uint32_t colour) const;
    bool canReset() const;

    Read read_;
    Apply apply_;
    std::string pageUrl_;
    Model model_;
    StudioExtra extra_;
    uint64_t hostRevision_ = 0;
    uint64_t generation_ = 1;
    uint64_t lastRequestId_ = 0;
    bool blocked_ = false;
    bool awaitingReady_ = false;
    std::vector<State> history_; // pairs (before, after)
    size_t cursor_ = 0;          // even; entries at and beyond it are the redo tail
    std::optional<State> gestureBase_;
    std::shared_ptr<const Frame> frame_;
    uint32_t turns_ = 0;
};

// Overwrites the passphrase a request object carries (in place, before it is freed).
void wipeRequestSecrets(nlohmann::json& request);

// Equality of the scheme parts the bridge cares about: values (ordered equality, NaN never equal),
// slot occupancy and the face-refine text.
bool same(const Scheme& a, const Scheme& b);
// A model loaded from a state with its target selected. Throws the validation texts.
Model modelOf(const EmbeddedBridge::State& state);

} // namespace orvane
