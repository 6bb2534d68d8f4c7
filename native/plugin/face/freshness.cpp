/*
 * Decides by elapsed time and matching frame properties whether an earlier face result still
 * holds. freshFace is the full check of a result's contents and age; canRevalidateFace builds on
 * it and adds a byte comparison with the new input. keepPreviousFace makes its own shorter check
 * between two results. Nothing here changes a result.
 */
#include "face/freshness.h"

#include "face/face_speed.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::size_t kMaskBytes = 640u * 640u * 4u;

double elapsedMs(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

bool freshFace(const FaceResult& result, std::uint64_t generation, std::uint32_t width, std::uint32_t height,
               SteadyTime time, std::int64_t maxAgeMs) {
    if (result.status != "detected")
        return false;
    if (result.generation != generation || result.width != width || result.height != height)
        return false;
    if (!result.complete || result.activeSkinPixels == 0)
        return false;
    if (result.tracks.empty() || result.tracks.size() > 10)
        return false;
    if (result.maskSize != 640 || result.mask.size() != kMaskBytes)
        return false;
    if (result.maskRect != Box4{0.0f, 0.0f, 1.0f, 1.0f})
        return false;
    // Four bytes per pixel; the cast makes the product 64-bit, so large sizes do not wrap at 32
    // bits.
    if (result.reference.size() != static_cast<std::uint64_t>(width) * height * 4u)
        return false;
    if (time < result.time)
        return false;
    // This limit is inclusive: with maxAgeMs 100, an age of exactly 100 ms still passes.
    if (maxAgeMs >= 0)
        return time - result.time <= std::chrono::milliseconds(maxAgeMs);
    return faceFadeOutMs(result) > elapsedMs(result.time, time);
}

bool canRevalidateFace(const FaceResult& result, const FaceInput& input) {
    if (input.countOnly || result.backgroundPending)
        return false;
    if (input.captureTime < result.time)
        return false;
    // Asked at the result's own time, so the elapsed time is 0 and age does not rule it out while
    // its fade-out is positive.
    if (!freshFace(result, input.generation, input.width, input.height, result.time, -1))
        return false;
    // The sizes are compared first because std::equal reads as many bytes from the input as the
    // reference holds.
    return result.reference.size() == input.pixels.size() &&
           std::equal(result.reference.begin(), result.reference.end(), input.pixels.begin());
}

bool keepPreviousFace(const FaceResult& previous, const FaceResult& current, bool countOnly) {
    if (countOnly)
        return false;
    if (current.status == "detected" || current.status == "unavailable")
        return false;
    if (previous.status != "detected" || previous.tracks.empty())
        return false;
    if (previous.generation != current.generation || previous.width != current.width ||
        previous.height != current.height)
        return false;
    if (current.time < previous.time)
        return false;
    return faceFadeOutMs(previous) > elapsedMs(previous.time, current.time);
}

} // namespace orvane
