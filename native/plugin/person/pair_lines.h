#pragma once
// The per-second accumulators of the per-person plans and the exact text of their log lines: which
// person each body was bound to (PairSecond), which values each slot used and whether the face,
// body, beauty and makeup pipelines picked them (ParamSecond), the multi-person force log
// (ForceSecond), gate changes (GateEvents), the face boxes and the single-person strength.

#include "geometry/person_picks.h"
#include "geometry/person_plan.h"
#include "person/c_format.h"
#include "person/pair_binder.h"
#include "person/quiet_line.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ov::line_b {

class PairSecond {
public:
    struct Slot {
        std::int32_t n = 0, frozen = 0, verify = 0, suspect = 0;
        std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> seen; // (person, track)
    };

    void add(const PairFrame& frame, std::int32_t faces);
    std::string line() const;
    // The same text into a line restarted here (512).
    void writeLine(BoundedLine& text) const;
    // Starts the next second. The people and tracks seen in the second that ended are kept at a
    // count of zero (a zero count never shows in a line), those not seen are forgotten: a steady
    // picture starts its seconds without allocating.
    void restart();
    bool empty() const { return frames == 0; }
    // What the line says apart from its counts: each slot's binding and which flags were set.
    void describe(LineState& state) const;

    std::uint32_t frames = 0;
    std::int32_t paused = 0, crossing = 0, faces = 0;
    std::array<Slot, 2> slots;
};

class ParamSecond {
public:
    struct Slot {
        std::int32_t n = 0;
        std::int32_t faces = 0, faceMatched = 0, faceSame = 0;
        std::int32_t bodies = 0, bodyMatched = 0, bodySame = 0;
        std::int32_t beauty = 0, beautyMatched = 0, beautySame = 0;
        std::int32_t makeup = 0, makeupMatched = 0, makeupSame = 0;
        std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::pair<std::uint32_t, PersonParams>> seen;
    };

    void add(const ApplyFrame& frame);
    void addFaces(const ApplyFrame& frame, const std::vector<PickTag>& tags);
    void addBodies(const ApplyFrame& frame, const std::vector<PickTag>& tags);
    void addBeauty(const ApplyFrame& frame, const std::vector<PickTag>& tags);
    void addMakeup(const ApplyFrame& frame, const std::vector<PickTag>& tags);
    std::string line() const;
    // The same text into a line restarted here (1024); false (and empty) when no frame was added.
    bool writeLine(BoundedLine& text) const;
    // Starts the next second, keeping what was seen in the last one at a count of zero (as
    // PairSecond::restart).
    void clear();
    bool empty() const { return frames == 0; }
    // What the line says apart from its counts: each slot's person, source, profile and values, and
    // which pipelines drew a matched slot with other values.
    void describe(LineState& state) const;

    std::int32_t frames = 0, active = 0, paused = 0, rest = 0, brest = 0, trest = 0, mrest = 0, blend = 0, sbody = 0;
    std::array<Slot, 2> slots;
};

class ForceSecond {
public:
    struct Per {
        std::vector<float> values;
        float tag = 0.0f;
    };

    void addFaceResult(bool fresh, bool usable, double ageMs, double workMs);
    void addPerson(std::int32_t person, float tag, float value);
    std::string tail() const;
    void clear() { *this = ForceSecond{}; }

    std::int32_t frames = 0, gated = 0, bigMin = -1, bigMax = -1;
    std::map<std::int32_t, Per> persons;
    std::int32_t ffMin = -1, ffMax = -1;
    std::int32_t results = 0, fresh = 0, usable = 0;
    std::vector<float> ages, works;
};

class GateEvents {
public:
    // The text to log after a change of the paused or big state, empty when nothing changed or
    // too many changes were reported since the last reset.
    std::string note(bool paused, std::int32_t count);
    std::string line(std::int32_t dropped) const;
    void reset() { lines = dropped = 0; }

    std::int32_t paused = 0, big = 0, count = 0, lines = 0, dropped = 0;
};

std::string faceBoxLine(const std::vector<ov::base::Rect>& faces, const std::vector<PickTag>& tags);
// The same text into a line restarted here (4096: about seventy faces).
void writeFaceBoxLine(BoundedLine& text, const std::vector<ov::base::Rect>& faces, const std::vector<PickTag>& tags);
// What the face-box line says: each face's person (exact) and box (measured).
void describeFaceBoxes(LineState& state, const std::vector<ov::base::Rect>& faces, const std::vector<PickTag>& tags);
std::string soloStrengthLine(std::vector<float> samples);
// The same text into a line restarted here (160); samples are sorted in place.
void writeSoloStrengthLine(BoundedLine& text, std::vector<float>& samples);
// What the strength line says: whether there were samples (exact) and their median (measured);
// samples sorted, as writeSoloStrengthLine leaves them.
void describeSoloStrength(LineState& state, const std::vector<float>& sorted);

} // namespace ov::line_b
