#pragma once
// The value records of streamer profiles: a profile with its person-following settings, one
// enrolled face sample, and the store-wide switching options.

#include "profiles/scopes.h"
#include "studio/settings/schema.h"

#include <array>
#include <cstdint>
#include <string>

namespace orvane::anchor {

inline constexpr int32_t kNeutralProfileId = 10000;
inline constexpr int32_t kMaxStoredId = 9999;
inline constexpr int32_t kMaxFaceSamples = 64;

inline constexpr const char* kSourceOwnApp = "Orvane调色";
inline constexpr const char* kSourceDouyin = "直播伴侣";

struct Profile {
    int32_t id = 0; // 1..9999 stored, 10000 the neutral profile, 0 not stored yet
    std::string name;
    std::string createdAt; // UTC time stamps "%Y-%m-%dT%H:%M:%SZ"
    std::string updatedAt;
    bool isDefault = false;
    std::string sourceApp = kSourceOwnApp;
    Values settings; // person-following keys only
    std::string faceRefine;
    int32_t faceCount = 0; // 0..64 samples in the face file
    std::string rulerVersion;
    std::string consentAt;
    std::string consentText;

    bool operator==(const Profile&) const = default;
};

inline constexpr size_t kCropBytes = 64 * 64 * 3;
inline constexpr size_t kMeshValues = 478 * 3;

// One enrolled face: the aligned 64 x 64 RGB crop and the face mesh it was taken from.
struct FaceSample {
    std::array<uint8_t, kCropBytes> crop{};
    std::array<float, kMeshValues> mesh{};

    bool operator==(const FaceSample&) const = default;
};
static_assert(sizeof(FaceSample) == 18024, "a face sample is stored as one fixed-size record");

inline constexpr int32_t kDefaultBlendMs = 300;

struct Options {
    bool autoSwitch = false;
    bool keepUnknown = false;
    uint32_t scope = kAllScopes;
    int32_t blendMs = kDefaultBlendMs; // 0, 300 or 600
    bool neutral = true;
    bool unverified = true;
    bool leave = true;

    bool operator==(const Options&) const = default;
};

} // namespace orvane::anchor
