#include "core/render/feeds/motion_tracker.h"

#include "core/render/effect/effect_params.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace orvane::face_gpu {

namespace {

using face_motion::LumaFrame;
using face_motion::Shift;

constexpr int kDirectSearch = 40;
constexpr uint64_t kMostAhead = 3;

// The luma target's width: whole 32-bit words per row, so the read-back's rows are never packed
// tighter or looser than the surface says.
uint32_t paddedWidth(uint32_t width) {
    return (width + 3u) & ~3u;
}

// Draws picture (RGBA8, width x height) texel for texel through the capture effect's luma technique
// into texrender (single channel, paddedWidth(width) x height; the padding columns stay zero).
// The bytes are read as stored: no sRGB decoding or encoding on the way. Null on failure.
gs_texture_t* drawLuma(gs_effect_t* captureEffect, gs_texrender_t* texrender, gs_texture_t* picture, uint32_t width,
                       uint32_t height) {
    static const std::string technique(kCaptureLumaTechnique);
    gs_eparam_t* image = gs_effect_get_param_by_name(captureEffect, "image");
    if (!image)
        return nullptr;
    const uint32_t padded = paddedWidth(width);
    const bool drawn = drawIntoTarget(texrender, padded, height, padded, height, [&] {
        const bool srgb = gs_framebuffer_srgb_enabled();
        gs_enable_framebuffer_srgb(false);
        gs_effect_set_texture(image, picture);
        while (gs_effect_loop(captureEffect, technique.c_str()))
            gs_draw_sprite(picture, 0, width, height);
        gs_enable_framebuffer_srgb(srgb);
        return true;
    });
    gs_texture_t* luma = drawn ? gs_texrender_get_texture(texrender) : nullptr;
    if (!luma || gs_texture_get_width(luma) != padded || gs_texture_get_height(luma) != height)
        return nullptr;
    return luma;
}

void copyLuma(const uint8_t* data, uint32_t pitch, uint32_t width, uint32_t height, std::vector<uint8_t>& luma) {
    luma.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(luma.data() + size_t{width} * y, data + size_t{pitch} * y, width);
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void MotionTracker::capture(obs_source_t* source, gs_effect_t* captureEffect, uint32_t width, uint32_t height,
                            uint64_t frameNumber, SteadyTime time) {
    latestFrame_ = frameNumber;
    const auto stamps = readback_.stamps;
    readback_.read([&](const uint8_t* data, uint32_t pitch) {
        LumaFrame frame = history_.recycle();
        frame.frameNumber = stamps[1];
        frame.time = stampedTime(stamps[0]);
        frame.width = static_cast<uint32_t>(std::min<uint64_t>(stamps[2], readback_.width()));
        frame.height = readback_.height();
        copyLuma(data, pitch, frame.width, frame.height, frame.luma);
        history_.push(std::move(frame));
    });
    if (!capture_)
        capture_.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
    if (!lumaCapture_)
        lumaCapture_.reset(gs_texrender_create(GS_R8, GS_ZS_NONE));
    uint32_t w = 0, h = 0;
    gs_texture_t* picture = renderInput(source, captureEffect, capture_.get(), width, height, kMotionLongSide, w, h);
    gs_texture_t* luma = picture ? drawLuma(captureEffect, lumaCapture_.get(), picture, w, h) : nullptr;
    // The third stamp is the picture's own width; the surface's rows are padded.
    if (luma && readback_.stage(luma, paddedWidth(w), h))
        readback_.stamps = {timeStamp(time), frameNumber, w};
}

Shift MotionTracker::chainShift(const std::shared_ptr<const FaceResult>& result, size_t track, const Box4& box,
                                unsigned ahead) {
    const uint64_t first = frames_.front()->frameNumber;
    const uint64_t last = frames_.back()->frameNumber;
    Chain* kept = nullptr;
    for (Chain& c : chains_)
        if (c.result == result && c.track == track)
            kept = &c;
    if (!kept || kept->firstFrame != first || kept->lastFrame > last) {
        if (!kept) {
            chains_.emplace_back();
            kept = &chains_.back();
        }
        kept->result = result;
        kept->track = track;
        kept->firstFrame = first;
        kept->lastFrame = first;
        kept->shift = {};
    }
    for (size_t k = 1; k < frames_.size(); ++k)
        if (frames_[k]->frameNumber > kept->lastFrame) {
            kept->shift.add(*frames_[k - 1], *frames_[k], box);
            kept->lastFrame = frames_[k]->frameNumber;
        }
    return kept->shift.result(ahead);
}

std::span<const float> MotionTracker::update(const std::shared_ptr<const FaceResult>& result, uint64_t frameNumber) {
    const auto start = std::chrono::steady_clock::now();
    maxShiftPx_ = 0;
    shifts_.clear();
    boxes_.clear();
    const LumaFrame* maskLuma = result ? history_.find(result->maskFrame) : nullptr;
    const LumaFrame* currentLuma = frameNumber != 0 ? history_.find(frameNumber) : nullptr;
    if (!currentLuma)
        currentLuma = history_.newest();
    if (!result || !maskLuma || !currentLuma || maskLuma == currentLuma || result->tracks.empty()) {
        // Chains of other results are of no further use.
        for (Chain& c : chains_)
            if (c.result != result)
                c.result.reset();
        updateMs_ = msSince(start);
        return {};
    }
    // Chains kept for an older result are dropped.
    std::erase_if(chains_, [&](const Chain& c) { return c.result != result; });

    if (maskLuma->frameNumber < currentLuma->frameNumber)
        history_.range(maskLuma->frameNumber, currentLuma->frameNumber, frames_);
    else
        frames_.clear();
    unsigned ahead = 0;
    if ((frameNumber == 0 || frameNumber != currentLuma->frameNumber) && currentLuma->frameNumber < latestFrame_)
        ahead = static_cast<unsigned>(std::min(latestFrame_ - currentLuma->frameNumber, kMostAhead));

    const double w = result->width, h = result->height;
    for (size_t k = 0; k < result->tracks.size(); ++k) {
        const Box4 box = trackBox(result->tracks[k]);
        const Shift shift = frames_.size() >= 2
                                ? chainShift(result, k, box, ahead)
                                : face_motion::estimateShift(*maskLuma, *currentLuma, box, kDirectSearch);
        boxes_.push_back(box);
        shifts_.push_back(shift);
        maxShiftPx_ = std::max(maxShiftPx_, static_cast<float>(std::hypot(w * double{shift[0]}, h * double{shift[1]})));
    }
    face_motion::motionField(kMotionFieldSide, boxes_, shifts_, currentLuma->width, currentLuma->height, field_);
    ++updates_;
    updateMs_ = msSince(start);
    return field_;
}

void MotionTracker::resetSource() {
    history_.clear();
    shifts_.clear();
    chains_.clear();
    maxShiftPx_ = 0;
    readback_.clearPending();
}

void MotionTracker::release() noexcept {
    readback_.release();
    history_.clear();
    capture_.reset();
    lumaCapture_.reset();
    chains_.clear();
}

} // namespace orvane::face_gpu
