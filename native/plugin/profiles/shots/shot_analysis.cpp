// Screenshot analysis: choose the widest face, cut it out with a margin and shrink it to about
// 160 pixels of face width, measure angle, sharpness and occlusion on its recognition crop, apply
// the rules in their fixed order, and for a usable shot add three jittered crops.
#include "profiles/shots/shot_analysis.h"

#include "profiles/recognition/alignment.h"
#include "profiles/recognition/features.h"
#include "profiles/recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace orvane::anchor {

namespace {

// Sixteen mesh points for each of the two eyes. eyeCenters divides by a literal 16, so the length
// of these lists cannot change alone.
constexpr std::array<int, 16> EA{33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246};
constexpr std::array<int, 16> EB{362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398};
constexpr double kTemplateEyeSpan = 20.13714285714286; // (73.53 - 38.29) * 64 / 112
constexpr double kMinFaceWidth = 64.0;
constexpr double kTargetFaceWidth = 160.0;

constexpr const char* kUnreadableText = "图片读不出来或尺寸不对（宽、高要在 64～8192 像素之间），请换一张截图";
constexpr const char* kNoFaceText =
    "没找到脸：背面、全侧脸、脸太小或太暗都认不了，这张用不上；请截一张正对镜头、脸看得清的画面";
constexpr const char* kUnclearText =
    "这张脸看得不够清楚（多半是角度太大或被挡住），认不了；请换一张正一点、脸上没东西挡的";
constexpr const char* kProfileText = "侧得太多，这个角度认不了；请转到能看见两只眼睛再截";
constexpr const char* kHeadUpText = "抬头太多，这个角度认不了；请把头放低一点、能看清整张脸再截";
constexpr const char* kHeadDownText = "低头太多，这个角度认不了；请把头抬起来一点、能看清整张脸再截";
constexpr const char* kOccludedText = "下半张脸被挡住了（手、话筒、口罩或头发），认不准；请截脸上没东西挡的画面";
constexpr const char* kBlurredText = "画面太糊，认不清；请截清楚的一帧（别截动作中拖影的、别用压缩过的小图）";

double coord(const float* mesh, int point, int axis) {
    // The mesh is a flat array with three values per point: x, y and z.
    return static_cast<double>(mesh[point * 3 + axis]);
}

// Distance between mesh points 234 and 454 in the image plane, ignoring depth.
double faceWidthOf(const float* mesh, double scale = 1.0) {
    const double dx = (coord(mesh, 454, 0) - coord(mesh, 234, 0)) * scale;
    const double dy = (coord(mesh, 454, 1) - coord(mesh, 234, 1)) * scale;
    const double width = std::sqrt(dx * dx + dy * dy);
    return std::isfinite(width) ? width : 0.0; // a broken mesh counts as no width
}

// Takes the result by value and changes only the verdict, so whatever was measured before the
// refusal still reaches the caller.
ShotResult reject(ShotResult result, ShotCode code, std::string text) {
    result.ok = false;
    result.code = code;
    result.text = std::move(text);
    return result;
}

// A width as the sentence shows it: no decimals (64-byte buffer).
std::string wholeNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

void eyeCenters(const float* mesh, double first[2], double second[2]) {
    first[0] = first[1] = second[0] = second[1] = 0.0;
    for (size_t k = 0; k < EA.size(); ++k) {
        first[0] += coord(mesh, EA[k], 0) / 16.0;
        first[1] += coord(mesh, EA[k], 1) / 16.0;
        second[0] += coord(mesh, EB[k], 0) / 16.0;
        second[1] += coord(mesh, EB[k], 1) / 16.0;
    }
}

// Start and size of one axis of the crop rectangle, and its shrunk size.
struct Span {
    // Both sizes stay at 2 or more, which keeps tapsOf from dividing by zero.
    uint32_t start = 0, size = 2, target = 2;
};

// Widens lo..hi by the margin, clips it to an axis of n pixels and scales the length. For lo 300,
// hi 500, margin 240, n 1000 and factor 0.8, the start is 60, the end 741, the size 681 and the
// target 545.
Span cropSpan(double lo, double hi, double margin, uint32_t n, double factor) {
    const double top = static_cast<double>(n) - 2.0;
    double start = std::floor(lo - margin);
    if (!(start >= 0.0)) // negative or NaN
        start = 0.0;
    // Leaves room for two pixels, so raising the end to start + 2 further down cannot pass the
    // picture's edge.
    if (start > top)
        start = top;
    double end = std::ceil(hi + margin) + 1.0;
    // The negated test also catches NaN, which must not reach the integer casts below.
    if (!(end <= static_cast<double>(n)))
        end = static_cast<double>(n);
    end = std::max(start + 2.0, end);
    Span span;
    span.start = static_cast<uint32_t>(start);
    span.size = static_cast<uint32_t>(end - start);
    const double target = std::round(factor * static_cast<double>(span.size));
    span.target = target < 3.0 ? 2u : static_cast<uint32_t>(target);
    return span;
}

struct Tap {
    int32_t index = 0;
    float weight = 0.0f;
};

std::vector<std::vector<Tap>> tapsOf(uint32_t n, uint32_t m) {
    std::vector<std::vector<Tap>> taps(m);
    const double a = static_cast<double>(n) / static_cast<double>(m);
    for (uint32_t i = 0; i < m; ++i) {
        const double from = i * a, to = (i + 1) * a;
        // The bound on j keeps a rounded-up upper edge from reaching past the last source pixel.
        for (auto j = static_cast<int64_t>(std::floor(from)); j < n && to > static_cast<double>(j); ++j) {
            const double overlap = std::min(static_cast<double>(j + 1), to) - std::max(static_cast<double>(j), from);
            if (overlap > 0.0)
                taps[i].push_back({static_cast<int32_t>(j), static_cast<float>(overlap / a)});
        }
    }
    return taps;
}

void alignedCrop(const std::vector<uint8_t>& picture, uint32_t w, uint32_t h, const float* mesh, FaceSample& sample) {
    alignFromRgba(picture.data(), w, h, mesh, kShotCropScale, sample.crop.data());
}

} // namespace

