#pragma once
// Which face samples the kept shots of a batch contribute when it is saved: the 64-sample budget
// spread over the head-turn buckets and the shots, every kept shot's base sample before any
// jittered one, then the earlier samples while room is left.

#include "profiles/shots/shot_analysis.h"

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvane::anchor {

inline constexpr size_t kMaxProfileSamples = 64;

// At most 64 samples. skip: 0-based positions in any order, repeats and strays ignored.
std::vector<FaceSample> packShots(const std::vector<ShotResult>& shots, const std::vector<int32_t>& skip,
                                  const std::vector<FaceSample>& earlier);

namespace shot_detail {

// One turn-taking cycle: passes over the five bucket queues (front, left, right, up, down), each
// non-empty queue giving up its first shot (counts[shot] + 1, total + 1) while total < budget,
// repeated while a pass took something. Returns how many were taken.
size_t takeInTurns(std::array<std::deque<size_t>, 5>& queues, std::vector<size_t>& counts, size_t& total,
                   size_t budget);

} // namespace shot_detail

} // namespace orvane::anchor
