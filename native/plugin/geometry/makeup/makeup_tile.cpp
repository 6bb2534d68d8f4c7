// Blending the makeup stage patches into the layer buffer, and rasterising the buffer and the mask
// map onto one face through the material mesh into a 256 x 512 tile.
#include "geometry/makeup/makeup_tile.h"

#include "geometry/makeup/material_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace makeup {
namespace {

constexpr std::size_t kLandmarks = 478;
constexpr std::size_t kPlane = 256 * 256 * 4;

void addPatch(const Patch& patch, float weight, std::size_t offset, std::vector<float>& layers) {
    if (patch.w <= 0 || patch.h <= 0 || patch.pixels == nullptr)
        return;
    const float scale = patch.scale * weight;
    for (std::int32_t j = 0; j < patch.h; ++j)
        for (std::int32_t i = 0; i < patch.w; ++i) {
            const std::uint8_t* px =
                patch.pixels +
                (static_cast<std::size_t>(j) * static_cast<std::size_t>(patch.w) + static_cast<std::size_t>(i)) * 3;
            float* out = &layers[(static_cast<std::size_t>(patch.y + j) * 256 + static_cast<std::size_t>(patch.x + i)) *
                                     kLayerComponents +
                                 offset];
            for (std::size_t k = 0; k < 3; ++k)
                out[k] += static_cast<float>(static_cast<std::int8_t>(px[k])) * scale;
        }
}

// Rounded half away from zero and clamped to 0..255; a NaN (from a material's unchecked numbers)
// gives 0 rather than an undefined conversion.
std::uint8_t toByte(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(v + 0.5f);
}

// Bilinear sampling position in a 256 x 256 grid: both coordinates clamped to 0..255.
struct Bilinear {
    std::size_t i0, i1, j0, j1;
    float fx, fy;

    Bilinear(float x, float y) {
        x = x > 0.0f ? std::min(x, 255.0f) : 0.0f; // a NaN position samples the corner
        y = y > 0.0f ? std::min(y, 255.0f) : 0.0f;
        i0 = static_cast<std::size_t>(x);
        j0 = static_cast<std::size_t>(y);
        i1 = std::min<std::size_t>(i0 + 1, 255);
        j1 = std::min<std::size_t>(j0 + 1, 255);
        fx = x - static_cast<float>(i0);
        fy = y - static_cast<float>(j0);
    }

    template <typename T>
    float at(const T* grid, std::size_t stride, std::size_t component) const {
        auto v = [&](std::size_t i, std::size_t j) {
            return static_cast<float>(grid[(j * 256 + i) * stride + component]);
        };
        const float top = v(i0, j0) * (1.0f - fx) + v(i1, j0) * fx;
        const float bottom = v(i0, j1) * (1.0f - fx) + v(i1, j1) * fx;
        return top * (1.0f - fy) + bottom * fy;
    }
};

struct Vec {
    float x, y;
};

// Distance from q to the polygon's outline, negative inside (even-odd rule).
float signedDistance(const std::vector<Vec>& polygon, Vec q) {
    float best = std::numeric_limits<float>::infinity();
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec a = polygon[j], b = polygon[i];
        const float ex = b.x - a.x, ey = b.y - a.y;
        const float len2 = ex * ex + ey * ey;
        float s = len2 > 0.0f ? ((q.x - a.x) * ex + (q.y - a.y) * ey) / len2 : 0.0f;
        s = std::clamp(s, 0.0f, 1.0f);
        const float dx = q.x - (a.x + s * ex), dy = q.y - (a.y + s * ey);
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
        if ((a.y > q.y) != (b.y > q.y)) {
            const float crossX = a.x + (q.y - a.y) / (b.y - a.y) * ex;
            if (crossX > q.x)
                inside = !inside;
        }
    }
    return inside ? -best : best;
}

