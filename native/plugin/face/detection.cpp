/*
 * Cleans and thins face candidates: detectorNms drops invalid ones, sorts the rest by
 * detectionOrder and keeps a candidate only if it does not overlap a better one too much.
 * intersectionOverUnion gives the same ratio for boxes as they stand, whereas the suppression
 * works on boxes truncated to whole pixels.
 */
#include "face/detection.h"

#include <algorithm>
#include <cmath>

namespace orvane::face_detail {
namespace {

constexpr float kCoordinateLimit = 32768.0f;
constexpr std::size_t kMaxCandidates = 5000;
constexpr float kSuppressOverlap = 0.3f;

bool finiteWithin(float v) {
    return std::isfinite(v) && std::fabs(v) <= kCoordinateLimit;
}

// The integer rectangle of a candidate (each part truncated toward zero), back as floats.
Box4 truncatedBox(const Detection& d) {
    return {std::trunc(d.cx - 0.5f * d.w), std::trunc(d.cy - 0.5f * d.h), std::trunc(d.w), std::trunc(d.h)};
}

} // namespace

// Equal scores fall back to position, so the result does not hang on input order unless all three
// values match. NaN would break the ordering that sorting needs, which is why detectorNms
// validates first.
bool detectionOrder(const Detection& a, const Detection& b) {
    if (a.score != b.score)
        return a.score > b.score;
    if (a.cx != b.cx)
        return a.cx < b.cx;
    return a.cy < b.cy;
}

float intersectionOverUnion(const Box4& a, const Box4& b) {
    float ow = std::min(a[0] + a[2], b[0] + b[2]) - std::max(a[0], b[0]);
    float oh = std::min(a[1] + a[3], b[1] + b[3]) - std::max(a[1], b[1]);
    // Written as a negation so that NaN also becomes 0.
    if (!(ow > 0.0f))
        ow = 0.0f;
    if (!(oh > 0.0f))
        oh = 0.0f;
    const float inter = ow * oh;
    const float uni = std::max(a[2] * a[3] + b[2] * b[3] - inter, 1e-8f);
    return inter / uni;
}

bool validDetection(const Detection& d) {
    // The negated size tests below reject NaN as well as zero and negative sizes.
    if (!std::isfinite(d.score) || d.score < 0.0f || d.score > 1.0f)
        return false;
    if (!(d.w > 0.0f) || !(d.h > 0.0f))
        return false;
    if (!finiteWithin(d.cx) || !finiteWithin(d.cy) || !finiteWithin(d.w) || !finiteWithin(d.h))
        return false;
    for (float v : d.points)
        if (!finiteWithin(v))
            return false;
    for (float v : d.reserved)
        if (!finiteWithin(v))
            return false;
    return true;
}

std::vector<Detection> detectorNms(std::vector<Detection> candidates) {
    std::erase_if(candidates, [](const Detection& d) { return !validDetection(d); });
    std::stable_sort(candidates.begin(), candidates.end(), detectionOrder);
    // Cut only after sorting, so the weakest are lost; this also bounds the pairwise loop.
    if (candidates.size() > kMaxCandidates)
        candidates.resize(kMaxCandidates);

    std::vector<Detection> kept;
    std::vector<Box4> keptBoxes;
    for (const Detection& candidate : candidates) {
        const Box4 box = truncatedBox(candidate);
        bool suppressed = false;
        // Only kept boxes suppress; a suppressed candidate removes no others.
        for (const Box4& other : keptBoxes) {
            float ow = std::min(box[0] + box[2], other[0] + other[2]) - std::max(box[0], other[0]);
            float oh = std::min(box[1] + box[3], other[1] + other[3]) - std::max(box[1], other[1]);
            ow = std::max(ow, 0.0f);
            oh = std::max(oh, 0.0f);
            const float inter = ow * oh;
            // Boxes under one pixel truncate to zero area; the floor makes the ratio 0 instead of
            // 0 / 0, so they stay.
            const float uni = std::max(box[2] * box[3] + other[2] * other[3] - inter, 1e-8f);
            // Two 100x100 boxes shifted by 50 give 5000 / 15000 = 0.33 and the weaker goes;
            // shifted by 60 they give 0.25 and both stay.
            if (inter / uni > kSuppressOverlap) {
                suppressed = true;
                break;
            }
        }
        if (suppressed)
            continue;
        kept.push_back(candidate);
        keptBoxes.push_back(box);
    }
    return kept;
}

} // namespace orvane::face_detail
