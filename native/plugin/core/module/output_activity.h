#pragma once
// Which outputs OBS has active (streaming, recording, virtual camera), followed from OBS's
// frontend events. Diagnostics and notices read it; it never reports the transitional code.

#include "gates/output_mask.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvane {

class OutputActivity {
public:
    static constexpr uint32_t kStreaming = ov::gate::kOutputStreaming;
    static constexpr uint32_t kRecording = ov::gate::kOutputRecording;
    static constexpr uint32_t kVirtualCamera = ov::gate::kOutputVirtualCamera;

    // The mask after one frontend event (stopping events leave it unchanged).
    static uint32_t nextMask(uint32_t mask, int event) noexcept;

    // One frontend event. On the first FINISHED_LOADING it reads OBS's own output state and
    // becomes primed.
    void update(int event);
    // Streaming, recording, virtual camera: 2 unknown until primed, then 1 active / 0 inactive.
    std::array<uint32_t, 3> codes() const noexcept;

private:
    std::atomic<uint32_t> mask_{0};
    std::atomic<bool> primed_{false};
};

// The process's tracker.
OutputActivity& outputActivity();

} // namespace orvane
