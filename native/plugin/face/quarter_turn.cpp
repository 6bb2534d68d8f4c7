#include "face/quarter_turn.h"

#include <algorithm>
#include <cstring>

namespace orvane::face_detail {
namespace {

// Copies a w x h grid of 4-byte cells turned by q quarter turns (clockwise on screen): cell (x, y)
// of the source lands at (h - 1 - y, x) for q = 1, (w - 1 - x, h - 1 - y) for q = 2 and
// (y, w - 1 - x) for q = 3. Walked in tiles so that both sides stay in cache.
void turnCells(const std::uint8_t* from, std::uint8_t* to, std::uint32_t w, std::uint32_t h, unsigned q) {
    const std::uint32_t outW = (q % 2) ? h : w;
    constexpr std::uint32_t kTile = 32;
    for (std::uint32_t ty = 0; ty < h; ty += kTile)
        for (std::uint32_t tx = 0; tx < w; tx += kTile)
            for (std::uint32_t y = ty; y < std::min(ty + kTile, h); ++y)
                for (std::uint32_t x = tx; x < std::min(tx + kTile, w); ++x) {
                    std::uint32_t nx = x, ny = y;
                    switch (q) {
                    case 1:
                        nx = h - 1 - y;
                        ny = x;
                        break;
                    case 2:
                        nx = w - 1 - x;
                        ny = h - 1 - y;
                        break;
                    case 3:
                        nx = y;
                        ny = w - 1 - x;
                        break;
                    default:
                        break;
                    }
                    std::memcpy(to + (static_cast<std::size_t>(ny) * outW + nx) * 4,
                                from + (static_cast<std::size_t>(y) * w + x) * 4, 4);
                }
}

// Turns a square n x n RGBA mask back by q quarter turns: new (i, j) takes the old cell at (j, n - 1 - i) for q = 1,
// (n - 1 - i, n - 1 - j) for q = 2 and (n - 1 - j, i) for q = 3.
void turnMask(std::vector<std::uint8_t>& mask, std::uint32_t n, unsigned q) {
    if (mask.empty() || n == 0 || mask.size() != static_cast<std::size_t>(n) * n * 4)
        return;
    std::vector<std::uint8_t> out(mask.size());
    turnCells(mask.data(), out.data(), n, n, (4 - q) % 4); // the inverse of turning forward by q
    mask = std::move(out);
}

void restoreMesh(Mesh& mesh, unsigned q) {
    for (MeshPoint& p : mesh)
        p = restorePoint(p, q);
}

} // namespace

MeshPoint restorePoint(MeshPoint p, unsigned q) {
    switch (q % 4) {
    case 1:
        return {p.y, 1.0f - p.x};
    case 2:
        return {1.0f - p.x, 1.0f - p.y};
    case 3:
        return {1.0f - p.y, p.x};
    default:
        return p;
    }
}

FaceInput rotateInput(const FaceInput& input, unsigned q) {
    q %= 4;
    FaceInput out;
    const std::uint32_t W = input.width, H = input.height;
    out.width = (q % 2) ? H : W;
    out.height = (q % 2) ? W : H;
    out.generation = input.generation;
    out.countOnly = input.countOnly;
    out.captureTime = input.captureTime;
    out.pixels.resize(static_cast<std::size_t>(W) * H * 4);
    if (input.pixels.size() != out.pixels.size())
        return out; // malformed input: stays black
    turnCells(input.pixels.data(), out.pixels.data(), W, H, q);
    return out;
}

void restoreSourceFrame(FaceResult& result, const FaceInput& source, unsigned q) {
    q %= 4;
    result.width = source.width;
    result.height = source.height;
    result.quarterTurns = q;
    // The masks describe the source frame: its number, which the turned copy does not carry.
    if (result.complete)
        result.maskFrame = source.frameNumber;
    if (q == 0)
        return;
    for (FaceTrack& track : result.tracks) {
        restoreMesh(track.mesh, q);
        setBoxFromMesh(track);
    }
    restoreMesh(result.mesh, q);
    for (Mesh& mesh : result.meshes)
        restoreMesh(mesh, q);
    const float W = static_cast<float>(source.width), H = static_cast<float>(source.height);
    for (Box4& b : result.boxes) {
        const float x = b[0], y = b[1], w = b[2], h = b[3];
        switch (q) {
        case 1:
            b = {y, H - x - w, h, w};
            break;
        case 2:
            b = {W - x - w, H - y - h, w, h};
            break;
        default:
            b = {W - y - h, x, h, w};
            break;
        }
    }
    turnMask(result.mask, result.maskSize, q);
    turnMask(result.regions, result.maskSize, q);
    if (!result.reference.empty())
        result.reference = source.pixels;
}

} // namespace orvane::face_detail
