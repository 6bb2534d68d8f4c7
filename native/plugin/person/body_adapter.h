#pragma once
// The engine body tracker: it runs no model but reads the body part of the newest snapshot in the
// person hub and turns each person's 33 landmarks into a BodyObs: normalised keypoints and box, a
// confidence, eight regions with fixed proportions, and the front-to-back order with occlusion.

#include "pace/answer_pace.h"
#include "person/hub.h"
#include "person/person_types.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ov::base::impl {

// A body answer describes a frame the render road staged one frame before it handed it to a worker
// off the render thread, and reaches the binder a frame after the worker published it: at a few
// frames a second it is half a second old when it arrives, so a shorter limit would drop every
// body, and with them every person's slot. It counts while it is at most kBodyMaxAge old, or
// longer where the worker answers more slowly (a loaded machine, a software renderer): kBodyMaxGaps
// of its recent gaps between answers, or a quarter more than its longest recent gap plus the
// longest recent delay from a capture to the answer being read. A body is dropped when its worker
// has fallen silent, not because every answer takes long. The recognised faces are judged the same
// way.
inline constexpr double kBodyMaxAge = 1.0;
inline constexpr double kBodyMaxGaps = 3.0;

// The bodies of an answer no older than `maxAge` seconds at `now`.
std::vector<BodyObs> bodiesFrom(const BodyIn& body, double now, std::int32_t maxPeople, double maxAge = kBodyMaxAge);
// The same into `bodies` (cleared first), keeping its storage.
void bodiesInto(const BodyIn& body, double now, std::int32_t maxPeople, std::vector<BodyObs>& bodies,
                double maxAge = kBodyMaxAge);
// Converts one person; false drops it (too few visible landmarks, a degenerate box or frame).
bool bodyFromPixels(const BodyPersonIn& person, float width, float height, float score, BodyObs& out);

class BodyTracker final : public IBodyTracker {
public:
    BodyTracker();
    ~BodyTracker() override;
    BodyTracker(const BodyTracker&) = delete;
    BodyTracker& operator=(const BodyTracker&) = delete;

    void submit(const FrameView& view) override;
    FrameBody latest() const override;
    void setMaxPeople(std::int32_t n) override;
    void fillLatest(FrameBody& out) const override;
    FrameBody latestAt(double now) const;
    void fillLatestAt(double now, FrameBody& out) const;

private:
    mutable std::mutex mutex_; // guards the four below
    std::int64_t lastTimeNs_ = 0;
    std::int32_t maxPeople_ = 2;
    mutable Snapshot snapshot_;          // the hub's newest, read into the same storage every time
    mutable worker_pace::TakenPace pace_; // how far apart the body answers read come, how late
};

} // namespace ov::base::impl
