/*
 * Turns a frame into face candidates by running the detector model at long side 1280 and, when
 * that pass is not convincing, again at 640. For each pass detectFaces has fillDetectorInput scale
 * and pad the frame, runs the model, has decodeDetections map the outputs back to frame pixels,
 * then suppresses and filters them. The DetectorTensor carries both the model input and the scaled
 * and padded sizes that the decoder needs, so it must still hold the same pass when the outputs
 * are decoded. A second pass is joined to the first by mergePasses.
 */
#include "face/detect_stage.h"

#include "face/ort/ort_handles.h"
#include "face/row_sampling.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvane::face_detail {
namespace {

// Compared with the square root of class times objectness, so a cell passes once the product
// reaches about 0.3025, for example 0.55 and 0.55, or 1.0 and 0.31.
constexpr float kDecodeThreshold = 0.55f;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Strides 8, 16 and 32 all divide a multiple of 32, which makes the cell counts in
// decodeDetections exact. 720 gives 751 / 32 = 23, so 736; 640 stays 640.
std::uint32_t roundUp32(std::uint32_t v) {
    return (v + 31u) / 32u * 32u;
}

// Red, green and blue of the row's pixels, each multiplied by its alpha / 255, four pixels at a
// time with SSE2 (the same division and product as one at a time, so the same values). Returns how
// many pixels it wrote (the rest are left to the caller).
std::uint32_t premultiplyRow(const std::uint8_t* px, std::uint32_t count, float* red, float* green, float* blue) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 full = _mm_set1_ps(255.0f);
    std::uint32_t x = 0;
    // Each step loads 16 bytes, so it runs only while four whole pixels remain and never reads
    // past the row. px is advanced here as a local copy; the caller has to move its own pointer by
    // the returned count.
    for (; x + 4 <= count; x += 4, px += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
        // Interleaving with zero widens each byte first to 16 and then to 32 bits, which keeps
        // values above 127 positive for the signed conversion to float.
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        __m128 p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero));
        __m128 p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero));
        __m128 p2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero));
        __m128 p3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero));
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3); // p0..p3: red, green, blue, alpha of the four pixels
        const __m128 alpha = _mm_div_ps(p3, full);
        _mm_storeu_ps(red + x, _mm_mul_ps(p0, alpha));
        _mm_storeu_ps(green + x, _mm_mul_ps(p1, alpha));
        _mm_storeu_ps(blue + x, _mm_mul_ps(p2, alpha));
    }
    return x;
#else
    (void)px, (void)count, (void)red, (void)green, (void)blue;
    return 0;
#endif
}

} // namespace

