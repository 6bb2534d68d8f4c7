#pragma once
// The replay self-test on the draw path. When a run is armed the road starts it; each face result
// the road picks up is forwarded; after each final draw the recorder keeps up to three faces in
// crop slots, renders each face's crop of the picture the filter received and of the filter's
// output, stages both, and one frame later reads them into a Frame for the analyser thread. It
// never waits for the GPU or the analyser. Graphics thread only.

#include "diagnostics/replay/analyzer.h"
#include "diagnostics/replay/crop_graphics.h"
#include "diagnostics/replay/replay_records.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace orvane::replay {

// The crop of a face box (normalised x, y, w, h): 1.8 times the face, at most 384 crop pixels a
// side (larger faces sampled with an integer step), inside the picture.
Crop idealCrop(const Box4& box, uint32_t width, uint32_t height);
// Whether a slot's crop can stay for this box: the box with a 10% margin inside it and its size
// within 0.85..1.25 of the ideal.
bool cropStillFits(const Crop& crop, const Box4& box, uint32_t width, uint32_t height);

// What the road gives the recorder for one drawn frame.
struct DrawnFrame {
    DrawSource draw;
    uint64_t frame = 0;
    SteadyTime time{};
    bool captured = false;
    std::shared_ptr<const FaceResult> face; // the face result applied, or null
    float weight = 0;
    std::vector<std::array<float, 2>> shifts;
    SteadyTime copyTime{}; // the delayed picture's time when draw.copyTexture is set
};

class Recorder {
public:
    explicit Recorder(std::unique_ptr<CropGraphics> graphics, AnalyzerOptions timing = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a run; false while one records or is still being saved. Throws when the analyser
    // thread cannot start, leaving the recorder idle.
    bool start(double plannedSeconds, nlohmann::json meta, DoneCallback onDone, SteadyTime now);
    void result(const std::shared_ptr<const FaceResult>& face);
    // Only while recording: the values of the final draw are kept for the output crops.
    bool recording() const noexcept { return analyzer_ && !stopped_; }
    // Just before the final draw: saves the main effect's values and the technique (a view of a
    // name that outlives the frame) while a run records; the output crops are drawn with both.
    void saveDrawValues(gs_effect_t* mainEffect, std::string_view technique);
    void afterDraw(DrawnFrame drawn);
    // Drops the slots' graphics objects and the pending frame (the filter's GPU release).
    void releaseGpu() noexcept;
    // Ends a run without delivering it: drops the pending frame and the last face, and stops and
    // joins the analyser, which writes nothing. Touches no GPU object. The filter calls it first
    // thing when it is destroyed, so a run whose time ends while the filter's workers are still
    // being joined leaves nothing behind; the destructor calls it too.
    void cancel() noexcept;

    bool hasAnalyser() const noexcept { return analyzer_ != nullptr; }
    bool recordingFinished() const noexcept { return stopped_; }
    bool analyserFinished() const noexcept { return !analyzer_ || analyzer_->delivered(); }

    // For tests: the slots' current faces and crops.
    uint64_t slotTrack(size_t slot) const { return slots_[slot].track; }
    const Crop& slotCrop(size_t slot) const { return slots_[slot].crop; }

private:
    struct Slot {
        uint64_t track = 0;
        uint64_t stagedTrack = 0;
        Crop crop;
        Crop stagedCrop;
        bool staged = false;
    };

    void collect();

    std::unique_ptr<CropGraphics> graphics_;
    AnalyzerOptions options_;
    std::unique_ptr<Analyzer> analyzer_;
    std::array<Slot, kSlots> slots_{};
    SteadyTime deadline_{};
    bool stopped_ = false;
    bool hasValues_ = false; // values of this frame's final draw were saved
    std::string_view technique_;
    std::shared_ptr<const FaceResult> lastDetected_;
    std::shared_ptr<Frame> pending_;
};

} // namespace orvane::replay
