// Change-driven status pushes of one panel.
#include "panel/status_pushes.h"

#include <cmath>
#include <stdexcept>

namespace orvane {
namespace {

// Builds the status bodies of one panel and posts each when its text differs from the last one
// remembered for that type. The polls call the const builders, which read through the functions in
// sources_, and pass the result to changed. Two polls also have a time gate: face beauty does a
// full comparison when 250 ms have passed or one of three numbers moves, and the render notice is
// read at most once a second unless its throttle is cleared. Calling a builder alone leaves the
// remembered texts untouched.
constexpr uint64_t kNsPerMs = 1000000;
// Each visible poll moves the end of the lease this far past now, so polls must come more often
// than this to keep it from running out.
constexpr uint64_t kLeaseMs = 2000;
constexpr uint64_t kFaceCompareNs = 250 * kNsPerMs;
constexpr uint64_t kRenderPollNs = 1000 * kNsPerMs;
constexpr uint64_t kPresenceFreshMs = 2000;

// A missing key throws from at(), and a float such as 1.0 is refused as well.
int64_t integerOf(const nlohmann::json& body, const char* key) {
    const nlohmann::json& value = body.at(key);
    if (!value.is_number_integer())
        throw std::invalid_argument(std::string("face diagnostics value is not an integer: ") + key);
    return value.get<int64_t>();
}

} // namespace

nlohmann::json faceBeautyBody(const nlohmann::json& snapshot, double inferenceMs) {
    nlohmann::json body = nlohmann::json::object();
    body["status"] = snapshot.at("status_code");
    body["count"] = snapshot.at("count");
    body["maxFaces"] = snapshot.at("max_faces");
    body["detectedCount"] = snapshot.at("detected_count");
    body["rejectedCount"] = snapshot.at("rejected_count");
    body["limitedCount"] = snapshot.at("limited_count");
    body["beautyEnabled"] = snapshot.at("beauty_enabled");
    body["detectorPasses"] = snapshot.at("detector_passes");
    // Whole milliseconds keep a change in the fraction from causing a push: 12.9 becomes 12. NaN
    // and infinity have no integer value and become 0.
    body["inferenceMs"] = std::isfinite(inferenceMs) ? int64_t(std::trunc(inferenceMs)) : int64_t(0);
    body["error"] = snapshot.at("error");
    body["skinHue"] = snapshot.at("skin_hue_degrees");
    // Checked under the body's keys, so a bad "status_code" is reported as "status".
    for (const char* key : {"status", "count", "error"})
        integerOf(body, key);
    return body;
}

nlohmann::json liveStatusBody(const LiveInputs& inputs, uint64_t nowMs) {
    // "main": one main face while more faces are seen; only the main face gets the portrait work.
    static constexpr const char* kNames[] = {"off", "unknown", "none", "single", "checking", "over", "main"};
    int index = 0;
    // Only flag 1 leads to a state other than "off", although any non-zero flag gives the mode
    // "solo".
    if (inputs.soloFlag == 1) {
        // With now at 5000, a time of 3000 is still fresh and 2999 is not. A time later than now
        // counts as stale.
        const bool fresh = inputs.presenceAtMs <= nowMs && nowMs - inputs.presenceAtMs <= kPresenceFreshMs;
        // Codes 1 to 5 index kNames directly; a stale or foreign code becomes "unknown".
        index = inputs.presenceCode >= 1 && inputs.presenceCode <= 5 && fresh ? inputs.presenceCode : 1;
        if (index == 3 && inputs.faces >= 2)
            index = 6;
    }
    return {{"mode", inputs.soloFlag != 0 ? "solo" : "group"}, {"state", kNames[index]}};
}

bool StatusPushes::changed(std::string& last, const nlohmann::json& body) {
    // Invalid UTF-8 in a string would make a strict dump throw; here it is replaced.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text == last)
        return false;
    last = std::move(text);
    return true;
}

void StatusPushes::push(const Post& post, const char* type, const nlohmann::json& body) {
    post({{"protocol", 1}, {"type", type}, {"value", body}});
}

void StatusPushes::pollNotice(const Post& post) {
    const std::optional<nlohmann::json> body = updateNotice();
    // Having no notice leaves lastNotice_ as it was, so the same notice coming back later is not
    // posted twice.
    if (body && changed(lastNotice_, *body))
        push(post, "update.notice", *body);
}

void StatusPushes::pollFaceBeauty(bool visible, uint64_t nowNs, const Post& post) {
    // Done before the body is built, so a snapshot that throws does not stop the renewal. A hidden
    // panel stores 0 at once; a visible one at 10000 ms stores 12000.
    if (sources_.lease)
        sources_.lease(visible ? nowNs / kNsPerMs + kLeaseMs : 0);
    const nlohmann::json body = faceBeauty(nowNs);
    const int64_t status = integerOf(body, "status");
    const int64_t count = integerOf(body, "count");
    const int64_t error = integerOf(body, "error");
    const bool due = nowNs - faceComparedNs_ >= kFaceCompareNs;
    // Between full comparisons only these three numbers are looked at, so a change in
    // detectedCount alone waits until the next one is due.
    if (!due && status == faceStatus_ && count == faceCount_ && error == faceError_)
        return;
    faceStatus_ = status;
    faceCount_ = count;
    faceError_ = error;
    faceComparedNs_ = nowNs;
    if (changed(lastFace_, body))
        push(post, "face.beauty", body);
}

void StatusPushes::pollLive(uint64_t nowNs, const Post& post) {
    const nlohmann::json body = liveStatus(nowNs);
    if (changed(lastLive_, body))
        push(post, "live.status", body);
}

void StatusPushes::pollRenderNotice(uint64_t nowNs, const Post& post) {
    if (renderPolledNs_ != 0 && nowNs - renderPolledNs_ < kRenderPollNs)
        return;
    // Must run before renderPolledNs_ is updated, because renderNotice measures the elapsed time
    // from it. If it throws, the next tick tries again.
    const nlohmann::json body = renderNotice(nowNs);
    // 0 means "not polled yet", so a clock reading of 0 is stored as 1.
    renderPolledNs_ = nowNs == 0 ? 1 : nowNs;
    if (changed(lastRender_, body))
        push(post, "render.notice", body);
}

nlohmann::json StatusPushes::faceBeauty(uint64_t nowNs) const {
    // faceSnapshot must be set, since calling an empty std::function throws; the other sources may
    // be left empty.
    return faceBeautyBody(sources_.faceSnapshot(nowNs / kNsPerMs), sources_.inferenceMs ? sources_.inferenceMs() : 0.0);
}

nlohmann::json StatusPushes::liveStatus(uint64_t nowNs) const {
    return liveStatusBody(sources_.live ? sources_.live() : LiveInputs{}, nowNs / kNsPerMs);
}

nlohmann::json StatusPushes::renderNotice(uint64_t nowNs) const {
    const uint64_t elapsed = renderPolledNs_ == 0 ? nowNs : nowNs - renderPolledNs_;
    nlohmann::json body = sources_.renderNotice ? sources_.renderNotice(elapsed) : nlohmann::json::object();
    // With the rate removed, a change in it alone causes no push. The type test is needed because
    // erasing a key from a non-object throws.
    if (body.is_object())
        body.erase("render_calls_per_second");
    return body;
}

std::optional<nlohmann::json> StatusPushes::updateNotice() const {
    return sources_.updateNotice ? sources_.updateNotice() : std::nullopt;
}

} // namespace orvane
