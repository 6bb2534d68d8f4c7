// The recognition feed's detection pass, live frame and reset.
#include "geometry/anchor_feed.h"

#include <algorithm>

namespace orvane::anchor {

// Turns each detection pass into track ids and warning flags, and hands a recognition over with
// the next live frame. detect stores the presence result that mainTrack and frame read later, so
// it runs first; recognised then leaves a pending result, which a later detect may drop and frame
// uses up.
FeedFlags Feed::detect(double t, const ov_live::SoloResult& result, std::size_t count,
                       std::vector<std::uint32_t>& trackOf) {
    FeedFlags flags;
    // The first pass has no earlier time and is no jump; from 10.0, a pass at 11.5 is fine and one
    // at 11.6 is a jump.
    const bool jump = lastTime >= 0 && (t < lastTime || t - lastTime > 1.500000001);
    lastTime = t;
    solo = result;
    trackOf.assign(count, 0u);
    for (const ov_live::FaceTrack& track : result.tracks)
        if (track.index >= 0 && static_cast<std::size_t>(track.index) < count)
            trackOf[static_cast<std::size_t>(track.index)] = static_cast<std::uint32_t>(track.id);
    const std::uint8_t s = result.state;
    const std::uint8_t st = std::min<std::uint8_t>(s, 4);
    const std::uint32_t main = s == 1 ? static_cast<std::uint32_t>(result.mainTrackId) : 0u;
    flags.noFace = s == 0;
    flags.interrupted = s >= 4 || jump || st == 2 || st == 3;
    // The first main track sets no flag, and a pass without one keeps lastMain, so the same face
    // returning is no change.
    if (main != 0 && main != lastMain) {
        flags.mainChanged = lastMain != 0;
        lastMain = main;
        pending = false;
    }
    if (!(s != 0 && !flags.interrupted))
        pending = false;
    state = st;
    return flags;
}

std::uint32_t Feed::mainTrack() const {
    return state == 1 ? static_cast<std::uint32_t>(solo.mainTrackId) : 0u;
}

void Feed::recognised(std::uint32_t track, std::int32_t recognisedPerson, double validUntil) {
    recogTrack = track;
    person = recognisedPerson;
    until = validUntil;
    pending = true;
}

FeedFrame Feed::frame(double t) {
    FeedFrame out;
    out.state = state;
    out.time = t;
    out.mainTrack = state == 1 ? solo.mainTrackId : 0;
    out.transitions = solo.transitions;
    out.tracks.reserve(solo.tracks.size());
    for (const ov_live::FaceTrack& track : solo.tracks)
        out.tracks.push_back(static_cast<std::uint32_t>(track.id));
    if (state == 1 && pending) {
        out.recognized = recogTrack == static_cast<std::uint32_t>(out.mainTrack);
        if (out.recognized) {
            out.person = person;
            out.until = until;
        }
    }
    // Cleared even when the track did not match, so an old recognition cannot reach a later frame.
    pending = false;
    return out;
}

void Feed::reset() {
    solo = ov_live::SoloResult{};
    state = 4;
    lastTime = -1.0;
    lastMain = 0;
    recogTrack = 0;
    pending = false;
}

} // namespace orvane::anchor
