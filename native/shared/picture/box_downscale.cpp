// Area-averaging downscale of RGBA8 rows, one source row at a time.
#include "shared/picture/box_downscale.h"

#include <algorithm>
#include <cmath>

namespace orvane_picture {

BoxDownscale::BoxDownscale(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height),
      columnSums_(size_t{width} * 4), current_(size_t{width} * 4), next_(size_t{width} * 4),
      scale_(float(double(width) * height / (double(sourceWidth) * sourceHeight))) {
    // Source column x covers output columns [x * w / W, (x + 1) * w / W); in integer units of
    // 1 / W it spans [x * w, (x + 1) * w), and output column c spans [c * W, (c + 1) * W).
    firstSpan_.reserve(size_t{sourceWidth} + 1);
    for (uint32_t x = 0; x < sourceWidth; ++x) {
        firstSpan_.push_back(static_cast<uint32_t>(spans_.size()));
        const uint64_t from = uint64_t{x} * width, to = uint64_t{x + 1} * width;
        for (uint64_t at = from; at < to;) {
            const uint32_t column = static_cast<uint32_t>(at / sourceWidth);
            const uint64_t end = std::min<uint64_t>(to, uint64_t{column + 1} * sourceWidth);
            spans_.push_back(Span{column, float(double(end - at) / double(width))});
            at = end;
        }
    }
    firstSpan_.push_back(static_cast<uint32_t>(spans_.size()));
}

void BoxDownscale::emit(std::vector<float>& sums, std::vector<uint8_t>& out) {
    const size_t at = size_t{outputRow_} * width_ * 4;
    for (size_t i = 0; i < sums.size(); ++i)
        out[at + i] = static_cast<uint8_t>(std::clamp(std::lround(sums[i] * scale_), 0L, 255L));
    std::fill(sums.begin(), sums.end(), 0.0f);
    ++outputRow_;
}

void BoxDownscale::add(const uint8_t* row, std::vector<uint8_t>& out) {
    if (sourceRow_ >= sourceHeight_)
        return;
    std::fill(columnSums_.begin(), columnSums_.end(), 0.0f);
    for (uint32_t x = 0; x < sourceWidth_; ++x) {
        const uint8_t* pixel = row + size_t{x} * 4;
        for (uint32_t s = firstSpan_[x]; s < firstSpan_[x + 1]; ++s) {
            float* sum = columnSums_.data() + size_t{spans_[s].column} * 4;
            const float weight = spans_[s].weight;
            sum[0] += weight * pixel[0];
            sum[1] += weight * pixel[1];
            sum[2] += weight * pixel[2];
            sum[3] += weight * pixel[3];
        }
    }
    // Source row y covers output rows [y * h / H, (y + 1) * h / H), in units of 1 / H.
    const uint64_t from = uint64_t{sourceRow_} * height_, to = uint64_t{sourceRow_ + 1} * height_;
    for (uint64_t at = from; at < to;) {
        const uint32_t target = static_cast<uint32_t>(at / sourceHeight_);
        const uint64_t end = std::min<uint64_t>(to, uint64_t{target + 1} * sourceHeight_);
        const float weight = float(double(end - at) / double(height_));
        std::vector<float>& sums = target == outputRow_ ? current_ : next_;
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += weight * columnSums_[i];
        if (end == uint64_t{target + 1} * sourceHeight_ && target == outputRow_) {
            emit(current_, out);
            std::swap(current_, next_);
        }
        at = end;
    }
    ++sourceRow_;
}

} // namespace orvane_picture
