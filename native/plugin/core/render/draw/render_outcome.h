#pragma once
// How a frame of the render road ends and what it leaves behind for the panel and diagnostics:
// the Session's render state, the render status word and the first render of a publication;
// and the fallback draw that shows the filter's input unchanged.

#include <obs.h>

#include <chrono>
#include <cstdint>

namespace orvane {

class Session;

// Values of Session::renderState written by the road (0, not observed, is only the initial one).
enum class RenderState : int32_t {
    Passthrough = 1,
    GradedSubmitted = 2,
    InputBeginFailed = 3,
    LutFallback = 4,
    ExceptionFallback = 5,
    BlockedPassthrough = 6,
};

// Outcome codes of the render status word.
enum class StatusCode : uint32_t { Drawn = 1, PassedThrough = 2, Blocked = 3 };

// The publication of the Uniforms a frame answers, read with them at the start of the frame.
struct FramePublication {
    uint64_t sequence = 0;
    std::chrono::steady_clock::time_point publishedAt{};
};

void setRenderState(Session& session, RenderState state) noexcept;

// Moves the status word forward to the publication with this code and counts the publication's
// first render at now. Nothing for publication 0.
void recordOutcome(Session& session, const FramePublication& publication, StatusCode code,
                   std::chrono::steady_clock::time_point now) noexcept;

// Ends the begun filter processing with OBS's default effect, so the source shows unchanged.
// False (logged) when the default effect is unavailable.
bool drawCachedInput(obs_source_t* filterSource) noexcept;

} // namespace orvane
