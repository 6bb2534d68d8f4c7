// The photos side by side on one canvas and each face's regions on it.
#include "group_canvas.h"

#include "face_test_support.h"

#include "face/still_face_detector.h"

#include <algorithm>

namespace orvane::test {
namespace {

// Both ends are clamped separately, so a region wholly off the canvas becomes empty instead of
// reaching outside it.
CanvasRegion clamped(CanvasRegion r, const FaceInput& canvas) {
    r.x0 = std::clamp(r.x0, 0, int(canvas.width));
    r.x1 = std::clamp(r.x1, 0, int(canvas.width));
    r.y0 = std::clamp(r.y0, 0, int(canvas.height));
    r.y1 = std::clamp(r.y1, 0, int(canvas.height));
    return r;
}

CanvasFace regionsOf(const StillShotFace& face, const FaceInput& canvas) {
    // The extremes start far beyond pixel coordinates, so the first landmark replaces them all.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const auto& p : face.landmarks) {
        minX = std::min(minX, p[0]);
        maxX = std::max(maxX, p[0]);
        minY = std::min(minY, p[1]);
        maxY = std::max(maxY, p[1]);
    }
    const auto& l = face.landmarks;
    const float w = maxX - minX, h = maxY - minY;
    CanvasFace r;
    r.face = clamped({int(minX), int(minY), int(maxX), int(maxY)}, canvas);
    // The sides come from fixed landmarks, not from a search for extremes, so the face must be
    // roughly upright: 61 has to lie left of 291 and 0 above 17. Two pixels are added all round.
    r.lips = clamped({int(l[61][0]) - 2, int(l[0][1]) - 2, int(l[291][0]) + 2, int(l[17][1]) + 2}, canvas);
    // A face box of x 100 to 200 and y 50 to 150 gives a body from about x 40 to 260, starting at
    // about y 185.
    r.body = clamped({int(minX - 0.6f * w), int(maxY + 0.35f * h), int(maxX + 0.6f * w), int(canvas.height)}, canvas);
    return r;
}

} // namespace

FaceInput sideBySide(const std::vector<std::filesystem::path>& photos, std::uint32_t halfWidth,
                     std::uint32_t height) {
    FaceInput canvas = blackFrame(halfWidth * std::uint32_t(photos.size()), height);
    for (std::size_t k = 0; k < photos.size(); ++k) {
        const FaceInput photo = fitWithin(loadPhoto(photos[k]), height);
        const std::uint32_t w = std::min(photo.width, halfWidth), h = std::min(photo.height, height);
        // With halfWidth 100, a second photo 60 wide starts at 100 + 20 = 120.
        const std::uint32_t left = std::uint32_t(k) * halfWidth + (halfWidth - w) / 2, top = height - h;
        // Non-zero only for a photo wider than its slot: 140 columns in 100 skip 20 on the left
        // and lose 20 on the right. As w is never above the photo's width, the unsigned
        // subtraction cannot wrap.
        const std::uint32_t skip = (photo.width - w) / 2;
        for (std::uint32_t y = 0; y < h; ++y)
            std::copy_n(photo.pixels.data() + (std::size_t(y) * photo.width + skip) * 4, std::size_t(w) * 4,
                        canvas.pixels.data() + (std::size_t(top + y) * canvas.width + left) * 4);
    }
    return canvas;
}

std::vector<CanvasFace> canvasFaces(const FaceInput& canvas, const std::filesystem::path& modelDir,
                                    const std::filesystem::path& runtimePath) {
    StillFaceDetector detector(modelDir, runtimePath);
    std::vector<StillShotFace> found = detector.detect(canvas.pixels.data(), canvas.width, canvas.height);
    // Ordering by the x of landmark 1 gives left to right whatever order the detector reports.
    std::sort(found.begin(), found.end(),
              [](const auto& p, const auto& q) { return p.landmarks[1][0] < q.landmarks[1][0]; });
    std::vector<CanvasFace> out;
    for (const auto& face : found)
        out.push_back(regionsOf(face, canvas));
    return out;
}

} // namespace orvane::test