namespace shot_detail {

void warmTables() {
    static std::once_flag once;
    // If several threads arrive together, one makes these calls and the others wait until it has
    // finished.
    std::call_once(once, [] {
        (void)rr::umap();
        (void)rr::lin_tab();
        (void)rr::lab_mask();
    });
}

// Estimates the head turn from a few mesh points. Offsets are taken along and across the line from
// point 33 to point 263, so a head merely tilted sideways in the picture does not read as turned.
ShotAngle angleOf(const float* mesh, double& yaw, double& pitch) {
    const double s = kShotCropScale;
    const auto point = [&](int k) { return std::array<double, 2>{coord(mesh, k, 0) * s, coord(mesh, k, 1) * s}; };
    const auto p1 = point(1), p33 = point(33), p263 = point(263), p234 = point(234), p454 = point(454),
               p152 = point(152);
    const double W = faceWidthOf(mesh, s);
    const double ex = p263[0] - p33[0], ey = p263[1] - p33[1];
    // The small constant here and in the two ratios below avoids division by zero when points
    // coincide.
    const double L = std::sqrt(ex * ex + ey * ey) + 1e-6;
    const double ux = ex / L, uy = ey / L;
    // The eye line turned by a quarter; for a level line running right it points down the picture,
    // from the eyes towards point 152.
    const double nx = -uy, ny = ux;
    const double Ex = (p33[0] + p263[0]) / 2, Ey = (p33[1] + p263[1]) / 2;
    const double Sx = (p234[0] + p454[0]) / 2, Sy = (p234[1] + p454[1]) / 2;
    // Offset of point 1 from the middle of the face's width, in half widths. On a face 100 wide,
    // an offset of 15 gives 0.3, which is reported as Right.
    yaw = (ux * (p1[0] - Sx) + uy * (p1[1] - Sy)) / (0.5 * (W + 1e-6));
    // How far down point 1 lies between the eye line and point 152. At 36 of 100 the value is
    // 0.36, between the two limits, and counts as Front.
    pitch = (nx * (p1[0] - Ex) + ny * (p1[1] - Ey)) / (nx * (p152[0] - Ex) + ny * (p152[1] - Ey) + 1e-6);
    // Sideways turn is tested first, so a face both turned and raised is reported by its side.
    if (std::fabs(yaw) >= 0.2)
        return yaw > 0 ? ShotAngle::Right : ShotAngle::Left;
    if (pitch <= 0.31)
        return ShotAngle::Up;
    if (pitch >= 0.41)
        return ShotAngle::Down;
    return ShotAngle::Front;
}

// Shrinks a rectangle of the picture by area averaging, first along rows and then along columns.
// The rectangle must lie inside the picture, which cropSpan ensures for analyzeShot.
std::vector<uint8_t> areaShrink(const uint8_t* rgba, uint32_t width, uint32_t x0, uint32_t y0, uint32_t cw, uint32_t ch,
                                uint32_t dw, uint32_t dh) {
    const auto columns = tapsOf(cw, dw);
    const auto rows = tapsOf(ch, dh);
    // The pass between the two directions stays in float, so values are rounded only once, at the
    // end.
    std::vector<float> pass(size_t{ch} * dw * 3, 0.0f);
    for (uint32_t y = 0; y < ch; ++y) {
        const uint8_t* source = rgba + (size_t{y0} + y) * width * 4 + size_t{x0} * 4;
        float* out = pass.data() + size_t{y} * dw * 3;
        for (uint32_t x = 0; x < dw; ++x) {
            float r = 0, g = 0, b = 0;
            for (const Tap& tap : columns[x]) {
                const uint8_t* px = source + static_cast<size_t>(tap.index) * 4;
                r += px[0] * tap.weight;
                g += px[1] * tap.weight;
                b += px[2] * tap.weight;
            }
            out[x * 3] = r;
            out[x * 3 + 1] = g;
            out[x * 3 + 2] = b;
        }
    }
    std::vector<uint8_t> picture(size_t{dw} * dh * 4);
    for (uint32_t y = 0; y < dh; ++y) {
        for (uint32_t x = 0; x < dw; ++x) {
            float sum[3] = {0, 0, 0};
            for (const Tap& tap : rows[y]) {
                const float* in = pass.data() + (static_cast<size_t>(tap.index) * dw + x) * 3;
                for (int c = 0; c < 3; ++c)
                    sum[c] += in[c] * tap.weight;
            }
            uint8_t* out = picture.data() + (size_t{y} * dw + x) * 4;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(std::lround(std::clamp(sum[c], 0.0f, 255.0f)));
            // Source alpha is ignored and the result is opaque.
            out[3] = 255;
        }
    }
    return picture;
}

// Variance of a Laplacian over the grey crop: flat or blurred areas respond weakly and give a low
// value, hard edges a high one.
double cropSharpness(const uint8_t* crop) {
    std::array<int32_t, rr::kCropPixels> grey{};
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = rr::grey_of(crop[3 * i], crop[3 * i + 1], crop[3 * i + 2]);
    double sum = 0.0, sumSquares = 0.0;
    int count = 0;
    constexpr size_t side = rr::kCropSide;
    // The outer pixels are left out. Neighbours at rows and columns 5 and 58 are still read, so
    // the crop side has to be larger than 58.
    for (size_t row = 6; row <= 57; ++row) {
        for (size_t col = 6; col <= 57; ++col) {
            const size_t at = row * side + col;
            // Four times the pixel minus its four neighbours: 0 on an even area, 40 for a single
            // pixel 10 levels brighter than its surroundings.
            const double L = 4.0 * grey[at] - grey[at - side] - grey[at + side] - grey[at - 1] - grey[at + 1];
            sum += L;
            sumSquares += L * L;
            ++count;
        }
    }
    const double mean = sum / count;
    // Mean of the squares minus the square of the mean.
    return sumSquares / count - mean * mean;
}

} // namespace shot_detail

