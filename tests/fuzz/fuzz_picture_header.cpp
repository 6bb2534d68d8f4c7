// libFuzzer target: screenshot file bytes. The truncation checks, the EXIF orientation reader and
// the header reader must never crash or read past the input; a header that reads must agree with
// the decoder's size rules, and a small picture that decodes must hold exactly its pixels, also when
// decoded to the analysis size for the panel's import, which keeps the displayed picture's aspect.
#include "shared/picture/picture_completeness.h"
#include "shared/picture/picture_decoder.h"
#include "shared/picture/shot_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)ov::line_a::imageComplete(data, size);
    (void)orvane_picture::exifOrientation(data, size, true);
    (void)orvane_picture::exifOrientation(data, size, false);
    const orvane_picture::PictureHeader header = orvane_picture::readPictureHeader(data, size);
    if (header.orientation < 1 || header.orientation > 8)
        std::abort();
    // Decode only what stays small, so that a run tries many headers rather than a few big pictures.
    if (header.kind != orvane_picture::PictureKind::None && uint64_t{header.width} * header.height <= 1u << 20) {
        orvane_picture::Picture picture;
        const auto code = orvane_picture::decodePicture(data, size, size % 2 == 0, picture);
        if (code == orvane_picture::kDecoded && picture.rgba.size() != size_t{picture.width} * picture.height * 4)
            std::abort();
        if (code != orvane_picture::kDecoded && !picture.rgba.empty())
            std::abort();
        // The import's decode to the analysis size keeps the same promises. The 64-pixel rule holds
        // for the picture as displayed; brought to the analysis size with its aspect kept, a thin
        // picture's short side may fall below 64, never below 1.
        orvane_picture::Picture shot;
        const auto shotCode = orvane_picture::decodeShotBytes(data, size, size % 2 == 0, nullptr, shot);
        if (shotCode == orvane_picture::kDecoded &&
            (shot.rgba.size() != size_t{shot.width} * shot.height * 4 || shot.width < 1 || shot.height < 1 ||
             std::max(shot.width, shot.height) > orvane_picture::kShotLongSide))
            std::abort();
        if (shotCode == orvane_picture::kDecoded && code == orvane_picture::kDecoded) {
            const orvane_picture::ShotSize expected = orvane_picture::shotSize(picture.width, picture.height);
            if (picture.width < orvane_picture::kShotMinSide || picture.height < orvane_picture::kShotMinSide ||
                shot.width != expected.width || shot.height != expected.height)
                std::abort();
        }
        if (shotCode != orvane_picture::kDecoded && !shot.rgba.empty())
            std::abort();
    }
    return 0;
}
