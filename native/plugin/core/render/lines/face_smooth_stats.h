#pragma once
// The face geometry worker's statistics line: how fast it answers and how far its results lag
// behind the picture. Sampled once per new result; written every 300 results during the first
// three minutes, then every 3000. Graphics thread only; warm samples allocate nothing.

#include "core/render/lines/line_text.h"
#include "face/face_records.h"
#include "geometry/smooth_face_records.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::render_lines {

class FaceSmoothStats {
public:
    FaceSmoothStats();
    // Takes the worker's newest result (or null) at the frame's reference; returns the line when a
    // new result completes a window.
    std::optional<LineText> sample(const SmoothFaceResult* newest, uint64_t referenceFrame, SteadyTime now,
                                   int32_t gpuState);
    // Milliseconds the slimming stage spent building and uploading a field for a new result.
    void addUpload(double ms);

    uint32_t results() const noexcept { return results_; }

private:
    uint32_t results_ = 0; // never reset
    SteadyTime first_{};
    std::optional<uint64_t> lastFrame_;
    uint32_t detector_ = 0;
    uint32_t faceTotal_ = 0;
    std::vector<float> total_, mesh_, field_, upload_, detect_, shape_, lag_;
};

} // namespace orvane::render_lines
