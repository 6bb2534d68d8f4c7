/*
 * Measures how far faces and bodies have moved between the frame a result was computed on and the
 * frame being drawn. capture renders the source small, reduces it to luma and pushes the read-back
 * into history_; update and place measure against that history, so capture has to come first in a
 * frame. update serves the face result in use through masks_, place the other results through
 * placers_, and both pass framesAhead to allow for frames the history lacks.
 */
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

// Caps what framesAhead reports: with the history five frames behind, it still answers 3.
constexpr uint64_t kMostAhead = 3;

// The luma target's width: whole 32-bit words per row, so the read-back's rows are never packed
// tighter or looser than the surface says.
uint32_t paddedWidth(uint32_t width) {
    // Rounds up to a multiple of four: 317 becomes 320, and 320 stays 320.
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
        // Later draws share this state, so it is saved here and put back after the loop.
        const bool srgb = gs_framebuffer_srgb_enabled();
        gs_enable_framebuffer_srgb(false);
        gs_effect_set_texture(image, picture);
        while (gs_effect_loop(captureEffect, technique.c_str()))
            gs_draw_sprite(picture, 0, width, height);
        gs_enable_framebuffer_srgb(srgb);
        return true;
    });
    gs_texture_t* luma = drawn ? gs_texrender_get_texture(texrender) : nullptr;
    // The caller stages the read-back with exactly this padded size, so a texture of any other
    // size counts as a failure.
    if (!luma || gs_texture_get_width(luma) != padded || gs_texture_get_height(luma) != height)
        return nullptr;
    return luma;
}

// Source rows lie pitch bytes apart, copied rows width bytes apart, which drops the padding: with
// width 317 and pitch 320, row 2 is read from offset 640 and written at 634.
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
    // Set before any step that can fail, so that framesAhead also counts a frame whose picture
    // never reached the history.
    latestFrame_ = frameNumber;
    if (!capture_)
        capture_.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
    if (!lumaCapture_)
        lumaCapture_.reset(gs_texrender_create(GS_R8, GS_ZS_NONE));
    uint32_t w = 0, h = 0;
    gs_texture_t* picture = renderInput(source, captureEffect, capture_.get(), width, height, kMotionLongSide, w, h);
    gs_texture_t* luma = picture ? drawLuma(captureEffect, lumaCapture_.get(), picture, w, h) : nullptr;
    // The surface's rows are padded: the picture's own width travels with the copy.
    if (!luma || !readback_.stage(luma, paddedWidth(w), h))
        return;
    readback_.read([&](const uint8_t* data, uint32_t pitch) {
        LumaFrame frame = history_.recycle();
        frame.frameNumber = frameNumber;
        frame.time = time;
        // w is the width before padding, so the zero columns stay out of the block matching.
        frame.width = std::min(w, readback_.width());
        frame.height = readback_.height();
        copyLuma(data, pitch, frame.width, frame.height, frame.luma);
        history_.push(std::move(frame));
    });
}

unsigned MotionTracker::framesAhead(uint64_t frameNumber) const {
    const LumaFrame* current = frameNumber != 0 ? history_.find(frameNumber) : nullptr;
    if (!current)
        current = history_.newest();
    // Nothing is ahead when the requested frame itself was found, or when the frame found is the
    // latest captured. The last test also keeps the unsigned subtraction below from wrapping. With
    // 10 the newest in the history and 12 the latest captured, the answer is 2.
    if (!current || (frameNumber != 0 && frameNumber == current->frameNumber) || current->frameNumber >= latestFrame_)
        return 0;
    return static_cast<unsigned>(std::min(latestFrame_ - current->frameNumber, kMostAhead));
}

std::span<const float> MotionTracker::update(const std::shared_ptr<const FaceResult>& result, uint64_t frameNumber) {
    const auto start = std::chrono::steady_clock::now();
    // Cleared ahead of the early return, so a frame without motion does not report the shifts and
    // counts of the one before.
    maxShiftPx_ = 0;
    dropped_ = 0;
    shifts_.clear();
    boxes_.clear();
    const LumaFrame* current = frameNumber != 0 ? history_.find(frameNumber) : nullptr;
    if (!current)
        current = history_.newest();
    // A mask frame that is not in the history gives null here, which differs from current, so the
    // update still goes on to place.
    if (!result || !current || result->tracks.empty() || history_.find(result->maskFrame) == current) {
        updateMs_ = msSince(start);
        return {};
    }
    // The chains in masks_ are keyed by the result's address, so they go before placed_ lets go of
    // the old result.
    if (placed_ != result) {
        masks_.reset();
        placed_ = result;
    }
    for (const FaceTrack& track : result->tracks)
        boxes_.push_back(trackBox(track));
    const std::vector<face_motion::Placement>& placed =
        masks_.place(history_, result.get(), result->maskFrame, frameNumber, boxes_, framesAhead(frameNumber));
    const double w = result->width, h = result->height;
    for (const face_motion::Placement& p : placed) {
        // An untrusted face keeps its place in shifts_ with a zero shift, and counts in dropped_
        // but not in the maximum.
        shifts_.push_back(p.trusted ? p.shift : Shift{0, 0});
        dropped_ += p.trusted ? 0 : 1;
        // Shifts are fractions of the picture: 0.01 across at width 1920 is 19.2 pixels.
        if (p.trusted)
            maxShiftPx_ = std::max(maxShiftPx_, static_cast<float>(std::hypot(w * double{p.shift[0]}, h * double{p.shift[1]})));
    }
    face_motion::placementField(kMotionFieldSide, boxes_, placed, current->width, current->height, field_);
    ++updates_;
    updateMs_ = msSince(start);
    // The caller gets a view of field_, which the next update overwrites.
    return field_;
}

const std::vector<face_motion::Placement>& MotionTracker::place(PlacedResult kind, const void* key, uint64_t from,
                                                                std::span<const Box4> boxes, uint64_t to) {
    // The enum value is the index, so placers_ needs an entry for each PlacedResult.
    return placers_[static_cast<size_t>(kind)].place(history_, key, from, to, boxes, framesAhead(to));
}

void MotionTracker::resetSource() {
    history_.clear();
    shifts_.clear();
    masks_.reset();
    for (face_motion::FacePlacer& placer : placers_)
        placer.reset();
    placed_.reset();
    maxShiftPx_ = 0;
    dropped_ = 0;
    // A copy still pending shows the old source and must not enter the new history.
    readback_.clearPending();
}

void MotionTracker::release() noexcept {
    readback_.release();
    history_.clear();
    capture_.reset();
    lumaCapture_.reset();
    masks_.reset();
    for (face_motion::FacePlacer& placer : placers_)
        placer.reset();
    placed_.reset();
}

} // namespace orvane::face_gpu
