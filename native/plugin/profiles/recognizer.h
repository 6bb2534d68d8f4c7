#pragma once
// The recognition engine put to work for the face geometry worker: loaded from the ruler folder,
// refitted from the library's gallery of enrolled samples whenever it changes, person indices
// mapped to profile ids, and the main face's result steadied by a verifier (weak matches become
// strangers until they recover) and a name lease (a confirmed name held for 2.5 s on its box).

#include "profiles/profile.h"
#include "profiles/recognition/engine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane::anchor {

struct GalleryEntry {
    int32_t profileId = 0;
    std::vector<FaceSample> samples;
};

// The enrolled samples of every profile, built by the library once per change of profile data.
struct Gallery {
    uint64_t stamp = 0;
    std::vector<GalleryEntry> entries;
};

using FaceBox = std::array<double, 4>; // centre x, centre y, width, height

class Verifier {
public:
    int32_t feed(int32_t id, double own, double best);

    int32_t doubted = 0;
    int32_t lowCount = 0;
    int32_t highCount = 0;
    int32_t candidate = 0;
    int32_t strangerCount = 0;
    bool stranger = false;
};

class NameLease {
public:
    void box(const FaceBox& box);
    void feed(double t, int32_t id, double sim);
    void pre(double t, int32_t id);
    // Drops the lease (the box stays when keepBox).
    void clearLease();
    // Intersection over union of a box with the stored one; 0 without a stored box.
    double overlap(const FaceBox& box) const;

    int32_t leased = 0;
    bool leaseHeld = false;
    int32_t streak = 0;
    double lastTime = -1e18;
    double holdUntil = -1e18;
    bool hasBox = false;
    FaceBox boxValue{};
    int32_t preId = 0;
    int32_t preCount = 0;
    double preTime = -1e18;
};

class Recognizer {
public:
    Recognizer();
    ~Recognizer();

    bool load(const std::string& folder);
    bool loaded() const;
    int32_t rebuild(const Gallery& gallery);
    // ownSim and bestSim are on the stated similarity scale (rr::SimilarityScale), as the verifier,
    // the name lease and the person layer read them.
    int32_t step(double t, const FaceBox& box, const float* mesh, double confidence, const uint8_t* crop, double scale,
                 int32_t* rawId = nullptr, double* ownSim = nullptr, double* bestSim = nullptr);
    bool supports(int32_t profileId, const FaceBox& box, const float* mesh, double confidence, const uint8_t* crop,
                  double scale) const;
    void noFace(double t);
    void resetSession();
    // Drops the name lease (its box stays).
    void clearLease();
    // Forgets the verifier's counts and doubts.
    void clearVerifier();

    uint64_t stamp() const { return stamp_; }
    const NameLease& lease() const { return lease_; }
    const Verifier& verifier() const { return verifier_; }
    // Why the last load failed, for the log.
    std::string loadError() const;

private:
    std::unique_ptr<rr::Engine> engine_;
    std::vector<int32_t> profileIds_;
    uint64_t stamp_ = ~uint64_t{0};
    Verifier verifier_;
    NameLease lease_;
    double noFaceSince_ = -1.0;
    bool sessionCleared_ = false;
};

// The 64 x 64 RGB recognition crop of the face (mesh in pixels) from a top-down RGBA frame.
// Returns false, with a black crop, for a mesh with a coordinate that is not finite or a frame
// smaller than 2 x 2.
bool alignFromRgba(const uint8_t* rgba, uint32_t width, uint32_t height, const float* mesh, double scale, uint8_t* out);
// Whether a live face is good enough to enrol: frontal enough and not occluded.
bool enrollable(const float* mesh, double confidence, double scale, const uint8_t* crop);
bool rulerUsable(const std::string& folder);
// 16 lowercase hex digits hashing meta.txt; empty when it cannot be read.
std::string rulerVersion(const std::string& folder);

} // namespace orvane::anchor
