// The pose engine's gender step: when to classify, the head crop and its classification, the
// vote lock's lapses and jumps, and the gender diagnostics of the observation.
#include "body/pose_engine_impl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace body_shape {
namespace {

// Feeds the vote lock from the tracked pose and reports its state in the observation. Impl::gender
// first turns gaps, unwanted periods and lost tracking into lapses or resets, then looks for a
// head jump, and when nextGenderTime is due runs classify and passes the result to the lock.
// classify returns -1 when it has no usable answer and leaves the cause in reason and the head
// angle in frontalRatio. It reads lastPoints and lastVis, so these must hold the current pose
// before gender is called as tracked. genderDiag runs last on both ways out.
constexpr int kGenderSide = 224;

// The larger of two measures is taken, so a head whose eye distance shrinks as it turns keeps its
// size through the other: with eyes 20 apart and points 7 and 8 at 40, the size is 44.
float headSizeOf(const Points& p) {
    return std::max(2.2f * length(p[2] - p[5]), length(p[7] - p[8]));
}

V2 headCentreOf(const Points& p) {
    return (p[0] + p[2] + p[5] + p[9] + p[10]) / 5.0f;
}

} // namespace

void Engine::Impl::lapse(double gap) {
    lock.lapse(gap);
    // A time far in the past makes the next tracked frame classify at once.
    nextGenderTime = -1e9;
}

void Engine::Impl::gender(const Input& input, bool tracked, Observation& o) {
    const double t = static_cast<double>(input.captureNs) / 1e9;
    // A negative lastFrameTime means no frame yet, which counts as no gap.
    const double gap = lastFrameTime < 0 ? 0.0 : t - lastFrameTime;
    lastFrameTime = t;
    if (gap > 2) {
        lapse(gap);
        lostSince = -1;
    }

    if (!input.wantGender) {
        if (unwantedSince < 0)
            unwantedSince = t;
        // This repeats on every unwanted frame with a growing gap: past 2 seconds a female state
        // goes under recheck, and past 30 seconds it becomes undecided.
        if (t - unwantedSince > 2) {
            lapse(t - unwantedSince);
            lostSince = -1;
            invalid.clear();
            lastProb = -1;
        }
        genderDiag(t, input, o);
        return;
    }
    // The lapse must come before unwantedSince is cleared below, since it needs the full length of
    // the pause.
    if (unwantedSince >= 0 && t - unwantedSince > 2) {
        lapse(t - unwantedSince);
        lostSince = -1;
    }
    unwantedSince = -1;

    if (!tracked) {
        if (lostSince < 0)
            lostSince = t;
        const double lost = t - lostSince;
        // This branch ends a female state already under recheck, which the next one skips.
        if (lost > 30) {
            lock.reset();
            // For a female state the recheck flag set by the lapse keeps it from running again on
            // the next lost frame.
            nextGenderTime = -1e9;
        } else if (lost > 3 && !lock.recheck) {
            lapse(lost);
        }
    } else {
        lostSince = -1;
        const float size = headSizeOf(lastPoints);
        const V2 centre = headCentreOf(lastPoints);
        if (size > 0.001f) {
            // A head of size 100 counts as jumped when its centre moves more than 60 or its size
            // becomes 140, a change of 0.4. Tracking loss does not clear headSize here, so a head
            // found again is compared with the one before the loss.
            if (headSize > 0.001f &&
                (length(centre - headCentre) > 0.6f * std::max(headSize, size) ||
                 std::fabs(size / headSize - 1) > 0.35f) &&
                !lock.recheck && (lock.state == kFemale || lock.state == kMale)) {
                lock.jump(t);
                // The minimum brings a later appointment forward to now and leaves one already due
                // alone.
                nextGenderTime = std::min(t, nextGenderTime);
            }
            headCentre = centre;
            headSize = size;
        }
        if (t >= nextGenderTime && ensureGender()) {
            reason = 0;
            float p = -1;
            try {
                p = classify(input);
            } catch (const std::exception&) {
                p = -1;
            }
            lastProb = p;
            // A failed inference leaves reason at 0, so it is not counted among the unusable
            // views.
            if (p < 0 && reason > 0)
                invalid.emplace_back(t, reason);
            // The lock is updated without a result too, so that a suspicion can still run out.
            lock.update(t, p, frontalRatio);
            o.genderProb = p;
            const bool settled = (lock.state == kFemale || lock.state == kMale) && !lock.recheck && !lock.suspect;
            // A settled state is checked every 2 seconds; an open one gathers votes twice a
            // second.
            nextGenderTime = t + (settled ? 2.0 : 0.5);
        }
    }
    // The value 3 reports a female state still under recheck.
    o.gender = lock.state == kFemale && lock.recheck ? 3 : lock.state;
    genderDiag(t, input, o);
}

