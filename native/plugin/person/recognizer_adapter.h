#pragma once
// The engine recognizer and registry: they run no recognition of their own but read the face part
// of the newest snapshot in the person hub, turning the recognised faces into PersonObs records
// with a confidence from the recognition similarity and a per-track clock of identity changes.

#include "pace/answer_pace.h"
#include "person/hub.h"
#include "person/person_types.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace ov::base::impl {

// When each face track got its current person.
class ChangeClock {
public:
    struct E {
        bool valid = false;
        std::int32_t person = kUnknown;
        double at = 0.0;
    };

    // Seconds since the track's person last changed (restarting at 0 on a change).
    double since(std::int32_t track, std::int32_t person, double now);
    // Forgets every track not in the list.
    void keepOnly(const std::vector<std::int32_t>& tracks);
    std::size_t size() const { return entries_.size(); }

private:
    std::map<std::int32_t, E> entries_;
};

// Recognised faces count while their answer is at most kFaceMaxAge old (at a few frames a second
// it is half a second old when it arrives), or longer where the face worker answers more slowly:
// kFaceMaxGaps of its recent gaps between answers, or a quarter more than its longest recent gap
// plus the longest recent delay from a capture to the answer being read (the time by which the next
// answer comes at that pace). They are dropped when the worker has fallen silent, not because every
// answer takes long.
inline constexpr double kFaceMaxAge = 1.0;
inline constexpr double kFaceMaxGaps = 3.0;

// The people of an answer no older than `maxAge` seconds at `now`.
std::vector<PersonObs> identityFrom(const AnchorIn& anchor, double now, ChangeClock& clock,
                                    double maxAge = kFaceMaxAge);
// The same into `people` (cleared first), with `seen` as the tracks' scratch list; both keep their
// storage.
void identityInto(const AnchorIn& anchor, double now, ChangeClock& clock, std::vector<PersonObs>& people,
                  std::vector<std::int32_t>& seen, double maxAge = kFaceMaxAge);

class Recognizer final : public IPersonRecognizer {
public:
    Recognizer();
    ~Recognizer() override;
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    void submit(const FrameView& view) override;
    FrameIdentity latest() const override;
    void fillLatest(FrameIdentity& out) const override;
    FrameIdentity latestAt(double now) const;
    void fillLatestAt(double now, FrameIdentity& out) const;

private:
    mutable std::mutex mutex_; // guards the five below
    mutable ChangeClock clock_;
    std::int64_t lastTimeNs_ = 0;
    mutable Snapshot snapshot_;              // the hub's newest, read into the same storage every time
    mutable std::vector<std::int32_t> seen_; // the face tracks of one answer, kept for its storage
    mutable worker_pace::TakenPace pace_;    // how far apart the face answers read come, how late
};

// Refuses enrolment (that goes through the panel) and lists the hub's enrolled people.
class Registry final : public IPersonRegistry {
public:
    EnrollResult enroll(const std::string& name, const std::vector<FrameView>& frames) override;
    bool remove(std::int32_t person) override;
    std::vector<PersonInfo> list() const override;
};

// Steady-clock seconds, the time base of the adapters.
double steadySeconds();

} // namespace ov::base::impl
