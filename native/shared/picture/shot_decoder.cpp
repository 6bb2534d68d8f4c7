// Screenshot decoding for the panel's import: limits, JPEG scaling while decoding, row-by-row area
// averaging to the analysis size, and the orientation applied to the small result.
#include "shared/picture/shot_decoder.h"

#include "shared/picture/box_downscale.h"
#include "shared/picture/picture_rows.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane_picture {

namespace {

// done() reads the stop flag at rows 0, 16, 32 and so on, so a raised flag can go unnoticed for up
// to 15 more rows.
constexpr uint32_t kStopCheckRows = 16;

// Orientations 5 to 8 include a quarter turn, so the stored width is the displayed height; the
// others keep the sides.
bool turned(int32_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Rows shrunk to the analysis size as they arrive; rows already at that size go straight in.
class ShotRows final : public RowSink {
public:
    ShotRows(Picture& out, const std::atomic<bool>* stop) : out_(out), stop_(stop) {}

    // Must run before jpegScaleDenominator() and start(), since both compare against the target_
    // set here.
    DecodeCode accept(const PictureHeader& header) override {
        if (header.width == 0 || header.height == 0)
            return kUnreadable;
        // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass.
        if (uint64_t{header.width} * header.height > kMaxPixels)
            return kTooLarge;
        const bool swap = turned(header.orientation);
        const uint32_t shownWidth = swap ? header.height : header.width;
        const uint32_t shownHeight = swap ? header.width : header.height;
        if (shownWidth < kShotMinSide || shownHeight < kShotMinSide)
            return kUnreadable;
        const ShotSize shown = shotSize(shownWidth, shownHeight);
        // Rows arrive in stored order, before the turn, so the target is turned back: stored 4000
        // x 3000 with orientation 6 is shown as 3000 x 4000, reduced to 1200 x 1600, and kept here
        // as 1600 x 1200.
        target_ = swap ? ShotSize{shown.height, shown.width} : shown;
        return kDecoded;
    }

    unsigned jpegScaleDenominator(const PictureHeader& header) override {
        // Largest divisor first, so the smallest decode that still covers the target wins: 4000 x
        // 3000 for 1600 x 1200 gives 500 at 8, 1000 at 4, and 2000 x 1500 at 2, which is taken.
        for (const unsigned n : {8u, 4u, 2u})
            if ((header.width + n - 1) / n >= target_.width && (header.height + n - 1) / n >= target_.height)
                return n;
        return 1;
    }

    bool start(uint32_t width, uint32_t height) override {
        if (width < target_.width || height < target_.height)
            return false;
        out_.width = target_.width;
        out_.height = target_.height;
        out_.rgba.assign(size_t{target_.width} * target_.height * 4, 0);
        // At equal size shrink_ stays null, which makes row() and keepsRows() work directly on the
        // output.
        if (width != target_.width || height != target_.height) {
            shrink_ = std::make_unique<BoxDownscale>(width, height, target_.width, target_.height);
            row_.resize(size_t{width} * 4);
        }
        return true;
    }

    // When shrinking, all rows share one buffer, so done() must fold a row in before the next
    // overwrites it.
    uint8_t* row(uint32_t y) override { return shrink_ ? row_.data() : out_.rgba.data() + size_t{y} * out_.width * 4; }

    bool done(uint32_t y) override {
        if (shrink_)
            shrink_->add(row_.data(), out_.rgba);
        return !(stop_ && y % kStopCheckRows == 0 && stop_->load(std::memory_order_relaxed));
    }

    bool keepsRows() const override { return !shrink_; }

private:
    Picture& out_;
    const std::atomic<bool>* stop_;
    ShotSize target_;
    std::unique_ptr<BoxDownscale> shrink_;
    std::vector<uint8_t> row_;
};

} // namespace

ShotSize shotSize(uint32_t width, uint32_t height) {
    const uint64_t longSide = std::max(width, height);
    if (longSide <= kShotLongSide)
        return ShotSize{width, height};
    // Rounds to nearest in 64 bits; for 1 x 5000 the short side is 4100 / 5000 = 0, raised to 1.
    const auto side = [&](uint32_t s) {
        return static_cast<uint32_t>(std::max<uint64_t>(1, (uint64_t{s} * kShotLongSide + longSide / 2) / longSide));
    };
    return ShotSize{side(width), side(height)};
}

DecodeCode decodeShotBytes(const uint8_t* data, uint64_t size, bool strict, const std::atomic<bool>* stop,
                           Picture& out) {
    ShotRows sink(out, stop);
    return decodeUpright(data, size, strict, sink, out);
}

DecodeCode decodeShot(const std::filesystem::path& path, bool strict, const std::atomic<bool>* stop, Picture& out) {
    out = Picture{};
    std::vector<uint8_t> bytes;
    const DecodeCode read = readPictureFile(path, bytes);
    return read == kDecoded ? decodeShotBytes(bytes.data(), bytes.size(), strict, stop, out) : read;
}

} // namespace orvane_picture