bool Engine::Impl::ensureGender() {
    if (!genderTried) {
        // Set before the attempt, so a model that failed to load is not tried again on later
        // frames.
        genderTried = true;
        try {
            const orvane::ort::SessionOptions options = orvane::ort::SessionOptions::make(2);
            genderSession = openModel(kGenderModel, kGenderResource, options);
        } catch (const std::exception&) {
            genderSession.reset();
        }
    }
    return static_cast<bool>(genderSession);
}

float Engine::Impl::classify(const Input& input) {
    const Points& p = lastPoints;
    const Visibilities& v = lastVis;
    // The reason is set ahead of each test so that an early return leaves the right one: 3
    // visibility, 1 side view, 2 too small, 4 unchanged picture.
    reason = 3;
    frontalRatio = -1;
    if (!(std::min({v[0], v[2], v[5]}) >= 0.6f))
        return -1;

    reason = 1;
    const float eyes = length(p[5] - p[2]);
    const V2 axis = (p[5] - p[2]) / std::max(eyes, 0.001f);
    const float size = std::max(2.2f * eyes, length(p[7] - p[8]));
    // Measured along the line of the eyes, so tilting the head sideways does not count as turning
    // it. With eyes 40 apart and size 88 the limit is 44, and an offset of 11 gives a ratio of
    // 0.25.
    const float lateral = std::fabs(dot(axis, p[0] - mid(p[2], p[5])));
    const float limit = 0.55f * eyes + 0.25f * size;
    frontalRatio = lateral / std::max(limit, 0.001f);
    if (lateral > limit)
        return -1;

    reason = 2;
    const float w = static_cast<float>(input.width);
    const float h = static_cast<float>(input.height);
    // In a picture 1920 wide the head must measure at least 40 pixels.
    if (size < std::max(w, h) / 48)
        return -1;
    const V2 centre = headCentreOf(p);
    const float S = 1.7f * size;
    const float left = std::floor(centre.x - 0.5f * S);
    // The crop reaches 0.55 of its side above the centre and 0.45 below it.
    const float top = std::floor(centre.y - 0.55f * S);
    const float side = std::floor(S);
    // Written as a negation so that a NaN side is refused too, before the values are used as pixel
    // positions.
    if (!(side >= 2) || !std::isfinite(left) || !std::isfinite(top))
        return -1;

    reason = 0;
    constexpr float mean[3] = {0.485f, 0.456f, 0.406f};
    constexpr float stdev[3] = {0.229f, 0.224f, 0.225f};
    const std::size_t plane = static_cast<std::size_t>(kGenderSide * kGenderSide);
    for (int i = 0; i < kGenderSide; ++i) {
        // Samples the middle 224 of a 256-step grid over the crop: 16 steps of margin plus half a
        // step to the pixel centre. With side 512 the first row lies at top + 32.5. Clamping
        // repeats the border pixels where the crop leaves the picture.
        const float sy = std::clamp((static_cast<float>(i) + 16.5f) * side / 256 + top - 0.5f, 0.0f, h - 1);
        const std::size_t y0 = static_cast<std::size_t>(sy);
        const std::size_t y1 = std::min(y0 + 1, static_cast<std::size_t>(input.height - 1));
        const float fy = sy - static_cast<float>(y0);
        for (int j = 0; j < kGenderSide; ++j) {
            const float sx = std::clamp((static_cast<float>(j) + 16.5f) * side / 256 + left - 0.5f, 0.0f, w - 1);
            const std::size_t x0 = static_cast<std::size_t>(sx);
            const std::size_t x1 = std::min(x0 + 1, static_cast<std::size_t>(input.width - 1));
            const float fx = sx - static_cast<float>(x0);
            const auto at = [&](std::size_t x, std::size_t y, int c) {
                return static_cast<float>(input.rgba[(y * input.width + x) * 4 + static_cast<std::size_t>(c)]);
            };
            for (int c = 0; c < 3; ++c) {
                const float top2 = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * fx;
                const float bottom = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * fx;
                const float value = top2 + (bottom - top2) * fy;
                genderInput[static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(i * kGenderSide + j)] =
                    (value / 255.0f - mean[c]) / stdev[c];
            }
        }
    }

    // A 14 x 14 thumbnail of each plane tells an unchanged picture.
    std::array<float, 588> next{};
    // Each cell averages a block of 16 x 16, hence the division by 256; three planes of 196 cells
    // make 588.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < static_cast<std::size_t>(kGenderSide); ++i)
            for (std::size_t j = 0; j < static_cast<std::size_t>(kGenderSide); ++j)
                next[c * 196 + (i / 16) * 14 + j / 16] += genderInput[c * plane + i * kGenderSide + j] / 256.0f;
    float difference = 0;
    for (std::size_t k = 0; k < next.size(); ++k)
        difference += std::fabs(next[k] - thumb[k]);
    thumbStatic = haveThumb && difference / static_cast<float>(next.size()) < 0.004f;

    const std::array<std::int64_t, 4> shape = {1, 3, kGenderSide, kGenderSide};
    const char* outputs[] = {"logits"};
    const std::vector<orvane::ort::Tensor> result =
        genderSession.run(memory, "pixel_values", genderInput, shape, outputs);
    const std::span<const float> logits = checkedFloats(result[0], 2);
    // For two classes the sigmoid of the logit difference equals the softmax share of the second.
    const float difference01 = logits[1] - logits[0];
    if (!std::isfinite(difference01))
        throw std::runtime_error("body_model_values");
    const float prob = sigmoid(difference01);
    // An unchanged picture would only repeat its last vote, so it counts as no result unless very
    // certain. The thumbnail is then left as it was, so slow changes add up against the last
    // accepted picture until they pass the threshold.
    if (prob < 0.97f && thumbStatic) {
        reason = 4;
        return -1;
    }
    thumb = next;
    haveThumb = true;
    return prob;
}

void Engine::Impl::genderDiag(double t, const Input& input, Observation& o) {
    // Entries are appended in time order, so the oldest are at the front.
    while (!invalid.empty() && t - invalid.front().first > 10)
        invalid.pop_front();
    o.invalidSide = o.invalidSmall = o.invalidVis = 0;
    for (const auto& [when, why] : invalid) {
        if (t - when > 10)
            continue;
        // Unchanged pictures, reason 4, are in the list but in none of these three counts.
        o.invalidSide += why == 1 ? 1 : 0;
        o.invalidSmall += why == 2 ? 1 : 0;
        o.invalidVis += why == 3 ? 1 : 0;
    }
    o.genderLast = lastProb;
    o.genderVotes = lock.count;
    o.wantGender = input.wantGender;
    o.genderLost = lostSince < 0 ? -1.0f : static_cast<float>(t - lostSince);
    o.genderRecheck = lock.recheck;
    o.genderSuspect = lock.suspect;
    o.frontalRatio = frontalRatio;
}

} // namespace body_shape
