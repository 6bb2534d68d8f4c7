/*
 * Plays a face engine from a script: the worker's factory builds engines whose inference calls
 * back into this object, while the test changes the script from its own thread. One mutex guards
 * the switches, counters and records, and one condition variable serves both the stall and the
 * wait for analyses to begin. An input is counted, held while stalled, recorded, then failed or
 * answered.
 */
#include "scripted_face.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace orvane::test {

using namespace std::chrono_literals;

std::unique_ptr<FaceWorker> ScriptedFace::worker() {
    FaceEngineFactory factory = [this]() -> std::unique_ptr<FaceEngine> {
        {
            // The switch is read at each engine creation, so flipping it affects later attempts
            // and leaves an engine already built alone.
            std::lock_guard lock(mutex_);
            if (failCreations_)
                throw std::runtime_error("face_runtime_missing");
        }
        auto engine = std::make_unique<FaceEngine>();
        engine->infer = [this](const FaceInput& input) { return infer(input); };
        engine->resetTracking = [] {};
        engine->forgetDirection = [] {};
        engine->setSoloGate = [](std::shared_ptr<ov_live::SoloGate>) {};
        return engine;
    };
    return std::make_unique<FaceWorker>(std::move(factory), [] { return std::chrono::steady_clock::now(); });
}

void ScriptedFace::answer(std::string status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

void ScriptedFace::failCreations(bool fail) {
    std::lock_guard lock(mutex_);
    failCreations_ = fail;
}

void ScriptedFace::failInferences(bool fail) {
    std::lock_guard lock(mutex_);
    failInferences_ = fail;
}

void ScriptedFace::stall(bool stall) {
    {
        std::lock_guard lock(mutex_);
        stall_ = stall;
    }
    changed_.notify_all();
}

bool ScriptedFace::awaitEntered(int n) {
    std::unique_lock lock(mutex_);
    // Returns false if ten seconds pass first; the count includes stalled analyses, so a test can
    // stall, await entry and know an input is being held.
    return changed_.wait_for(lock, 10s, [&] { return entered_ >= n; });
}

void ScriptedFace::addOthers(std::vector<Box4> boxes) {
    std::lock_guard lock(mutex_);
    others_ = std::move(boxes);
}

std::vector<ScriptedFace::Seen> ScriptedFace::seen() {
    std::lock_guard lock(mutex_);
    return seen_;
}

int ScriptedFace::inferred() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(seen_.size());
}

FaceResult ScriptedFace::infer(const FaceInput& input) {
    std::unique_lock lock(mutex_);
    ++entered_;
    // Notifying before the stall wait lets awaitEntered() see this analysis while it is still
    // held.
    changed_.notify_all();
    changed_.wait(lock, [this] { return !stall_; });
    // Recorded ahead of the failure check, so inferred() also counts inputs whose analysis throws.
    seen_.push_back(
        {input.width, input.height, input.generation, input.frameNumber, input.countOnly, input.captureTime});
    if (failInferences_)
        throw std::runtime_error("face_mesh_shape");

    FaceResult r;
    r.generation = input.generation;
    r.width = input.width;
    r.height = input.height;
    r.time = r.sourceTime = input.captureTime;
    r.status = status_;
    r.detectorPasses = 1;
    r.inferenceMs = 5;
    // Boxes are scripted as shares of the frame and published in input pixels: the default box on
    // an 800 x 600 input becomes left 200, top 120, width 400, height 360.
    const float w = static_cast<float>(input.width), h = static_cast<float>(input.height);
    r.boxes = {Box4{box[0] * w, box[1] * h, box[2] * w, box[3] * h}};
    for (const Box4& other : others_)
        r.boxes.push_back(Box4{other[0] * w, other[1] * h, other[2] * w, other[3] * h});
    r.detectedCount = 1;
    // Any other status still carries the boxes, but no track, mask or skin tone.
    if (status_ != "detected")
        return r;
    FaceTrack track;
    track.id = 1;
    track.origin = {box[0], box[1]};
    track.size = {box[2], box[3]};
    r.tracks = {track};
    r.complete = true;
    r.backgroundPending = true; // never revalidated: every input reaches the script
    r.activeSkinPixels = 1000;
    r.reference = input.pixels;
    r.maskFrame = input.frameNumber;
    // The face region: red channel over the box, the face's width in the alpha channel.
    const uint32_t side = r.maskSize;
    r.mask.assign(size_t{side} * side * 4u, 0);
    r.regions.assign(size_t{side} * side * 4u, 0);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Texels are tested at their centres: with a side of 4 the columns lie at 0.125,
            // 0.375, 0.625 and 0.875, and the default box takes the middle two.
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(side);
            if (u < box[0] || u > box[0] + box[2] || v < box[1] || v > box[1] + box[3])
                continue;
            uint8_t* m = &r.mask[(size_t{y} * side + x) * 4u];
            m[0] = 255;
            // A width of 0.5 gives 127.5, stored as 128.
            m[3] = static_cast<uint8_t>(std::lround(255.0f * box[2]));
        }
    const float sum = skin[0] + skin[1] + skin[2];
    // Dividing by the sum leaves chromaticity without brightness: the default skin sums to 2.10,
    // giving about 0.419 red and 0.319 green.
    r.skinMean = {skin[0] / sum, skin[1] / sum};
    r.skinInverse = {4000.0f, 0.0f, 4000.0f};
    r.lumaLow = 0.2f;
    r.lumaHigh = 0.95f;
    r.skinValid = 1.0f;
    r.skinHue = 20.0f;
    return r;
}

} // namespace orvane::test