// How squarely the face's edge faces the camera, per vertex, as a strength 0..1 for the makeup
// there: the mean of the vertex's face triangles' picture area over their material area (signed,
// so a folded triangle counts against), relative to the face's median. The material is laid out
// as a frontal face, so a frontal face is near 1 everywhere; a face turned away shrinks its far
// side toward the silhouette, where the surface turns edge-on and the ratio reaches 0.
// Interpolated over the triangles, this fades makeup and masks out smoothly toward the silhouette
// instead of cutting them along the mesh's fold. Only the outer band of the face fades (the nose
// of a turned face folds too, but stays inside the face); the widened outline takes its outline
// landmark's strength.
constexpr float kEdgeBand = 0.15f; // face widths from the outline inward that fade fully

std::vector<float> facing(const Data& material, const std::vector<Vec>& vertices) {
    const std::size_t count = vertices.size();
    const float* uv = material.uv.data();
    std::vector<float> ratio, weight, sum(count, 0.0f), total(count, 0.0f);
    std::vector<float> positive;
    for (const auto& triangle : material.triangles) {
        const auto a = static_cast<std::size_t>(triangle[0]), b = static_cast<std::size_t>(triangle[1]),
                   c = static_cast<std::size_t>(triangle[2]);
        if (a >= kLandmarks || b >= kLandmarks || c >= kLandmarks || a >= count || b >= count || c >= count)
            continue;
        const Vec p0 = vertices[a], p1 = vertices[b], p2 = vertices[c];
        const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
        const float uvArea = (uv[2 * b] - uv[2 * a]) * (uv[2 * c + 1] - uv[2 * a + 1]) -
                             (uv[2 * c] - uv[2 * a]) * (uv[2 * b + 1] - uv[2 * a + 1]);
        if (!(std::fabs(uvArea) > 1e-6f) || !std::isfinite(area))
            continue;
        const float r = area / uvArea;
        if (r > 0.0f)
            positive.push_back(r);
        const float w = std::fabs(uvArea);
        for (const std::size_t i : {a, b, c}) {
            sum[i] += r * w;
            total[i] += w;
        }
    }
    std::vector<float> out(count, 1.0f);
    if (positive.empty())
        return out;
    const auto middle = positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2);
    std::nth_element(positive.begin(), middle, positive.end());
    const float typical = *middle;
    // The outline in material space and its width, for the outer band.
    std::vector<Vec> outline;
    for (const std::int32_t k : kOval)
        outline.push_back({uv[2 * static_cast<std::size_t>(k)], uv[2 * static_cast<std::size_t>(k) + 1]});
    const float width = std::hypot(uv[2 * 454] - uv[2 * 234], uv[2 * 454 + 1] - uv[2 * 234 + 1]);
    const auto smooth = [](float e0, float e1, float x) {
        const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
        return t * t * (3.0f - 2.0f * t);
    };
    for (std::size_t i = 0; i < std::min(count, kLandmarks); ++i) {
        if (!(total[i] > 0.0f))
            continue;
        const float depth = -signedDistance(outline, {uv[2 * i], uv[2 * i + 1]}) / std::max(width, 1e-6f);
        const float inner = smooth(kEdgeBand, 2.0f * kEdgeBand, depth);
        const float faced = smooth(0.1f, 0.45f, sum[i] / total[i] / typical);
        out[i] = std::isfinite(faced) ? std::max(faced, inner) : 1.0f;
    }
    for (std::size_t k = 0; k < kOval.size() && kLandmarks + k < count; ++k)
        out[kLandmarks + k] = out[static_cast<std::size_t>(kOval[k])];
    return out;
}

} // namespace

void combine(const Data& material, const Values& amounts, std::vector<float>& layers) {
    layers.assign(kLayerSize, 0.0f);
    if (!material.ok)
        return;
    for (std::size_t c = 0; c < format::kChannels; ++c) {
        const StageWeights w = stageWeights(amounts.at(2 + c));
        if (!w.on)
            continue;
        const std::size_t offset = c == format::kLip && material.version == 2 ? 3 : 0;
        const Patch* stages = &material.patches[c * format::kStages];
        if (w.lower >= 0 && 1.0f - w.t > 0.0f)
            addPatch(stages[w.lower], 1.0f - w.t, offset, layers);
        if (w.t > 0.0f)
            addPatch(stages[w.upper], w.t, offset, layers);
    }
}

