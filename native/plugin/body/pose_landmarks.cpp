// The pose engine's landmark step: the crop of the region, the landmark model, heatmap refinement,
// edge fading, the rejections, widths and walls, and the answer that may move the region.
#include "body/pose_engine_impl.h"

#include <cmath>
#include <stdexcept>

namespace body_shape {
// Turns the current region into body points, widths, walls and borders, or refuses it with a
// status. Cheap checks on region size and crop coverage come before the model; presence, point and
// body-size checks come after it. Only an answer that passes them all moves the region and
// replaces the last points, so a refused one leaves the tracking state for the caller to drop.
// Geometry is worked out in pixels of the input picture and scaled to the full frame at the end.
bool Engine::Impl::landmarks(const Input& input, Observation& o) {
    // Clears what an earlier attempt on the same frame may have left; a presence of -1 means the
    // model gave no answer.
    o.score = 0;
    o.presence = -1;
    const float w = static_cast<float>(input.width);
    const float h = static_cast<float>(input.height);
    const float longSide = std::max(w, h);
    // Written as a negated comparison so that a NaN size is refused too. With a long side of 1280
    // the region must be at least 192 pixels.
    if (!(roi.region().size >= 0.15f * longSide)) {
        o.status = kStatusRegionSmall;
        return false;
    }
    const Region region = roi.region();
    const int inside = fillLandmarkCrop(input, region, lmkInput);
    const bool closeUp = inside < 3276;
    if (closeUp &&
        !(feature("body_closeup") || feature("line_c_hip") || feature("line_d_bust") || feature("line_e_slim"))) {
        o.status = kStatusCloseUp;
        return false;
    }

    const std::array<std::int64_t, 4> shape = {1, kLandmarkSide, kLandmarkSide, 3};
    const char* outputs[] = {"Identity", "Identity_1", "Identity_2", "Identity_3"};
    const std::vector<orvane::ort::Tensor> result = landmarker.run(memory, "input_1", lmkInput, shape, outputs);
    const std::span<const float> raw = checkedFloats(result[0], kLandmarkCount * 5);
    const std::span<const float> presenceLogit = checkedFloats(result[1], 1);
    const std::span<const float> segmentation = checkedFloats(result[2], kLandmarkSide * kLandmarkSide);
    const std::span<const float> heatmap = checkedFloats(result[3], kHeatmapSide * kHeatmapSide * kLandmarkCount);

    // A non-finite logit counts as presence 0 and is refused below.
    const float presence = std::isfinite(presenceLogit[0]) ? sigmoid(presenceLogit[0]) : 0.0f;
    o.score = presence;
    o.presence = presence;
    // Takes back the score but leaves `presence` in place, so the refused value can still be read
    // from the observation.
    const auto reject = [&](std::int32_t status) {
        o.score = 0;
        o.status = status;
        return false;
    };
    if (presence < 0.55f)
        return reject(kStatusPresenceLow);
    // Little picture inside the crop calls for a surer answer: a presence of 0.6 passes a normal
    // crop but not a close-up.
    if (closeUp && presence < 0.7f)
        return reject(kStatusCloseUp);

    std::array<V2, kLandmarkCount> picture;
    for (int i = 0; i < kLandmarkCount; ++i) {
        const V2 crop{raw[static_cast<std::size_t>(i * 5)], raw[static_cast<std::size_t>(i * 5 + 1)]};
        // Covers the body points and the two auxiliary points 33 and 34, which steer the next
        // region; later points may be non-finite without refusing the answer.
        if (!finite(crop) && i < 35)
            return reject(kStatusPresenceLow); // a model answer without a place is no person
        picture[static_cast<std::size_t>(i)] = cropToPicture(refineWithHeatmap(crop, heatmap, i), region);
    }
    Points points;
    Visibilities vis;
    for (std::size_t i = 0; i < kPosePoints; ++i) {
        points[i] = picture[i];
        const float logit = raw[i * 5 + 3];
        // Visibility drops as a point nears the picture's edge, and a non-finite logit makes it 0.
        vis[i] = (std::isfinite(logit) ? sigmoid(logit) : 0.0f) * edgeFade(points[i], w, h);
    }

    const float span = length(points[11] - points[12]);
    const float torso = length(mid(points[23], points[24]) - mid(points[11], points[12]));
    // The torso stands in when the shoulders look narrow from the side. With a long side of 1280
    // the limit is 51.2: shoulders 40 and torso 80 give 48 and are refused, torso 90 gives 54 and
    // passes.
    if (std::max(0.6f * torso, span) < 0.04f * longSide)
        return reject(kStatusBodySmall);

    // Widths on this crop's segmentation.
    const Frame frame = bodyFrame(points, vis);
    const float c = std::cos(region.angle);
    const float s = std::sin(region.angle);
    const auto sampler = [&](float x, float y) -> int {
        // Three answers: -1 outside the picture, 0 for background or a place the crop does not
        // cover, 1 for body.
        if (!(x >= 0 && x < w && y >= 0 && y < h))
            return -1;
        // Undoes the region's rotation and then scales to crop cells; the region's centre lands on
        // cell 128.
        const float X = c * (x - region.centre.x) + s * (y - region.centre.y);
        const float Y = -s * (x - region.centre.x) + c * (y - region.centre.y);
        const float cx = std::nearbyint(X * kLandmarkSide / region.size + 128);
        const float cy = std::nearbyint(Y * kLandmarkSide / region.size + 128);
        if (!(cx >= 0 && cx <= kLandmarkSide - 1 && cy >= 0 && cy <= kLandmarkSide - 1))
            return 0;
        return segmentation[static_cast<std::size_t>(cy) * kLandmarkSide + static_cast<std::size_t>(cx)] > 0 ? 1 : 0;
    };
    o.widths = measureWidths(frame, sampler);
    excludeHandFromHipWidth(o.widths, points, vis, frame);

    // The region for the next frame, from the two auxiliary points.
    roi.answer(static_cast<double>(input.captureNs) / 1e9, {picture[33], picture[34]});

    // Walls beside the body on the picture's luma.
    const std::size_t pixels = static_cast<std::size_t>(input.width) * input.height;
    luma.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* px = input.rgba.data() + i * 4;
        luma[i] = 0.299f * static_cast<float>(px[0]) + 0.587f * static_cast<float>(px[1]) +
                  0.114f * static_cast<float>(px[2]);
    }
    const auto [left, right] = findWalls(luma, static_cast<int>(input.width), static_cast<int>(input.height), frame);
    // From input picture to full frame: a 640 wide input of a 1920 wide frame gives a factor of 3.
    const float toFrameX = static_cast<float>(input.frameWidth) / w;
    const float toFrameY = static_cast<float>(input.frameHeight) / h;
    o.walls = {left * toFrameX, right * toFrameX};
    const Borders borders = findAllBorders(luma, static_cast<int>(input.width), static_cast<int>(input.height));
    o.borders = {borders[0] * toFrameX, borders[1] * toFrameX, borders[2] * toFrameY, borders[3] * toFrameY};

    // Kept in input picture pixels, unlike the scaled points in the observation.
    lastPoints = points;
    lastVis = vis;
    for (std::size_t i = 0; i < kPosePoints; ++i)
        o.points[i] = {points[i].x * toFrameX, points[i].y * toFrameY};
    o.visibility = vis;
    o.status = kStatusTracked;
    return true;
}

} // namespace body_shape
