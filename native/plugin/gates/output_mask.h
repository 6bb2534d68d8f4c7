#pragma once
// How one OBS frontend event changes a mask of active outputs: 1 streaming, 2 recording, 4 virtual
// camera. Starting events set a bit, stopped events clear it, every other event leaves the mask as
// it was. The update gate keeps its own mask with it; the filter core's output tracker uses it too.

#include <cstdint>

namespace ov::gate {

inline constexpr uint32_t kOutputStreaming = 1;
inline constexpr uint32_t kOutputRecording = 2;
inline constexpr uint32_t kOutputVirtualCamera = 4;

uint32_t nextOutputMask(uint32_t mask, int event) noexcept;

} // namespace ov::gate
