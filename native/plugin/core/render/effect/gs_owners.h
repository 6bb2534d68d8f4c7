#pragma once
// Move-only owners of libobs graphics objects and of pushed graphics state. Each holds one handle
// and gives it back on destruction, so an exception thrown between a begin and its end can never
// leave a mapped surface, a pushed blend state or a leaked texture behind. Owners of objects must
// be reset or destroyed inside the graphics context (the filter's releaseGpu does so).

#include <obs.h>

#include <utility>

namespace orvane::gs {

template <class T, void (*Destroy)(T*)>
class Owner {
public:
    Owner() noexcept = default;
    explicit Owner(T* handle) noexcept : handle_(handle) {}
    ~Owner() { reset(); }
    Owner(Owner&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other)
            reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    T* get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Destroys the held object (if any) and holds `handle` instead.
    void reset(T* handle = nullptr) noexcept {
        if (handle_ && handle_ != handle)
            Destroy(handle_);
        handle_ = handle;
    }

private:
    T* handle_ = nullptr;
};

using Texture = Owner<gs_texture_t, gs_texture_destroy>;
using TexRender = Owner<gs_texrender_t, gs_texrender_destroy>;
using StageSurface = Owner<gs_stagesurf_t, gs_stagesurface_destroy>;

// Pushes the blend state on construction and pops it on destruction.
class BlendStateScope {
public:
    BlendStateScope() { gs_blend_state_push(); }
    ~BlendStateScope() { gs_blend_state_pop(); }
    BlendStateScope(const BlendStateScope&) = delete;
    BlendStateScope& operator=(const BlendStateScope&) = delete;
};

// A mapped staging surface; unmapped on destruction.
class SurfaceMapping {
public:
    explicit SurfaceMapping(gs_stagesurf_t* surface) noexcept {
        if (surface && gs_stagesurface_map(surface, &data_, &pitch_))
            surface_ = surface;
    }
    ~SurfaceMapping() {
        if (surface_)
            gs_stagesurface_unmap(surface_);
    }
    SurfaceMapping(const SurfaceMapping&) = delete;
    SurfaceMapping& operator=(const SurfaceMapping&) = delete;

    bool mapped() const noexcept { return surface_ != nullptr && data_ != nullptr; }
    const uint8_t* data() const noexcept { return data_; }
    uint32_t pitch() const noexcept { return pitch_; }

private:
    gs_stagesurf_t* surface_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t pitch_ = 0;
};

// Enters OBS's graphics context for the scope (for code that runs outside the graphics thread).
class GraphicsContext {
public:
    GraphicsContext() { obs_enter_graphics(); }
    ~GraphicsContext() { obs_leave_graphics(); }
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;
};

} // namespace orvane::gs