const char* shotAngleName(ShotAngle angle) {
    switch (angle) {
    case ShotAngle::Left:
        return "左侧脸";
    case ShotAngle::Right:
        return "右侧脸";
    case ShotAngle::Up:
        return "抬头";
    case ShotAngle::Down:
        return "低头";
    case ShotAngle::Front:
        break;
    }
    return "正脸";
}

// The enum value is the index into the counts, so the ShotAngle values must stay within 0 to 4.
std::array<int32_t, 5> shotAngleCounts(const std::vector<FaceSample>& samples) {
    shot_detail::warmTables();
    std::array<int32_t, 5> counts{};
    for (const FaceSample& sample : samples) {
        double yaw = 0, pitch = 0;
        ++counts[static_cast<size_t>(shot_detail::angleOf(sample.mesh.data(), yaw, pitch))];
    }
    return counts;
}

// Takes all measurements first and applies the rules afterwards, so a refusal still carries face
// width, box, angle, sharpness and occlusion. Only an unusable picture or an empty face list
// returns earlier.
ShotResult analyzeShot(const ShotImage& image, const std::vector<StillShotFace>& faces) {
    using namespace shot_detail;
    warmTables();
    ShotResult result;
    if (!image.rgba || image.width < 64 || image.width > 8192 || image.height < 64 || image.height > 8192)
        return reject(std::move(result), ShotCode::Unreadable, kUnreadableText);
    result.faces = static_cast<int32_t>(faces.size());
    if (faces.empty())
        return reject(std::move(result), ShotCode::NoFace, kNoFaceText);

    std::vector<double> widths(faces.size());
    size_t chosen = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        widths[i] = faceWidthOf(faces[i].landmarks[0].data());
        // The strict comparison keeps the earlier face when widths are equal. A broken mesh has
        // width 0 and cannot displace another face.
        if (widths[i] > widths[chosen])
            chosen = i;
    }
    const double w = widths[chosen];
    result.faceWidth = w;
    const float* mesh = faces[chosen].landmarks[0].data();

    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (int k = 0; k < rr::kMeshPoints; ++k) {
        // With this argument order std::min and std::max keep the old bound when a coordinate is
        // NaN.
        minX = std::min(minX, mesh[k * 3]);
        maxX = std::max(maxX, mesh[k * 3]);
        minY = std::min(minY, mesh[k * 3 + 1]);
        maxY = std::max(maxY, mesh[k * 3 + 1]);
    }
    result.box = {minX, minY, maxX - minX, maxY - minY};

    // Shrinks only, never enlarges: a face 400 wide gets a factor of 0.4, and one of 120 stays as
    // it is.
    const double factor = w > kTargetFaceWidth ? kTargetFaceWidth / w : 1.0;
    // The margin is 1.2 times the longer box side on every edge, so a box of 200 by 240 gets 288
    // pixels. The jittered crops further down sample the same cut-out and need picture around the
    // face.
    const float margin = 1.2f * std::max(result.box[2], result.box[3]);
    const Span xs = cropSpan(minX, maxX, margin, image.width, factor);
    const Span ys = cropSpan(minY, maxY, margin, image.height, factor);
    const std::vector<uint8_t> shrunk =
        areaShrink(image.rgba, image.width, xs.start, ys.start, xs.size, ys.size, xs.target, ys.target);

    FaceSample base;
    // The real ratios are used instead of factor because the target sizes were rounded to whole
    // pixels.
    const double sx = static_cast<double>(xs.target) / xs.size, sy = static_cast<double>(ys.target) / ys.size;
    for (size_t k = 0; k < size_t{rr::kMeshPoints}; ++k) {
        const float dx = mesh[k * 3] - static_cast<float>(xs.start);
        const float dy = mesh[k * 3 + 1] - static_cast<float>(ys.start);
        // Moves the mesh into the shrunk picture, so it matches the pixels it is used with. With
        // start 60, size 681 and target 545, an x of 400 becomes 340 * 545 / 681, about 272.1.
        base.mesh[k * 3] = static_cast<float>(static_cast<double>(dx) * xs.target / xs.size);
        base.mesh[k * 3 + 1] = static_cast<float>(static_cast<double>(dy) * ys.target / ys.size);
        // Depth has no axis of its own in the picture, so it takes the mean of both ratios.
        base.mesh[k * 3 + 2] = static_cast<float>(static_cast<double>(mesh[k * 3 + 2]) * (sx + sy) / 2);
    }
    result.angle = angleOf(base.mesh.data(), result.yaw, result.pitch);
    alignedCrop(shrunk, xs.target, ys.target, base.mesh.data(), base);
    result.sharpness = cropSharpness(base.crop.data());
    std::vector<double> lab(rr::kCropPixels * 3, 0.0);
    rr::lab8(base.crop.data(), lab.data(), rr::kCropPixels, rr::lab_mask().data());
    result.occlusion = rr::occ(lab.data());

    int similar = 0, small = 0;
    // Faces at least half as wide as the chosen one make the subject ambiguous. Beside a face 200
    // wide, one of 100 leads to a refusal, while one of 99 is only noted.
    for (size_t i = 0; i < faces.size(); ++i)
        if (i != chosen)
            ++(widths[i] >= 0.5 * w ? similar : small);
    if (similar > 0)
        return reject(std::move(result), ShotCode::SeveralFaces,
                      "画面里有 " + std::to_string(similar + 1) +
                          " 张差不多大的脸，分不清登记谁；请截只有她一个人、或她的脸明显最大的画面");
    // Added before the remaining rules, so the note also stays on a shot that one of them refuses.
    if (small > 0)
        result.notes.push_back("画面里还有 " + std::to_string(small) + " 张小脸，已忽略");
    if (w < kMinFaceWidth)
        return reject(std::move(result), ShotCode::TooSmall,
                      "脸太小（脸宽约 " + wholeNumber(w) + " 像素，至少要 " + wholeNumber(kMinFaceWidth) +
                          "），认不清细节；请截近一点的画面，或用原图别用缩略图");
    const double confidence = faces[chosen].meshScore;
    // The positive condition is negated here, and in the yaw, occlusion and sharpness tests, so
    // that a NaN measurement is refused.
    if (!(confidence > 0.85))
        return reject(std::move(result), ShotCode::Unclear, kUnclearText);
    if (!(std::fabs(result.yaw) < 0.7))
        return reject(std::move(result), ShotCode::TooMuchProfile, kProfileText);
    // These limits lie beyond the ones in angleOf: a pitch of 0.25 is named Up but still usable,
    // and 0.18 is refused.
    if (result.pitch <= 0.18)
        return reject(std::move(result), ShotCode::HeadTilted, kHeadUpText);
    if (result.pitch >= 0.62)
        return reject(std::move(result), ShotCode::HeadTilted, kHeadDownText);
    if (!(result.occlusion < 0.1))
        return reject(std::move(result), ShotCode::Occluded, kOccludedText);
    if (!(result.sharpness >= 100.0))
        return reject(std::move(result), ShotCode::Blurred, kBlurredText);
    // The recognition side's own pose test comes last, so the more specific reasons above are
    // given first.
    if (!rr::pose_ok(base.mesh.data(), confidence, 0.7, kShotCropScale))
        return reject(std::move(result), ShotCode::Unclear, kUnclearText);

    result.ok = true;
    result.code = ShotCode::Usable;
    result.text = std::string("可以用：") + shotAngleName(result.angle);
    // The unshifted sample comes first and the jittered ones follow in the order of kShotJitters.
    result.samples.push_back(base);
    double A[2], B[2];
    eyeCenters(base.mesh.data(), A, B);
    // The centre of rotation and scaling is the mean of both eye centres and mesh point 1.
    const double cx = (A[0] + B[0] + coord(base.mesh.data(), 1, 0)) / 3;
    const double cy = (A[1] + B[1] + coord(base.mesh.data(), 1, 1)) / 3;
    // Length of one aligned-crop pixel in the shrunk picture, judged by the eye distance. Eyes
    // about 60.4 apart give 3, so a jitter of 1 moves the mesh by 3 pixels.
    const double unit = std::hypot(B[0] - A[0], B[1] - A[1]) / kTemplateEyeSpan;
    for (const auto& [dx, dy, degrees, scale] : kShotJitters) {
        const double theta = degrees * M_PI / 180.0;
        const double c = scale * std::cos(theta), s = scale * std::sin(theta);
        // The mesh is rotated, scaled and shifted while the picture stays still; aligning by the
        // moved points then yields a slightly different crop. Depth values are left as they were.
        std::array<float, kMeshValues> moved = base.mesh;
        for (size_t k = 0; k < size_t{rr::kMeshPoints}; ++k) {
            const double x = static_cast<double>(base.mesh[k * 3]) - cx;
            const double y = static_cast<double>(base.mesh[k * 3 + 1]) - cy;
            moved[k * 3] = static_cast<float>(c * x - s * y + cx + dx * unit);
            moved[k * 3 + 1] = static_cast<float>(s * x + c * y + cy + dy * unit);
        }
        FaceSample jittered;
        // Keeps the unmoved mesh, so only the crop differs between the samples of one shot.
        jittered.mesh = base.mesh;
        alignFromRgba(shrunk.data(), xs.target, ys.target, moved.data(), kShotCropScale, jittered.crop.data());
        result.samples.push_back(jittered);
    }
    return result;
}

} // namespace orvane::anchor
