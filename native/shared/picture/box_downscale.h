#pragma once
// Shrinks RGBA8 rows as they arrive by area averaging: every output pixel is the mean of the
// source area it covers, partial source pixels weighted by the part they cover. Holds one output
// row of sums at a time (two while a source row straddles a boundary), never the source.

#include <cstdint>
#include <vector>

namespace orvane_picture {

class BoxDownscale {
public:
    // Output sides at most the source sides, each at least 1.
    BoxDownscale(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width, uint32_t height);

    // Source row y (in order, sourceWidth x 4 bytes); completed output rows land in out.
    void add(const uint8_t* row, std::vector<uint8_t>& out);

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    struct Span {
        uint32_t column; // output column
        float weight;    // share of the source pixel in it
    };
    void emit(std::vector<float>& sums, std::vector<uint8_t>& out);

    uint32_t sourceWidth_, sourceHeight_, width_, height_;
    std::vector<uint32_t> firstSpan_; // per source column, its first entry in spans_
    std::vector<Span> spans_;
    std::vector<float> columnSums_; // the current source row, shrunk horizontally
    std::vector<float> current_;    // sums of the output row being filled
    std::vector<float> next_;       // and of the one after, when a source row straddles
    uint32_t sourceRow_ = 0;
    uint32_t outputRow_ = 0;
    float scale_; // 1 / (area of one output pixel in source pixels)
};

} // namespace orvane_picture
