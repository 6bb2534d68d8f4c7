#pragma once
// The pushes that keep an open page current without being asked: face beauty, live mode, render
// notice and update notice. Each poll builds its body, compares its compact text with the one it
// last posted for this panel and posts only a change. The face-beauty poll also renews the lease
// that keeps face analysis running while the panel is visible. Time is passed in (steady-clock
// nanoseconds), so the rules can be driven by a test clock. Panel thread only.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// The session values the live body is made of: the solo flag of the filter's live mode, and the
// presence code render published with its steady-clock time in milliseconds.
struct LiveInputs {
    int soloFlag = 0;
    int32_t presenceCode = 0;
    uint64_t presenceAtMs = 0;
    uint32_t faces = 0; // faces the detector saw in the current result
};

// Where the polls read from; every member may throw (the panel then shows its failure text).
struct StatusSources {
    // The face pipeline's diagnostics object at the given steady milliseconds.
    std::function<nlohmann::json(uint64_t nowMs)> faceSnapshot;
    // The latest face inference time in milliseconds.
    std::function<double()> inferenceMs;
    std::function<LiveInputs()> live;
    // The render notice object, given the nanoseconds since this panel's previous poll.
    std::function<nlohmann::json(uint64_t elapsedNs)> renderNotice;
    // The update notice body, or nothing when there is no notice service.
    std::function<std::optional<nlohmann::json>()> updateNotice;
    // Stores the face-analysis lease (steady milliseconds; 0 = none).
    std::function<void(uint64_t)> lease;
};

// The "face.beauty" body made from a face diagnostics object; throws when a key is missing or
// "status_code", "count" or "error" is not an integer.
nlohmann::json faceBeautyBody(const nlohmann::json& snapshot, double inferenceMs);
// The "live.status" body at nowMs.
nlohmann::json liveStatusBody(const LiveInputs& inputs, uint64_t nowMs);

class StatusPushes {
public:
    using Post = std::function<void(const nlohmann::json&)>;

    explicit StatusPushes(StatusSources sources) : sources_(std::move(sources)) {}

    // Every tick, also before the page's view exists.
    void pollNotice(const Post& post);
    // The three below only while the view exists and the panel is open. visible: shown and not
    // minimised.
    void pollFaceBeauty(bool visible, uint64_t nowNs, const Post& post);
    void pollLive(uint64_t nowNs, const Post& post);
    void pollRenderNotice(uint64_t nowNs, const Post& post);

    // The bodies as they are now, for the snapshot's host fields.
    nlohmann::json faceBeauty(uint64_t nowNs) const;
    nlohmann::json liveStatus(uint64_t nowNs) const;
    nlohmann::json renderNotice(uint64_t nowNs) const;
    std::optional<nlohmann::json> updateNotice() const;

    // The live mode was switched: the next tick pushes "live.status" again.
    void forgetLive() { lastLive_.clear(); }
    // The preview changed: the next tick reads the render notice again.
    void clearRenderThrottle() { renderPolledNs_ = 0; }

private:
    static bool changed(std::string& last, const nlohmann::json& body);
    static void push(const Post& post, const char* type, const nlohmann::json& body);

    StatusSources sources_;
    std::string lastNotice_, lastFace_, lastLive_, lastRender_;
    int64_t faceStatus_ = -1, faceCount_ = -1, faceError_ = -1;
    uint64_t faceComparedNs_ = 0;
    uint64_t renderPolledNs_ = 0;
};

} // namespace orvane