// A 1920x1080 frame at target 1280 gets f = 0.667, a scaled picture of 1280x720 and a tensor of
// 1280x736, leaving 16 zero rows below. An 800x600 frame has f capped at 1, keeps its size and
// takes the direct path without resampling.
void fillDetectorInput(const FaceInput& input, std::uint32_t target, DetectorTensor& tensor) {
    validateFaceInput(input);
    const std::uint32_t L = std::max(input.width, input.height);
    const float f = std::min(static_cast<float>(target) / static_cast<float>(L), 1.0f);
    // The floor of 1 keeps a very thin frame from losing a side: 4000x1 at 1280 would round its
    // height of 0.32 to 0, and sy below would divide by it.
    const std::uint32_t dw =
        static_cast<std::uint32_t>(std::max(1L, std::lroundf(static_cast<float>(input.width) * f)));
    const std::uint32_t dh =
        static_cast<std::uint32_t>(std::max(1L, std::lroundf(static_cast<float>(input.height) * f)));
    tensor.scaledWidth = dw;
    tensor.scaledHeight = dh;
    tensor.tensorWidth = roundUp32(dw);
    tensor.tensorHeight = roundUp32(dh);
    const std::size_t plane = static_cast<std::size_t>(tensor.tensorWidth) * tensor.tensorHeight;
    // The scaled picture overwrites its own area; only the padding right and below is zeroed (a
    // buffer kept from an earlier pass is neither reallocated nor cleared whole).
    tensor.data.resize(plane * 3);
    // The kept buffer may hold the previous pass or frame, so stale values right of dw and below
    // dh must be cleared in all three planes, or the model would see remains of another picture
    // there.
    for (std::size_t c = 0; c < 3; ++c) {
        float* base = tensor.data.data() + c * plane;
        for (std::uint32_t y = 0; y < dh; ++y)
            std::fill(base + static_cast<std::size_t>(y) * tensor.tensorWidth + dw,
                      base + static_cast<std::size_t>(y + 1) * tensor.tensorWidth, 0.0f);
        std::fill(base + static_cast<std::size_t>(dh) * tensor.tensorWidth, base + plane, 0.0f);
    }
    // The planes lie in the order blue, green, red, while premultiplyRow and sampleRow take red
    // first; the pointers are matched by colour, not by position.
    float* blue = tensor.data.data();
    float* green = blue + plane;
    float* red = green + plane;
    const bool direct = dw == input.width && dh == input.height;
    const float sx = static_cast<float>(input.width) / static_cast<float>(dw);
    const float sy = static_cast<float>(input.height) / static_cast<float>(dh);
    std::vector<float> across, down; // sample positions of the scaled picture's columns, and one row's
    if (!direct) {
        // Positions map pixel centre to pixel centre. With sx = 1.5, column 0 samples at 0.5 * 1.5
        // - 0.5 = 0.25 and column 1 at 1.75.
        for (std::uint32_t x = 0; x < dw; ++x)
            across.push_back((static_cast<float>(x) + 0.5f) * sx - 0.5f);
        down.resize(dw);
    }
    for (std::uint32_t y = 0; y < dh; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * tensor.tensorWidth;
        if (direct) {
            const std::uint8_t* px = input.pixels.data() + static_cast<std::size_t>(y) * input.width * 4;
            // Finishes what the vector loop leaves: for a row of 853 pixels it writes 852 and the
            // loop below writes one. Without SSE2 it returns 0 and the loop does the whole row.
            const std::uint32_t done = premultiplyRow(px, dw, red + row, green + row, blue + row);
            px += static_cast<std::size_t>(done) * 4;
            for (std::uint32_t k = done; k < dw; ++k, px += 4) {
                const float alpha = static_cast<float>(px[3]) / 255.0f;
                red[row + k] = static_cast<float>(px[0]) * alpha;
                green[row + k] = static_cast<float>(px[1]) * alpha;
                blue[row + k] = static_cast<float>(px[2]) * alpha;
            }
        } else {
            // sampleRow takes a vertical position for each pixel; within one output row they are
            // all equal.
            std::fill(down.begin(), down.end(), (static_cast<float>(y) + 0.5f) * sy - 0.5f);
            sampleRow(input, across.data(), down.data(), dw, 1.0f, red + row, green + row, blue + row);
        }
    }
}

