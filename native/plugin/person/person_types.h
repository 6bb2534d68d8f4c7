#pragma once
// The person layer's records and its three small interfaces: who is enrolled, which faces were
// recognised and which bodies are tracked in a frame. Positions and sizes are normalised to the
// frame (0 left or top, 1 right or bottom); times are steady-clock seconds unless a field says
// otherwise.

#include "geometry/person_plan.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov::base {

// The person id of no person, or of a person not known. Enrolled people are the streamer profile
// ids (1 or more); -1 is a face known not to be enrolled (a stranger).
inline constexpr std::int32_t kUnknown = -2;

// Landmarks of the 33-point body model, and the eight body regions in their fixed order.
inline constexpr std::size_t kBodyLandmarks = 33;
inline constexpr std::size_t kBodyRegions = 8;
inline constexpr std::array<const char*, kBodyRegions> kBodyRegionNames{"head",  "neck", "shoulders", "chest",
                                                                        "waist", "hip",  "arms",      "legs"};

struct PersonInfo {
    std::int32_t id = 0;
    std::string name;
    std::int32_t shots = 0; // enrolled face samples
};

// What a caller announces for every frame. Nothing in this system fills or reads the image.
struct FrameView {
    std::shared_ptr<const void> image;
    std::int64_t timeNs = 0; // frame time, steady clock
};

// One recognised face of a frame.
struct PersonObs {
    std::int32_t track = -1;
    std::int32_t person = kUnknown;
    float conf = 0.0f;
    Rect face;
    float yaw = 0.0f;
    bool stable = false; // the identity is confirmed
    float since = 0.0f;  // seconds since this track's person last changed
};

struct BodyKeypoint {
    float x = 0.0f, y = 0.0f, visibility = 0.0f;
};

struct BodyRegion {
    bool present = false;
    float cx = 0.0f, cy = 0.0f; // centre
    float hw = 0.0f;            // half the width
    float top = 0.0f, bottom = 0.0f;
    float conf = 0.0f;
};

// One tracked body of a frame.
struct BodyObs {
    std::int32_t track = -1;
    std::int32_t person = kUnknown;
    Rect bbox;
    float conf = 0.0f;
    std::array<BodyKeypoint, kBodyLandmarks> keypoints{};
    std::array<BodyRegion, kBodyRegions> regions{}; // head, neck, shoulders, chest, waist, hip, arms, legs
    bool occluded = false;                          // partly hidden behind a body listed before it
    float depth = 0.0f;                             // place in the front-to-back order, 0 front-most
};

struct FrameIdentity {
    std::int64_t timeNs = 0; // of the last FrameView submitted, 0 before the first
    std::vector<PersonObs> people;
};

struct FrameBody {
    std::int64_t timeNs = 0;
    std::vector<BodyObs> bodies;
    double answerGap = 0.0; // how far apart the body answers come lately (seconds), 0 when not known
};

struct EnrollResult {
    bool ok = false;
    std::int32_t person = kUnknown;
    std::string message;               // why not, empty on success
    std::vector<std::int32_t> skipped; // indices of the frames not used
};

class IPersonRegistry {
public:
    virtual ~IPersonRegistry() = default;
    virtual EnrollResult enroll(const std::string& name, const std::vector<FrameView>& frames) = 0;
    virtual bool remove(std::int32_t person) = 0;
    virtual std::vector<PersonInfo> list() const = 0;
};

class IPersonRecognizer {
public:
    virtual ~IPersonRecognizer() = default;
    virtual void submit(const FrameView& view) = 0;
    virtual FrameIdentity latest() const = 0;
    // The newest identities into a record the caller keeps, reusing its storage; the engine
    // adapter allocates nothing here once the record has grown to the people in view.
    virtual void fillLatest(FrameIdentity& out) const { out = latest(); }
};

class IBodyTracker {
public:
    virtual ~IBodyTracker() = default;
    virtual void submit(const FrameView& view) = 0;
    virtual FrameBody latest() const = 0;
    // The most bodies latest may report (2 until set).
    virtual void setMaxPeople(std::int32_t n) = 0;
    // The newest bodies into a record the caller keeps, reusing its storage (as fillLatest of the
    // recognizer). After the interface's own operations, so their slot order stays.
    virtual void fillLatest(FrameBody& out) const { out = latest(); }
};

} // namespace ov::base