bool rasterTile(const Data& material, const std::vector<float>& layers, const float* landmarks, Tile& tile) {
    if (!material.ok || layers.size() != kLayerSize || landmarks == nullptr || material.maskMap == nullptr)
        return false;
    // Only the landmarks and the widened outline have places on a face; a material with more
    // vertices keeps them out of the tile (a vertex left at the origin would stretch the tile to
    // the picture's corner) and skips the triangles that use them.
    const std::size_t vertexCount = std::min<std::size_t>(material.vertexCount, kLandmarks + kOval.size());
    std::vector<Vec> vertices(vertexCount, Vec{0.0f, 0.0f});
    for (std::size_t i = 0; i < kLandmarks; ++i) {
        const float x = landmarks[2 * i], y = landmarks[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        vertices[i] = {x, y};
    }
    double mx = 0.0, my = 0.0;
    for (const std::int32_t k : kOval) {
        mx += static_cast<double>(vertices[static_cast<std::size_t>(k)].x);
        my += static_cast<double>(vertices[static_cast<std::size_t>(k)].y);
    }
    mx /= static_cast<double>(kOval.size());
    my /= static_cast<double>(kOval.size());
    const auto widen = static_cast<double>(kOvalWidening);
    for (std::size_t k = 0; k < kOval.size() && kLandmarks + k < vertexCount; ++k) {
        const Vec p = vertices[static_cast<std::size_t>(kOval[k])];
        vertices[kLandmarks + k] = {static_cast<float>(mx + (static_cast<double>(p.x) - mx) * widen),
                                    static_cast<float>(my + (static_cast<double>(p.y) - my) * widen)};
    }

    float minX = vertices[0].x, maxX = minX, minY = vertices[0].y, maxY = minY;
    for (const Vec& v : vertices) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    const float side = std::max(maxX - minX, maxY - minY) * 1.02f;
    if (!(side > 8.0f) || !std::isfinite(side))
        return false;

    const Vec left = vertices[234], right = vertices[454];
    tile.faceWidth = std::hypot(right.x - left.x, right.y - left.y);
    tile.x0 = (minX + maxX) * 0.5f - side * 0.5f;
    tile.y0 = (minY + maxY) * 0.5f - side * 0.5f;
    tile.side = side;
    tile.rgba.resize(kTileBytes);
    std::uint8_t* top = tile.rgba.data();
    std::uint8_t* bottom = top + kPlane;
    for (std::size_t i = 0; i < kPlane; i += 4) {
        top[i] = top[i + 1] = top[i + 2] = 128;
        top[i + 3] = 0;
        bottom[i] = 0;
        bottom[i + 1] = bottom[i + 2] = bottom[i + 3] = 128;
    }

    const float k = 256.0f / side;
    for (Vec& v : vertices)
        v = {(v.x - tile.x0) * k, (v.y - tile.y0) * k};
    std::vector<Vec> lipPolygon;
    if (material.version == 2)
        for (const std::int32_t index : material.lipContour)
            lipPolygon.push_back(vertices[static_cast<std::size_t>(index)]);
    const float sigma = std::max(tile.faceWidth * material.lipSoftness, 0.5f) * k;
    const float gateScale = 1.0f / (sigma * std::sqrt(2.0f));

    const float* uv = material.uv.data();
    const float colourScale = 127.0f / 24.0f, gainScale = 127.0f / 0.6f;
    // A real face is no flat sheet: turned away, its far side folds behind the cheek, and the mesh
    // laid over the picture covers the cheek two or three times (the hidden side folded back over
    // it, the widened outline hung on that hidden side). Each texel takes the layer a camera would
    // see: a triangle that faces the camera (its corners turn the same way in the picture as in the
    // material) before a folded one, and among those the one whose material point lies nearest the
    // nose tip, the face's front. Its colour, masks and lip colour all come from that layer. On an
    // unfolded face every texel has one layer; a texel on an edge two triangles share takes the
    // later one's values.
    const float frontU = uv[2], frontV = uv[3]; // landmark 1, the nose tip
    constexpr float kFolded = 1e9f;             // added to a folded triangle's rank
    const std::vector<float> strength = facing(material, vertices);
    std::vector<float> ranks(256 * 256, std::numeric_limits<float>::infinity());
    for (const auto& triangle : material.triangles) {
        const auto a = static_cast<std::size_t>(triangle[0]), b = static_cast<std::size_t>(triangle[1]),
                   c = static_cast<std::size_t>(triangle[2]);
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        const Vec p0 = vertices[a], p1 = vertices[b], p2 = vertices[c];
        const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
        if (std::fabs(area) <= 1e-6f)
            continue;
        const float uvArea = (uv[2 * b] - uv[2 * a]) * (uv[2 * c + 1] - uv[2 * a + 1]) -
                             (uv[2 * c] - uv[2 * a]) * (uv[2 * b + 1] - uv[2 * a + 1]);
        const float layerRank = (area > 0.0f) != (uvArea > 0.0f) && uvArea != 0.0f ? kFolded : 0.0f;
        const int c0 = std::max(0, static_cast<int>(std::floor(std::min({p0.x, p1.x, p2.x}))));
        const int c1 = std::min(255, static_cast<int>(std::ceil(std::max({p0.x, p1.x, p2.x}))));
        const int r0 = std::max(0, static_cast<int>(std::floor(std::min({p0.y, p1.y, p2.y}))));
        const int r1 = std::min(255, static_cast<int>(std::ceil(std::max({p0.y, p1.y, p2.y}))));
        if (c0 > c1 || r0 > r1)
            continue;
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                const float qx = static_cast<float>(col) + 0.5f, qy = static_cast<float>(row) + 0.5f;
                const float w2 = ((p1.x - p0.x) * (qy - p0.y) - (p1.y - p0.y) * (qx - p0.x)) / area;
                const float w1 = ((qx - p0.x) * (p2.y - p0.y) - (qy - p0.y) * (p2.x - p0.x)) / area;
                const float w0 = 1.0f - w1 - w2;
                if (w0 < -1e-4f || w1 < -1e-4f || w2 < -1e-4f)
                    continue;
                const float u = w0 * uv[2 * a] + w1 * uv[2 * b] + w2 * uv[2 * c];
                const float v = w0 * uv[2 * a + 1] + w1 * uv[2 * b + 1] + w2 * uv[2 * c + 1];
                const float du = u - frontU, dv = v - frontV;
                float rank = layerRank + du * du + dv * dv;
                if (std::isnan(rank))
                    rank = kFolded; // a position from a material's unchecked numbers ranks last
                const std::size_t at = static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(col);
                if (rank > ranks[at])
                    continue;
                ranks[at] = rank;
                const std::size_t texel = at * 4;
                const float f = w0 * strength[a] + w1 * strength[b] + w2 * strength[c];
                const Bilinear colour(u - 0.25f, v - 0.25f);
                for (std::size_t n = 0; n < 3; ++n)
                    top[texel + n] =
                        toByte(colour.at(layers.data(), kLayerComponents, n) * f * colourScale + 128.0f);
                const Bilinear mask(u, v);
                top[texel + 3] = toByte(mask.at(material.maskMap, 2, 0) * f);
                bottom[texel] = toByte(mask.at(material.maskMap, 2, 1) * f);
                if (material.version != 2)
                    continue;
                const float gains[3] = {colour.at(layers.data(), kLayerComponents, 3),
                                        colour.at(layers.data(), kLayerComponents, 4),
                                        colour.at(layers.data(), kLayerComponents, 5)};
                float gate = 1.0f;
                if (lipPolygon.size() >= 3 && (gains[0] != 0.0f || gains[1] != 0.0f || gains[2] != 0.0f)) {
                    const float d = signedDistance(lipPolygon, {qx, qy});
                    gate = 1.0f - 0.5f * std::erfc(d * gateScale);
                }
                for (std::size_t n = 0; n < 3; ++n)
                    bottom[texel + 1 + n] = toByte(gains[n] * gate * f * gainScale + 128.0f);
            }
    }
    return true;
}

} // namespace makeup