// Walks each stride's grid cell by cell, using the cell index as the base of the box centre and
// landmarks. A bad shape throws, while a bad cell is just skipped, so one non-finite value does
// not cost the frame its other faces.
std::vector<Detection> decodeDetections(std::span<const OutputView> outputs, const DetectorTensor& tensor,
                                        std::uint32_t frameWidth, std::uint32_t frameHeight) {
    if (outputs.size() != kDetectorOutputs.size())
        throw std::runtime_error("face_detector_shape");
    const float L = static_cast<float>(std::max(frameWidth, frameHeight));
    // Taken from the scaled size, not the padded tensor size, because the padding is no part of
    // the frame. The axes have their own factors since each side was rounded separately.
    const float scaleX = static_cast<float>(frameWidth) / static_cast<float>(tensor.scaledWidth);
    const float scaleY = static_cast<float>(frameHeight) / static_cast<float>(tensor.scaledHeight);
    std::vector<Detection> candidates;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t stride = 8u << k;
        const std::uint32_t columns = tensor.tensorWidth / stride;
        // For a 1280x736 tensor, stride 8 gives 160 * 92 = 14720 cells.
        const std::size_t n = static_cast<std::size_t>(columns) * (tensor.tensorHeight / stride);
        constexpr std::array<std::int64_t, 4> channels = {1, 1, 4, 10};
        for (std::size_t kind = 0; kind < 4; ++kind) {
            // Outputs are grouped by kind, then by stride: kind 2 (boxes) at stride 16 is index 2
            // * 3 + 1 = 7, which is bbox_16. This check must come before the raw pointer reads
            // below, which have no bounds of their own.
            const OutputView& out = outputs[kind * 3 + k];
            const std::int64_t c = channels[kind];
            const bool shaped = out.shape.size() == 3 && out.shape[0] == 1 &&
                                out.shape[1] == static_cast<std::int64_t>(n) && out.shape[2] == c &&
                                out.values.size() == n * static_cast<std::size_t>(c);
            if (!shaped)
                throw std::runtime_error("face_detector_shape");
        }
        const float* cls = outputs[k].values.data();
        const float* obj = outputs[3 + k].values.data();
        const float* bbox = outputs[6 + k].values.data();
        const float* kps = outputs[9 + k].values.data();
        const float s = static_cast<float>(stride);
        for (std::size_t i = 0; i < n; ++i) {
            float c = cls[i], o = obj[i];
            if (!std::isfinite(c) || !std::isfinite(o))
                continue;
            c = std::clamp(c, 0.0f, 1.0f);
            o = std::clamp(o, 0.0f, 1.0f);
            const float score = std::sqrt(c * o);
            if (score < kDecodeThreshold)
                continue;
            const float col = static_cast<float>(i % columns), row = static_cast<float>(i / columns);
            Detection d;
            d.score = score;
            // Offsets are in cells. With 160 columns at stride 8, i = 165 is column 5 of row 1; an
            // x offset of 0.5 gives 5.5 * 8 = 44 scaled pixels, or 66 frame pixels at scaleX 1.5.
            // Sizes are stored as logarithms, and a large one can overflow to infinity, hence the
            // finite test.
            d.cx = (bbox[4 * i] + col) * s * scaleX;
            d.cy = (bbox[4 * i + 1] + row) * s * scaleY;
            d.w = std::exp(bbox[4 * i + 2]) * s * scaleX;
            d.h = std::exp(bbox[4 * i + 3]) * s * scaleY;
            bool finite = std::isfinite(d.cx) && std::isfinite(d.cy) && std::isfinite(d.w) && std::isfinite(d.h);
            for (std::size_t m = 0; m < 5; ++m) {
                d.points[2 * m] = (kps[10 * i + 2 * m] + col) * s * scaleX;
                d.points[2 * m + 1] = (kps[10 * i + 2 * m + 1] + row) * s * scaleY;
                finite = finite && std::isfinite(d.points[2 * m]) && std::isfinite(d.points[2 * m + 1]);
            }
            if (!finite || !(d.w > 0.0f && d.w < 2.0f * L) || !(d.h > 0.0f && d.h < 2.0f * L))
                continue;
            // Also drops candidates centred in the padding, which map to positions beyond the
            // frame's right or bottom edge. Boxes may still reach over the edges.
            if (!(d.cx >= 0.0f && d.cx < static_cast<float>(frameWidth) && d.cy >= 0.0f &&
                  d.cy < static_cast<float>(frameHeight)))
                continue;
            candidates.push_back(d);
        }
    }
    return candidates;
}

// At 640 or less the first pass already saw the frame at its own size, so a second would get
// identical input. An empty first pass counts as having no strong candidate.
bool halfPassWanted(std::span<const Detection> fullPass, std::uint32_t longSide) {
    if (longSide <= 640u)
        return false;
    return std::none_of(fullPass.begin(), fullPass.end(),
                        [](const Detection& d) { return d.score >= kStrongDetection; });
}

