/*
 * Turns a normalised face mesh into a byte mask marking ring, cheek and skin pixels of one crop.
 * geometry() maps landmark tables to crop pixels, then regions() scans the oval's bounding box and
 * classifies pixel centres by signed distance to the oval and the feature outlines. Thresholds are
 * fractions of the face width in crop pixels, so the bands scale with the face and the sampling
 * step. Track::regionsFor() chains the two and keeps the last mask.
 */
#include "diagnostics/replay/face_regions.h"

#include <algorithm>
#include <cmath>

namespace orvane::replay {

namespace {

// Inverts the crop's sampling, with half offsets that line up pixel centres. With x = 100 and step
// = 2, source coordinate 104.5 becomes (104.5 - 100.5) / 2 + 0.5 = 2.5, the centre of crop pixel
// 2, which samples source pixel 104.
struct MapIntoCrop {
    float frameWidth, frameHeight, x, y, step;
    Point operator()(const MeshPoint& p) const {
        return {(p.x * frameWidth - (x + 0.5f)) / step + 0.5f, (p.y * frameHeight - (y + 0.5f)) / step + 0.5f};
    }
};

template <size_t N>
std::vector<Point> mapTable(const Mesh& mesh, const std::array<int32_t, N>& ids, const MapIntoCrop& map) {
    std::vector<Point> points;
    points.reserve(N);
    for (int32_t id : ids)
        points.push_back(map(mesh[static_cast<size_t>(id)]));
    return points;
}

float segmentDistanceSquared(Point p, Point a, Point b) {
    const float ex = b.x - a.x, ey = b.y - a.y;
    // The floor on the squared length keeps coincident endpoints from dividing by zero; t is then
    // 0 and the distance is taken to a.
    float t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / std::max(ex * ex + ey * ey, 1e-8f);
    t = std::clamp(t, 0.0f, 1.0f);
    const float dx = p.x - (a.x + t * ex), dy = p.y - (a.y + t * ey);
    return dx * dx + dy * dy;
}

struct Box {
    float left = 1.0f, top = 1.0f, right = 0.0f, bottom = 0.0f; // empty: contains nothing
    bool contains(Point p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

Box boundsOf(const std::vector<Point>& points, float margin) {
    if (points.empty())
        return {};
    Box b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return {b.left - margin, b.top - margin, b.right + margin, b.bottom + margin};
}

// A scan bound from a float coordinate, truncated toward zero and clamped into 0..limit; NaN and
// huge values cannot overflow the conversion.
int64_t scanBound(float v, int64_t add, int64_t limit) {
    if (!(v > -1e9f))
        return 0;
    if (!(v < 1e9f))
        return limit;
    return std::clamp<int64_t>(static_cast<int64_t>(v) + add, 0, limit);
}

} // namespace

FaceGeometry geometry(const Mesh& mesh, const Crop& crop, uint32_t frameWidth, uint32_t frameHeight) {
    const MapIntoCrop map{static_cast<float>(frameWidth), static_cast<float>(frameHeight), static_cast<float>(crop.x),
                          static_cast<float>(crop.y), static_cast<float>(std::max<uint32_t>(crop.step, 1))};
    FaceGeometry g;
    g.oval = mapTable(mesh, ovalIds, map);
    g.bridge = mapTable(mesh, bridgeIds, map);
    g.features = {mapTable(mesh, leftEyeIds, map), mapTable(mesh, rightEyeIds, map), mapTable(mesh, lipIds, map),
                  mapTable(mesh, brow1Ids, map),   mapTable(mesh, brow2Ids, map),    mapTable(mesh, noseIds, map)};
    const Point a = map(mesh[234]), b = map(mesh[454]);
    g.faceWidth = std::hypot(a.x - b.x, a.y - b.y);
    const Point e1 = map(mesh[263]), e2 = map(mesh[33]);
    g.eyeCentre = {(e1.x + e2.x) * 0.5f, (e1.y + e2.y) * 0.5f};
    const Point m1 = map(mesh[13]), m2 = map(mesh[14]);
    g.mouthCentre = {(m1.x + m2.x) * 0.5f, (m1.y + m2.y) * 0.5f};
    return g;
}

float polygonDistance(const std::vector<Point>& polygon, Point p) {
    if (polygon.empty())
        return -1e6f;
    bool inside = false;
    float best = 1e12f;
    Point a = polygon.back();
    for (const Point& b : polygon) {
        // Even-odd ray test. Comparing both ends with the same strict > counts a vertex the ray
        // passes through consistently and skips horizontal edges, so b.y - a.y is not zero in the
        // division.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x)
            inside = !inside;
        best = std::min(best, segmentDistanceSquared(p, a, b));
        a = b;
    }
    const float d = std::sqrt(best);
    return inside ? d : -d;
}

float polylineDistance(const std::vector<Point>& line, Point p) {
    if (line.size() < 2)
        return 1e6f;
    float best = 1e12f;
    for (size_t i = 1; i < line.size(); ++i)
        best = std::min(best, segmentDistanceSquared(p, line[i - 1], line[i]));
    return std::sqrt(best);
}

Regions regions(const FaceGeometry& g, uint32_t width, uint32_t height) {
    Regions r;
    r.width = width;
    r.height = height;
    const float fw = g.faceWidth;
    r.faceWidth = fw;
    r.mask.assign(static_cast<size_t>(width) * height, 0);
    // NaN face widths and landmarks fail these tests and leave the mask empty.
    if (!(fw >= 24.0f) || !std::isfinite(fw) || g.oval.size() < 3)
        return r;
    // This margin must stay above 0.08, the largest feature distance tested below. A pixel outside
    // a box is then too far from that feature to change a bit, so its exact distance can be
    // skipped.
    const float m = 0.09f * fw;
    std::array<Box, 6> featureBoxes;
    for (size_t i = 0; i < featureBoxes.size(); ++i)
        featureBoxes[i] = boundsOf(g.features[i], m);
    const Box bridgeBox = boundsOf(g.bridge, m);

    const Box ovalBox = boundsOf(g.oval, 0.0f);
    const int64_t x0 = scanBound(ovalBox.left, 0, width), y0 = scanBound(ovalBox.top, 0, height);
    // The added 1 makes the bound exclusive: a right edge at 57.3 gives 58, so column 57 is still
    // scanned.
    const int64_t x1 = scanBound(ovalBox.right, 1, width), y1 = scanBound(ovalBox.bottom, 1, height);

    const float ax = g.eyeCentre.x - g.mouthCentre.x, ay = g.eyeCentre.y - g.mouthCentre.y;
    const float axisLength = std::hypot(ax, ay);
    if (!(axisLength >= 1.0f))
        return r;
    const float ux = ax / axisLength, uy = ay / axisLength;

    for (int64_t row = y0; row < y1; ++row) {
        for (int64_t column = x0; column < x1; ++column) {
            const Point p{static_cast<float>(column) + 0.5f, static_cast<float>(row) + 0.5f};
            const float dOval = polygonDistance(g.oval, p);
            if (!(dOval > 0.02f * fw))
                continue;
            // Distance outside the nearest feature. The sign is flipped, so a pixel inside a
            // feature gets a negative e and fails the three tests below; 1e9 means no feature is
            // near.
            float e = 1e9f;
            for (size_t i = 0; i < featureBoxes.size(); ++i)
                if (featureBoxes[i].contains(p))
                    e = std::min(e, -polygonDistance(g.features[i], p));
            // With fw = 100, a pixel deep inside the oval gets the ring bit at e = 2, the skin bit
            // at e = 5, and at e = 9 also the cheek bit if the axis and bridge tests pass. Ring
            // and skin exclude each other; cheek implies skin because its limits are stricter.
            uint8_t bits = 0;
            if (e > 0.01f * fw && e <= 0.03f * fw)
                bits |= kRingBit;
            if (dOval > 0.03f * fw && e > 0.03f * fw)
                bits |= kSkinBit;
            // Position along the mouth-to-eyes axis, 0 at the mouth and axisLength at the eyes, so
            // the cheek band follows a tilted head.
            const float t = (p.x - g.mouthCentre.x) * ux + (p.y - g.mouthCentre.y) * uy;
            if (dOval > 0.06f * fw && e > 0.08f * fw && t >= 0.05f * axisLength && t <= 0.95f * axisLength &&
                (!bridgeBox.contains(p) || polylineDistance(g.bridge, p) > 0.08f * fw))
                bits |= kCheekBit;
            r.mask[static_cast<size_t>(row) * width + static_cast<size_t>(column)] = bits;
            r.ringPixels += (bits & kRingBit) ? 1 : 0;
            r.cheekPixels += (bits & kCheekBit) ? 1 : 0;
            r.skinPixels += (bits & kSkinBit) ? 1 : 0;
        }
    }
    return r;
}

const Regions& Track::regionsFor(const Crop& wanted, uint32_t width, uint32_t height) {
    // The mesh is not part of this comparison, so code that replaces it must clear regionsValid to
    // get a new mask. The returned reference is to the cached object, which the next recomputation
    // overwrites.
    if (regionsValid && wanted == crop && width == frameWidth && height == frameHeight)
        return cachedRegions;
    cachedRegions = regions(geometry(mesh, wanted, width, height), wanted.width, wanted.height);
    crop = wanted;
    frameWidth = width;
    frameHeight = height;
    regionsValid = true;
    return cachedRegions;
}

} // namespace orvane::replay
