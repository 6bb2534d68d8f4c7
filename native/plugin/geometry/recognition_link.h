#pragma once
// What the face geometry worker needs of streamer recognition, as interfaces: the per-filter
// profile runtime it feeds (presence frames, enrolment samples, the two-person tags, the doubt
// flag) and the recognizers and step throttles it runs. The worker sits below the profiles
// library; the filter core hands it an implementation over the real runtime and recognizer.

#include "face/face_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace orvane::anchor {
struct FeedFrame;
}

namespace orvane::geometry {

// Bytes of the aligned 64 x 64 RGB recognition crop.
inline constexpr std::size_t kRecognitionCropBytes = 64 * 64 * 3;

// One meshed face as recognition sees it; the pointers live as long as the call.
struct RecognitionFace {
    const float* points = nullptr; // 478 x 3 floats, analysis pixels
    std::array<double, 4> box{};   // centre x, centre y, width, height
    double scale = 0.0;            // crop scale: 1600 / long side of the analysis frame
    double meshScore = 0.0;
    const std::uint8_t* crop = nullptr; // kRecognitionCropBytes
};

// One face of the two-person path, published to the runtime.
struct PairFaceTag {
    std::uint32_t track = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f; // analysis pixels
    std::int32_t person = 0;                      // 0 none
    bool vouched = false;
};

// At most 30 recognition steps in a window just under one second.
class StepThrottle {
public:
    virtual ~StepThrottle() = default;
    // Whether a step may run at t (seconds); records it when yes.
    virtual bool take(double t) = 0;
    // Steps held in the current window.
    virtual std::uint32_t held() const = 0;
    virtual void clear() = 0;
};

// One recognizer with its verifier and name lease.
class FaceRecognizer {
public:
    virtual ~FaceRecognizer() = default;
    virtual bool load(const std::filesystem::path& rulerDir) = 0;
    // Refits from the shared gallery when it changed since the last refit.
    virtual void followGallery() = 0;
    // A recognition step: the person (> 0), a stranger (-1) or no result (-9); similarity NaN
    // when none was computed.
    virtual std::int32_t step(double t, const RecognitionFace& face, double& similarity) = 0;
    // Whether the face still shows the person.
    virtual bool supports(std::int32_t person, const RecognitionFace& face) const = 0;
    virtual void noFace(double t) = 0;
    virtual void clearLease() = 0;
    virtual void clearStreak() = 0;
    virtual void resetSession() = 0;
    // Until when the name lease holds this person; -1e18 when it holds nobody or someone else.
    virtual double leaseUntil(std::int32_t person) const = 0;
};

// The filter's profile runtime. Every call takes the runtime's own lock.
class RecognitionLink {
public:
    virtual ~RecognitionLink() = default;

    virtual std::unique_ptr<FaceRecognizer> makeRecognizer() const = 0;
    virtual std::unique_ptr<StepThrottle> makeThrottle() const = 0;
    // The aligned crop of a face (mesh in analysis pixels) from the frame; false leaves it black.
    virtual bool align(const FaceInput& input, const float* points, double scale, std::uint8_t* crop) const = 0;

    virtual bool wantRecognition() const = 0;
    virtual bool wantEnroll() const = 0;
    virtual bool pairMode() const = 0;
    // The person whose profile the runtime applies (0 or less: none).
    virtual std::int32_t currentPerson(double t) const = 0;
    // How many times a profile was applied: a change binds the point-control refinement anew.
    virtual std::uint64_t appliedCount() const = 0;

    virtual void noteRate(double t, std::uint32_t steps) = 0;
    virtual void setAvailable(bool available) = 0;
    // Offers the face as an enrolment sample; the runtime keeps it when it is good enough.
    virtual void offerEnrolment(const RecognitionFace& face, double t) = 0;
    virtual void live(const anchor::FeedFrame& frame) = 0;
    virtual void sourceReset() = 0;
    virtual void publishPair(double t, std::vector<PairFaceTag> tags) = 0;
    // The main face does not support the applied profile's person.
    virtual void setDoubt(bool doubt) = 0;
};

} // namespace orvane::geometry
