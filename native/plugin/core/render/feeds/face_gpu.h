#pragma once
// GPU capture for the analysis workers without ever waiting on the GPU: the filter's input drawn
// at a capped long side through the capture effect, copied into one of two staging surfaces and
// read back a frame later, when the copy has finished; and reusable textures of four floats per
// texel for the per-frame grids the main effect reads. Graphics thread only; nothing is logged,
// every failure is a null texture or false.

#include "core/render/effect/gs_owners.h"

#include <graphics/vec4.h>
#include <obs.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace orvane::face_gpu {

using SteadyClockTime = std::chrono::steady_clock::time_point;

struct ScaledSize {
    uint32_t width = 0;
    uint32_t height = 0;
    friend bool operator==(const ScaledSize&, const ScaledSize&) = default;
};

// The size of width x height scaled so its long side is at most longSide, never scaled up; each
// side at least 1. Zero when width or height is zero.
ScaledSize scaledSize(uint32_t width, uint32_t height, uint32_t longSide);

// Begins texrender at targetWidth x targetHeight in the sRGB colour space, clears it, projects
// width x height onto it, runs draw with blending replaced by a plain copy, and ends it. False when
// the renderer could not begin; else what draw returned.
template <class Draw>
bool drawIntoTarget(gs_texrender_t* texrender, uint32_t width, uint32_t height, uint32_t targetWidth,
                    uint32_t targetHeight, Draw&& draw) {
    gs_texrender_reset(texrender);
    if (!gs_texrender_begin_with_color_space(texrender, targetWidth, targetHeight, GS_CS_SRGB))
        return false;
    bool drawn = false;
    {
        vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f, 100.0f);
        const gs::BlendStateScope blend;
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        drawn = draw();
    }
    gs_texrender_end(texrender);
    return drawn;
}

// Draws the filter's input (its processing of this frame must have begun) at width x height through
// a technique of effect into texrender, sized targetWidth x targetHeight in the sRGB colour space,
// as a plain copy. False when the renderer could not begin.
bool drawFilterInput(obs_source_t* source, gs_effect_t* effect, const char* technique, gs_texrender_t* texrender,
                     uint32_t width, uint32_t height, uint32_t targetWidth, uint32_t targetHeight);

// Draws the filter's input (its processing of this frame must have begun) through the capture
// effect's "CaptureInput" technique into texrender at the capped size. width and height are the
// filter target's base size. Returns the RGBA8 texture of exactly the scaled size, or null.
gs_texture_t* renderInput(obs_source_t* source, gs_effect_t* captureEffect, gs_texrender_t* texrender, uint32_t width,
                          uint32_t height, uint32_t longSide, uint32_t& scaledWidth, uint32_t& scaledHeight);

// Two staging surfaces used in turn: a stage copies into one, the next read maps the one staged
// before, so the CPU only ever maps a copy the GPU has had a whole frame to finish.
class AsyncReadback {
public:
    // Surfaces of RGBA8 texels, or of single bytes (GS_R8).
    explicit AsyncReadback(gs_color_format format = GS_RGBA) noexcept
        : format_(format), texelBytes_(format == GS_R8 ? 1u : 4u) {}

    // Copies texture (width x height, of the ring's format) into the next surface; (re)creates both
    // surfaces when the size changed, which drops a pending copy of the old size. False for a null
    // texture or when the surfaces could not be made.
    bool stage(gs_texture_t* texture, uint32_t width, uint32_t height);

    // Maps the surface of the last stage and calls callback(bytes, rowPitch) once. False when
    // nothing is pending, the map failed or its pitch is too small. Pending is cleared either way
    // (a failed read is not retried).
    template <class Callback>
    bool read(Callback&& callback) {
        if (!pending_)
            return false;
        pending_ = false;
        ++reads_;
        const gs::SurfaceMapping mapping(surfaces_[readIndex_].get());
        if (!mapping.mapped() || mapping.pitch() < width_ * texelBytes_)
            return false;
        callback(mapping.data(), mapping.pitch());
        return true;
    }

    // Destroys both surfaces; size and pending become zero. Inside the graphics context.
    void release() noexcept;

    uint32_t width() const noexcept { return width_; }
    uint32_t height() const noexcept { return height_; }
    bool pending() const noexcept { return pending_; }
    void clearPending() noexcept { pending_ = false; }
    // Copies staged and surfaces mapped since the ring was made (kept across release).
    uint64_t stages() const noexcept { return stages_; }
    uint64_t reads() const noexcept { return reads_; }

    // Written by the caller after a successful stage and read back with the pixels: the capture
    // time (steady-clock nanoseconds), the frame number and one value of the caller's own.
    std::array<uint64_t, 3> stamps{};

private:
    void copy(gs_texture_t* texture);

    std::array<gs::StageSurface, 2> surfaces_;
    gs_color_format format_;
    uint32_t texelBytes_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t writeIndex_ = 0;
    uint32_t readIndex_ = 0;
    bool pending_ = false;
    uint64_t stages_ = 0;
    uint64_t reads_ = 0;
};

// Fills slot with width x height texels of four 32-bit floats (rows top to bottom): replaces the
// contents when the slot already holds a texture of exactly that size, else makes a new dynamic
// RGBA32F texture in its place. Returns the texture, or null when it could not be made.
gs_texture_t* floatTexture(gs::Texture& slot, uint32_t width, uint32_t height, const float* data);
// The same for texels of four bytes (RGBA8).
gs_texture_t* byteTexture(gs::Texture& slot, uint32_t width, uint32_t height, const uint8_t* data);

// A steady-clock time as a read-back stamp, and back.
inline uint64_t timeStamp(SteadyClockTime time) {
    return static_cast<uint64_t>(time.time_since_epoch().count());
}
inline SteadyClockTime stampedTime(uint64_t stamp) {
    return SteadyClockTime(SteadyClockTime::duration(static_cast<SteadyClockTime::rep>(stamp)));
}

} // namespace orvane::face_gpu
