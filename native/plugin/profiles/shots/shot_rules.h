#pragma once
// The rules around a screenshot batch that need no engine: the verdict sentences, the checks the
// panel applies to files and requests, and how the 64-sample cap is shared between new shots,
// older samples and samples grabbed from the live picture.

#include "profiles/profile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::anchor::shots {

enum Verdict : int32_t {
    kUsable = 0,
    kUnreadable = 1,
    kTooLarge = 2,
    kNoFace = 3,
    kSeveralPeople = 4,
    kTooSmall = 5,
    kBlurred = 6,
    kCovered = 7,
    kTurnedAway = 8,
    kTilted = 9,
    kUnclear = 10,
    kReserved = 11,
    kFailed = 12,
};

enum Angle : int32_t { kFront = 0, kLeft = 1, kRight = 2, kUp = 3, kDown = 4 };

// The sentence recorded for a verdict (the failed sentence for 11 and above, and below 0).
const char* verdictSentence(int32_t verdict);
// "front", "left", "right", "up", "down"; empty for any other value.
std::string_view angleKey(int32_t angle);
std::optional<Angle> angleFromKey(std::string_view key);

// The user's dropped shot numbers: at most 24, each in 0..shots-1 and not repeated; otherwise
// std::invalid_argument ("不要的张数太多", "不要的截图编号不对").
std::vector<int32_t> checkSkip(const std::vector<int64_t>& requested, int32_t shots);

std::string displayName(std::string_view path);
bool acceptedExtension(std::string_view path);

std::vector<FaceSample> thinOld(const std::vector<FaceSample>& samples, uint64_t limit);
std::vector<FaceSample> pickEven(const std::vector<FaceSample>& samples, uint64_t count);

struct GrabMerge {
    std::vector<FaceSample> samples;
    int32_t added = 0;
    int32_t dropped = 0;
};
GrabMerge mergeGrab(const std::vector<FaceSample>& current, const std::vector<FaceSample>& grabbed);

} // namespace orvane::anchor::shots
