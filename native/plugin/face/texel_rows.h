#pragma once
// Runs of RGBA8 texels read or written one channel at a time, sixteen texels at a time with SSE2.

#include <cstddef>
#include <cstdint>

namespace orvane::face_detail {

// rgba[4 * k + channel] = values[k] for k < count (channel 0..3); the other channels are kept.
void writeChannel(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count, unsigned channel);

// How many of the `count` texels have a non-zero first channel.
std::uint64_t countNonZeroFirst(const std::uint8_t* rgba, std::size_t count);

// writeChannel for channel 1..3, counting on the way what countNonZeroFirst would count: one pass
// over the texels instead of two.
std::uint64_t writeChannelCountingFirst(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count,
                                        unsigned channel);

// Caps the first and third channels of `count` texels at 255 - cap[k]; returns the OR of the
// capped first channels (non-zero when any is left).
std::uint8_t capFirstAndThird(std::uint8_t* rgba, const std::uint8_t* cap, std::size_t count);

// Raises each texel of `mask` to a face's values: the first channel to plane[k], the second to
// the rounded-up mean of protect[k] and second[k], the fourth to face[4 * k + 3] (the third kept).
void raiseToFace(std::uint8_t* mask, const std::uint8_t* plane, const std::uint8_t* protect, const std::uint8_t* second,
                 const std::uint8_t* face, std::size_t count);

// Raises each texel's first channel to round(255 * weight[k]) (weight[k] in 0..1) and its fourth
// to `level`; returns how many first channels rose.
std::uint64_t raiseToWeights(std::uint8_t* rgba, const float* weight, std::size_t count, std::uint8_t level);

// into[k] = max(into[k], from[k]) for k < bytes.
void raiseBytes(std::uint8_t* into, const std::uint8_t* from, std::size_t bytes);

} // namespace orvane::face_detail
