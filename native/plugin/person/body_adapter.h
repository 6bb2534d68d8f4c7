#pragma once
// The engine body tracker: it runs no model but reads the body part of the newest snapshot in the
// person hub and turns each person's 33 landmarks into a BodyObs: normalised keypoints and box, a
// confidence, eight regions with fixed proportions, and the front-to-back order with occlusion.

#include "person/hub.h"
#include "person/person_types.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ov::base::impl {

std::vector<BodyObs> bodiesFrom(const BodyIn& body, double now, std::int32_t maxPeople);
// The same into `bodies` (cleared first), keeping its storage.
void bodiesInto(const BodyIn& body, double now, std::int32_t maxPeople, std::vector<BodyObs>& bodies);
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
    mutable std::mutex mutex_; // guards the three below
    std::int64_t lastTimeNs_ = 0;
    std::int32_t maxPeople_ = 2;
    mutable Snapshot snapshot_; // the hub's newest, read into the same storage every time
};

} // namespace ov::base::impl
