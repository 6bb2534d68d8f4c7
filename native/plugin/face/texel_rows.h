#pragma once
// Runs of RGBA8 texels read or written one channel at a time, sixteen texels at a time with SSE2.

#include <cstddef>
#include <cstdint>

namespace orvane::face_detail {

// rgba[4 * k + channel] = values[k] for k < count (channel 0..3); the other channels are kept.
void writeChannel(std::uint8_t* rgba, const std::uint8_t* values, std::size_t count, unsigned channel);

// How many of the `count` texels have a non-zero first channel.
std::uint64_t countNonZeroFirst(const std::uint8_t* rgba, std::size_t count);

} // namespace orvane::face_detail
