// The engine recognizer and registry on top of the person hub.
#include "person/recognizer_adapter.h"

#include "person/pair_binder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ov::base::impl {
namespace {

// Turns the newest face answer held by the Hub into per-face identities with normalised boxes, a
// confidence and the time since each track's person changed. The latest and fillLatest variants
// all end in fillLatestAt, which copies the Hub's snapshot, works out how old an answer may be,
// and passes the anchor to identityInto. ChangeClock carries the per-track times between calls and
// drops tracks absent from the current answer. submit only records a frame time, which is handed
// back with the next result.
float clamp01(double v) {
    return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, 0.0, 1.0));
}

Rect faceBox(const FaceIn& face, float width, float height) {
    // Written as a negated test so that a NaN size also gives the empty box.
    if (!(width > 0 && height > 0 && face.w > 0 && face.h > 0))
        return {};
    const double w = width, h = height;
    // The edges are clamped before the size is taken, so a face partly outside keeps only its
    // visible part: x -50 and w 200 in a width of 1000 give left 0 and width 0.15.
    const float left = clamp01(double(face.x) / w), top = clamp01(double(face.y) / h);
    const float right = clamp01((double(face.x) + double(face.w)) / w);
    const float bottom = clamp01((double(face.y) + double(face.h)) / h);
    return {left, top, right - left, bottom - top};
}

} // namespace

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ChangeClock::since(std::int32_t track, std::int32_t person, double now) {
    E& entry = entries_[track];
    // A new track, or one whose person changed, restarts at now and so returns 0.
    if (!entry.valid || entry.person != person) {
        entry.valid = true;
        entry.person = person;
        entry.at = now;
    }
    return std::max(now - entry.at, 0.0);
}

void ChangeClock::keepOnly(const std::vector<std::int32_t>& tracks) {
    std::erase_if(entries_, [&](const auto& entry) {
        return std::find(tracks.begin(), tracks.end(), entry.first) == tracks.end();
    });
}

std::vector<PersonObs> identityFrom(const AnchorIn& anchor, double now, ChangeClock& clock, double maxAge) {
    std::vector<PersonObs> people;
    std::vector<std::int32_t> seen;
    identityInto(anchor, now, clock, people, seen, maxAge);
    return people;
}

void identityInto(const AnchorIn& anchor, double now, ChangeClock& clock, std::vector<PersonObs>& people,
                  std::vector<std::int32_t>& seen, double maxAge) {
    people.clear();
    seen.clear();
    const bool usable = anchor.time >= 0 && now - anchor.time <= maxAge && anchor.width > 0 && anchor.height > 0;
    if (usable) {
        for (const FaceIn& face : anchor.faces) {
            const std::int32_t raw = anchor.multi ? face.person : anchor.person;
            // In solo mode a person of 0 yields no observation, and since the track is not added
            // to seen, its clock is dropped below.
            if (!anchor.multi && raw == 0)
                continue;
            PersonObs obs;
            obs.track = static_cast<std::int32_t>(face.track);
            obs.face = faceBox(face, anchor.width, anchor.height);
            if (raw >= 1)
                obs.person = raw;
            else
                obs.person = !anchor.multi && raw == -1 ? -1 : kUnknown;
            obs.since = static_cast<float>(clock.since(obs.track, obs.person, now));
            if (obs.person >= 1) {
                obs.stable = anchor.multi ? face.vouched : anchor.vouched;
                const double s = face.similarity;
                // Similarity 0.45 or less gives 0 and 0.59 or more gives 1; a non-finite one gives
                // 0.
                obs.conf = std::isfinite(s) ? static_cast<float>(std::clamp((s - 0.45) / 0.14, 0.0, 1.0)) : 0.0f;
                // A face the recognizer vouches for is named at or above its own threshold, which
                // the similarity scale above puts under the binder's bar (0.52 gives 0.5): vouched,
                // it is sure enough to be bound to its body in group mode as it is used in solo.
                if (obs.stable)
                    obs.conf = std::max(obs.conf, ov::line_b::PairConfig{}.minFaceConf);
            } else if (obs.person == -1) {
                // A stranger is confirmed only after the track has stayed one for two seconds,
                // which lifts the confidence from 0.4 to 0.8.
                obs.stable = obs.since >= 2.0f;
                obs.conf = obs.stable ? 0.8f : 0.4f;
            }
            people.push_back(obs);
            seen.push_back(obs.track);
        }
    }
    // Runs for an unusable anchor too: seen is then empty, so every track's time starts over.
    clock.keepOnly(seen);
}

Recognizer::Recognizer() {
    Hub::instance().recognizers.fetch_add(1);
}

Recognizer::~Recognizer() {
    Hub::instance().recognizers.fetch_sub(1);
}

void Recognizer::submit(const FrameView& view) {
    std::lock_guard lock(mutex_);
    lastTimeNs_ = view.timeNs;
}

FrameIdentity Recognizer::latest() const {
    return latestAt(steadySeconds());
}

void Recognizer::fillLatest(FrameIdentity& out) const {
    fillLatestAt(steadySeconds(), out);
}

FrameIdentity Recognizer::latestAt(double now) const {
    FrameIdentity out;
    fillLatestAt(now, out);
    return out;
}

void Recognizer::fillLatestAt(double now, FrameIdentity& out) const {
    try {
        out.people.clear();
        // Held to the end of the try block because this const method changes snapshot_, pace_,
        // clock_ and seen_, which are kept between calls.
        std::lock_guard lock(mutex_);
        const bool published = Hub::instance().newestInto(snapshot_) && snapshot_.hasFaces;
        if (published && snapshot_.anchor.time >= 0)
            pace_.take(snapshot_.anchor.time, now - snapshot_.anchor.time);
        const double maxAge = pace_.limit(kFaceMaxAge, kFaceMaxGaps);
        // The snapshot was published on a frame no older than its answer, so the answer's limit
        // covers it too.
        if (published && now - snapshot_.time <= maxAge) {
            identityInto(snapshot_.anchor, now, clock_, out.people, seen_, maxAge);
        } else {
            // With no fresh snapshot all tracks are forgotten, so a face that returns counts its
            // time from zero.
            seen_.clear();
            clock_.keepOnly(seen_);
        }
        out.timeNs = lastTimeNs_;
    } catch (...) {
        // A failure leaves an empty record with time 0 rather than a half-filled one, and nothing
        // is thrown to the caller.
        out.timeNs = 0;
        out.people.clear();
    }
}

// Always refuses: ok stays false and the index of every given frame is listed as skipped.
EnrollResult Registry::enroll(const std::string&, const std::vector<FrameView>& frames) {
    EnrollResult result;
    result.message = "走面板登记";
    for (std::size_t i = 0; i < frames.size(); ++i)
        result.skipped.push_back(static_cast<std::int32_t>(i));
    return result;
}

bool Registry::remove(std::int32_t) {
    return false;
}

std::vector<PersonInfo> Registry::list() const {
    return Hub::instance().people();
}

} // namespace ov::base::impl
