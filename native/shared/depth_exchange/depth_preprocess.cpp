// The depth model's input: resampling of each colour plane and normalisation.

#include "shared/depth_exchange/depth_preprocess.h"

#include "shared/float_planes/resize_area.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace body_multi::depthproto {

namespace {

// Position of (row, column) in a row-major plane `width` wide.
constexpr std::size_t cellIndex(int row, int width, int column) {
    // Widening before the multiplication keeps large planes from overflowing int.
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
}

constexpr int kPatch = 14;

int patchMultiple(double length) {
    // Ties go to even under the default rounding mode: 35 / 14 = 2.5 gives 2, so 28. A length of 5
    // rounds to 0 and is raised to 14.
    return std::max(kPatch, kPatch * static_cast<int>(std::nearbyint(length / kPatch)));
}

// Bilinear sampling with pixel centres at half-integers, in double precision.
std::vector<float> bilinear(const std::vector<float>& plane, int w, int h, int W, int H) {
    std::vector<float> out(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    for (int i = 0; i < H; ++i) {
        // Maps the centre of output row i back to a source row. Going from 2 rows to 4, rows 0 to
        // 3 give -0.25, 0.25, 0.75 and 1.25, and the clamp turns the outer two into 0 and 1.
        const double sy = std::clamp((i + 0.5) * h / H - 0.5, 0.0, static_cast<double>(h - 1));
        const int y0 = static_cast<int>(sy);
        const double fy = sy - y0;
        // On the last source row y1 stays at y0, which keeps the index inside the plane; fy is 0
        // there.
        const int y1 = std::min(y0 + 1, h - 1);
        for (int j = 0; j < W; ++j) {
            const double sx = std::clamp((j + 0.5) * w / W - 0.5, 0.0, static_cast<double>(w - 1));
            const int x0 = static_cast<int>(sx);
            const double fx = sx - x0;
            const int x1 = std::min(x0 + 1, w - 1);
            auto p = [&](int y, int x) { return static_cast<double>(plane[cellIndex(y, w, x)]); };
            const double top = (1 - fx) * p(y0, x0) + fx * p(y0, x1);
            const double bottom = (1 - fx) * p(y1, x0) + fx * p(y1, x1);
            out[cellIndex(i, W, j)] = static_cast<float>(top * (1 - fy) + bottom * fy);
        }
    }
    return out;
}

} // namespace

TensorSize tensorSize(int w, int h, int side) {
    // One scale for both sides keeps the proportions until rounding. For 640 x 360 and side 256, s
    // is 0.4, so 256 and 144 become 252 and 140.
    const double s = static_cast<double>(side) / std::max(w, h);
    return {patchMultiple(w * s), patchMultiple(h * s)};
}

void preprocess(std::span<const std::uint8_t> frame, int w, int h, int side, std::vector<float>& tensor, int& H,
                int& W) {
    // cellIndex(h, 3, 0) is simply h x 3 in size_t. The sizes are tested first, so no negative
    // value is cast.
    if (w < 1 || h < 1 || side < 1 || frame.size() != static_cast<std::size_t>(w) * cellIndex(h, 3, 0)) {
        throw std::invalid_argument("preprocess: frame size does not match");
    }
    const TensorSize size = tensorSize(w, h, side);
    W = size.width;
    H = size.height;
    const std::size_t planeSize = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    tensor.assign(3 * planeSize, 0.0f);
    // One growing side is enough to choose bilinear for both. A 640 x 10 frame at side 256 becomes
    // 252 x 14, so it is sampled bilinearly although its width shrinks.
    const bool enlarging = W > w || H > h;
    std::vector<float> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < plane.size(); ++i) {
            plane[i] = frame[i * 3 + static_cast<std::size_t>(c)];
        }
        const std::vector<float> resampled =
            enlarging ? bilinear(plane, w, h, W, H) : resizeArea(plane, w, h, W, H).data;
        float* out = tensor.data() + static_cast<std::size_t>(c) * planeSize;
        for (std::size_t i = 0; i < planeSize; ++i) {
            // Resampled values return to whole levels from 0 to 255 before normalising. Red at 255
            // then becomes (1 - 0.485) / 0.229, about 2.249.
            const float level = std::clamp(std::nearbyint(resampled[i]), 0.0f, 255.0f);
            out[i] = (level / 255.0f - kMean[c]) / kStdv[c];
        }
    }
}

} // namespace body_multi::depthproto