// Overlap suppression alone leaves small pieces standing: a weak 100x100 box inside a strong
// 400x400 one has an overlap ratio of 10000 / 160000 = 0.06, far below the limit. The second step
// measures overlap against the weak box's own area instead, here 100 percent, and drops it. With
// an empty half pass the full pass returns unchanged, being suppressed already.
std::vector<Detection> mergePasses(std::vector<Detection> fullPass, std::vector<Detection> halfPass) {
    if (halfPass.empty())
        return fullPass;
    fullPass.insert(fullPass.end(), halfPass.begin(), halfPass.end());
    std::vector<Detection> kept = detectorNms(std::move(fullPass));
    // Boxes are copied out first because erase_if moves elements of kept while the predicate runs.
    std::vector<Box4> strong;
    for (const Detection& d : kept)
        if (d.score >= kStrongDetection)
            strong.push_back(cornerBox(d));
    std::erase_if(kept, [&](const Detection& d) {
        if (d.score >= kStrongDetection)
            return false;
        const Box4 box = cornerBox(d);
        const float area = box[2] * box[3];
        return std::any_of(strong.begin(), strong.end(), [&](const Box4& s) {
            const float ow = std::min(box[0] + box[2], s[0] + s[2]) - std::max(box[0], s[0]);
            const float oh = std::min(box[1] + box[3], s[1] + s[3]) - std::max(box[1], s[1]);
            return ow > 0.0f && oh > 0.0f && ow * oh >= 0.5f * area;
        });
    });
    return kept;
}

// The loop's second round is decided on the first round's filtered result, so the order of targets
// matters. When it is not wanted, kept still holds the full pass and is returned as it is.
std::vector<Detection> detectFaces(const ort::Session& detector, const ort::MemoryInfo& memory, const FaceInput& input,
                                   const DetectionContext& context, FaceResult& result) {
    validateFaceInput(input);
    static const std::vector<TrackState> noTracks;
    static const std::vector<Detection> noDetections;
    const std::vector<TrackState>& tracks = context.tracks ? *context.tracks : noTracks;
    const std::vector<Detection>& previous = context.previous ? *context.previous : noDetections;
    const std::uint32_t L = std::max(input.width, input.height);
    std::vector<Detection> kept, fullPass;
    // Used when the context brings no buffer; it is then shared by both passes of this call only.
    DetectorTensor local;
    DetectorTensor& tensor = context.tensor ? *context.tensor : local;
    for (const std::uint32_t target : {1280u, 640u}) {
        const bool reduced = target == 640u;
        if (reduced && (!halfPassWanted(kept, L) || !context.reducedPass))
            break;
        if (reduced)
            fullPass = std::move(kept);
        auto start = Clock::now();
        fillDetectorInput(input, target, tensor);
        // Added rather than assigned, so a frame with two passes reports the sum of both.
        result.stageMs[face_timing::DetectPrepare] += msSince(start);

        start = Clock::now();
        const std::array<std::int64_t, 4> shape = {1, 3, tensor.tensorHeight, tensor.tensorWidth};
        std::vector<ort::Tensor> outputs = detector.run(memory, "input", tensor.data, shape, kDetectorOutputs);
        ++result.detectorPasses;
        result.stageMs[face_timing::DetectRun] += msSince(start);

        start = Clock::now();
        // The views' values are spans that own nothing, so outputs has to outlive the decoding.
        std::vector<OutputView> views;
        views.reserve(outputs.size());
        for (const ort::Tensor& t : outputs)
            views.push_back(OutputView{t.shape(), t.floats()});
        kept = detectorNms(decodeDetections(views, tensor, input.width, input.height));
        // The filter is told which pass it judges, so it must run before the merge, where that is
        // no longer known.
        std::erase_if(kept, [&](const Detection& d) {
            return !keepCandidate(d, reduced, tracks, input.width, input.height, context.liveSolo, previous);
        });
        if (reduced)
            kept = mergePasses(std::move(fullPass), std::move(kept));
        result.stageMs[face_timing::DetectDecode] += msSince(start);
    }
    result.detectedCount = static_cast<std::uint32_t>(kept.size());
    return kept;
}

} // namespace orvane::face_detail
