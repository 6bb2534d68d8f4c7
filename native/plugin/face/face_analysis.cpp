// The analysis of one frame: a pass at the remembered orientation, the quarter-turn probe when no
// face is found, and the finishing step (tone map, speeds, timings and counters).
#include "face/face_runtime_impl.h"
#include "face/quarter_turn.h"
#include "face/skin_tone.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The face's mouth lies below its eyes, within the angle whose cosine is `cosine`, in the picture
// turned by `turn` quarter turns; the mesh is normalised on the source frame of size W x H.
bool uprightAt(const Mesh& m, std::uint32_t width, std::uint32_t height, std::uint32_t turn, double cosine) {
    if (width == 0 || height == 0)
        return false;
    const double W = width, H = height;
    const double mouthX = (double{m[13].x} + double{m[14].x}) / 2 * W,
                 mouthY = (double{m[13].y} + double{m[14].y}) / 2 * H;
    const double eyesX = (double{m[33].x} + double{m[263].x}) / 2 * W,
                 eyesY = (double{m[33].y} + double{m[263].y}) / 2 * H;
    const double vx = mouthX - eyesX, vy = mouthY - eyesY;
    const double len = std::hypot(vx, vy);
    if (!(len >= 0.001))
        return false;
    const double d = turn % 4 == 0 ? vy : turn % 4 == 1 ? vx : turn % 4 == 2 ? -vy : -vx;
    return d / len >= cosine;
}

constexpr double kUpright = 0.766;        // about 40 degrees
constexpr double kClearlyUpright = 0.866; // 30 degrees

// The first track stands upright at `turn` (the probe's test); the result is already mapped back
// to the source.
bool upright(const FaceResult& result, std::uint32_t turn) {
    return !result.tracks.empty() && uprightAt(result.tracks.front().mesh, result.width, result.height, turn, kUpright);
}

// Another quarter turn at which every face of a detected result stands clearly upright while they
// do not all stand upright at `turn`: the camera is turned, and the faces are better analysed at
// that turn. The gap between the two tests keeps a face rolled about half-way from flipping turns.
std::optional<std::uint32_t> betterTurn(const FaceResult& result, std::uint32_t turn) {
    const auto all = [&](std::uint32_t t, double cosine) {
        return !result.tracks.empty() &&
               std::all_of(result.tracks.begin(), result.tracks.end(), [&](const FaceTrack& track) {
                   return uprightAt(track.mesh, result.width, result.height, t, cosine);
               });
    };
    if (all(turn, kUpright))
        return std::nullopt;
    for (std::uint32_t t = 0; t < 4; ++t)
        if (t != turn % 4 && all(t, kClearlyUpright))
            return t;
    return std::nullopt;
}

bool within(SteadyTime later, SteadyTime earlier, std::chrono::nanoseconds limit) {
    const auto d = later - earlier;
    return d >= std::chrono::nanoseconds(0) && d < limit;
}

} // namespace

FaceResult FaceRuntime::infer(const FaceInput& input) {
    return impl_->infer(input);
}

FaceResult FaceRuntime::Impl::infer(const FaceInput& input) {
    validateFaceInput(input);
    const auto t0 = Clock::now();
    stageMs.fill(0.0);

    // Frame identity: a new source, size or time going backwards forgets the probe, tracks and schedule.
    const bool sameFrame =
        input.generation == probe.generation && input.width == probe.width && input.height == probe.height;
    const bool backwards = input.captureTime < probe.captureTime;
    if (!sameFrame || backwards) {
        const face_detail::ProbeState identity{input.generation, input.width, input.height, input.captureTime};
        probe = identity;
        tracker.clear();
        schedule.clear();
    }
    probe.captureTime = input.captureTime;

    std::uint32_t detectorRuns = 0, probes = 0;
    liveSolo = input.liveSolo && soloGate != nullptr;
    gatedWidth = input.width;
    gatedHeight = input.height;
    if (!liveSolo)
        previousDetections.clear();

    const auto pass = [&](std::uint32_t turn) {
        rotation = turn;
        FaceResult r = turn == 0 ? inferUpright(input) : inferUpright(face_detail::rotateInput(input, turn));
        detectorRuns += r.detectorPasses;
        for (std::size_t k = 0; k < stageMs.size(); ++k)
            stageMs[k] += r.stageMs[k];
        face_detail::restoreSourceFrame(r, input, turn);
        return r;
    };

    const auto finish = [&](FaceResult r) {
        r.onGpu = providerMode == kDirectMl;
        r.detectorPasses = detectorRuns;
        r.probes = probes;
        if (r.status == "detected") {
            const auto t1 = Clock::now();
            face_detail::buildToneMap(r);
            stageMs[face_timing::SkinTone] += msSince(t1);
        }
        if (!input.countOnly) {
            if (r.status == "detected")
                updateSpeed(r, input);
            else
                speeds.clear();
        }
        r.stageMs = stageMs;
        r.inferenceMs = msSince(t0);
        return r;
    };

    FaceResult first = pass(direction);
    if (input.countOnly)
        return finish(std::move(first));
    if (first.status == "detected") {
        // Faces found standing at another quarter turn (a camera turned sideways or upside down): the
        // frame is analysed again at that turn, which is kept when the faces are found there.
        if (const std::optional<std::uint32_t> turn = betterTurn(first, direction)) {
            tracker.clear();
            schedule.clear();
            ++probes;
            FaceResult turned = pass(*turn);
            if (turned.status == "detected") {
                direction = *turn;
                first = std::move(turned);
            } else {
                tracker.clear(); // its faces are in the other turn's coordinates
                schedule.clear();
            }
        }
        probe.detected = true;
        probe.lastDetection = input.captureTime;
        return finish(std::move(first));
    }
    if (probe.detected && within(input.captureTime, probe.lastDetection, 1500ms))
        return finish(std::move(first));
    if (probe.probed && within(input.captureTime, probe.lastProbe, 1s))
        return finish(std::move(first));

    probe.probed = true;
    probe.lastProbe = input.captureTime;
    FaceResult best;
    std::uint32_t bestTurn = direction;
    bool bestUpright = false;
    float bestScore = 0.0f;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        const std::uint32_t turn = (direction + k) % 4;
        tracker.clear();
        schedule.clear();
        ++probes;
        FaceResult tried = pass(turn);
        if (tried.status != "detected" || tried.tracks.empty())
            continue;
        float score = 0.0f;
        for (const FaceTrack& t : tried.tracks)
            score = std::max(score, static_cast<float>(t.detectionScore));
        if (!(score > 0.0f))
            continue;
        const bool up = upright(tried, turn);
        if ((up && !bestUpright) || (up == bestUpright && score > bestScore)) {
            best = std::move(tried);
            bestTurn = turn;
            bestUpright = up;
            bestScore = score;
        }
    }
    tracker.clear();
    schedule.clear();
    if (bestScore >= 0.88f || (bestUpright && bestScore >= 0.7f)) {
        direction = bestTurn;
        probe.detected = true;
        probe.lastDetection = input.captureTime;
        return finish(std::move(best));
    }
    return finish(std::move(first));
}

} // namespace orvane
