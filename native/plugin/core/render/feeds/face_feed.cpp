/*
 * Decides when a face input is staged and fills the record meant for the worker. copyPicture sets
 * its size and pixels; stampFaceInput adds times and flags, unless the generation has changed.
 */
#include "core/render/feeds/face_feed.h"

#include <cstring>

namespace orvane {

bool shouldStageFace(const FacePacing& p, SteadyTime now, SteadyTime lastStage) {
    if (p.readbackPending || !p.workerReady || p.bindingResult || now < lastStage)
        return false;
    const auto since = now - lastStage;
    // With faceAnalysis and bodyFace on but beauty off, 100 ms fails this 1000 ms test yet passes
    // the body test below.
    if (p.faceAnalysis && since >= (p.faceBeauty ? kFaceBeautyInterval : kLeaseFaceInterval))
        return true;
    return p.bodyFace && !p.faceBeauty && since >= kBodyFaceInterval;
}

void copyPicture(FaceInput& input, const uint8_t* data, uint32_t pitch, uint32_t width, uint32_t height) {
    const size_t row = size_t{width} * 4u;
    input.width = width;
    input.height = height;
    input.pixels.resize(row * height);
    // Source rows lie pitch bytes apart and may end in padding, so they are copied one by one.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(input.pixels.data() + row * y, data + size_t{pitch} * y, row);
}

bool stampFaceInput(FaceInput& input, const StagedFace& staged, const HandOverFacts& facts) {
    if (staged.generation != facts.generation)
        return false;
    input.generation = staged.generation;
    input.captureTime = staged.time;
    input.handOverTime = facts.time;
    input.countOnly = !staged.beauty;
    input.frameNumber = staged.frame;
    input.liveSolo = facts.solo;
    input.soloStamp = facts.solo ? facts.soloStamp : 0;
    return true;
}

} // namespace orvane
