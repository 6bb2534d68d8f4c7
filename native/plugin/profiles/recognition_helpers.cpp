// Free functions around the recognizer: the live recognition crop, the live enrolment check, and
// whether a ruler folder is usable and which version it holds.

#include "profiles/recognizer.h"

#include "platform/folder_handle.h"
#include "profiles/recognition/alignment.h"
#include "profiles/store_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvane::anchor {

// Supports the recognizer with a crop cut from a live frame, an enrolment check on such a crop,
// and two probes of a ruler folder. alignFromRgba() copies only the surroundings of the face to
// RGB, moves the mesh into that region and lets rr::align_face() produce the crop. The folder
// probes turn exceptions into false or an empty string, so callers need not catch them.
bool alignFromRgba(const uint8_t* rgba, uint32_t width, uint32_t height, const float* mesh, double scale,
                   uint8_t* out) {
    // Cleared before the checks, so the early returns leave a defined crop.
    std::memset(out, 0, rr::kCropBytes);
    if (width < 2 || height < 2)
        return false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int k = 0; k < rr::kMeshPoints; ++k) {
        const double x = static_cast<double>(mesh[k * 3]), y = static_cast<double>(mesh[k * 3 + 1]);
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        minX = k == 0 ? x : std::min(minX, x);
        maxX = k == 0 ? x : std::max(maxX, x);
        minY = k == 0 ? y : std::min(minY, y);
        maxY = k == 0 ? y : std::max(maxY, y);
    }
    // The margin on each side equals the longer side of the mesh box: a 100 x 120 box gets 120
    // pixels all round before clamping.
    const double m = std::max(maxX - minX, maxY - minY);
    // Clamped as doubles first, so far-off meshes never overflow the integer conversion.
    const auto clampTo = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    const double w = width, h = height;
    const auto left = static_cast<int64_t>(clampTo(std::floor(minX - m), 0.0, w - 1));
    const auto top = static_cast<int64_t>(clampTo(std::floor(minY - m), 0.0, h - 1));
    // Right and bottom are exclusive ends, hence the extra 1 and the limit of w rather than w - 1.
    auto right = static_cast<int64_t>(clampTo(std::ceil(maxX + m) + 1, 0.0, w));
    auto bottom = static_cast<int64_t>(clampTo(std::ceil(maxY + m) + 1, 0.0, h));
    right = std::min<int64_t>(std::max(right, left + 2), width);
    bottom = std::min<int64_t>(std::max(bottom, top + 2), height);
    // At the frame's edge only one column may remain: with width 640 and left 639, right is 640,
    // the region is still 2 wide, and clamping sx copies column 639 twice.
    const int64_t regionW = std::max<int64_t>(right - left, 2), regionH = std::max<int64_t>(bottom - top, 2);

    std::vector<uint8_t> region(static_cast<size_t>(regionW * regionH * 3));
    for (int64_t y = 0; y < regionH; ++y) {
        const int64_t sy = std::min<int64_t>(top + y, height - 1);
        for (int64_t x = 0; x < regionW; ++x) {
            const int64_t sx = std::min<int64_t>(left + x, width - 1);
            // Widened to size_t before multiplying, so large frames do not overflow 32 bits. Rows
            // are read as tightly packed, 4 bytes per pixel.
            const uint8_t* px = rgba + (static_cast<size_t>(sy) * width + static_cast<size_t>(sx)) * 4;
            uint8_t* dst = region.data() + static_cast<size_t>(y * regionW + x) * 3;
            dst[0] = px[0];
            dst[1] = px[1];
            dst[2] = px[2];
        }
    }
    // The caller's mesh stays untouched; the copy moves to the region's origin in x and y, while z
    // is kept.
    std::vector<float> shifted(mesh, mesh + rr::kMeshPoints * 3);
    for (size_t k = 0; k < static_cast<size_t>(rr::kMeshPoints); ++k) {
        shifted[k * 3] -= static_cast<float>(left);
        shifted[k * 3 + 1] -= static_cast<float>(top);
    }
    return rr::align_face(region.data(), static_cast<int>(regionW), static_cast<int>(regionH),
                          static_cast<size_t>(regionW) * 3, shifted.data(), scale, out);
}

bool enrollable(const float* mesh, double confidence, double scale, const uint8_t* crop) {
    // Stricter than the 0.5 a session asks for before scoring, and tested first so that a poor
    // pose skips the colour conversion.
    if (!rr::pose_ok(mesh, confidence, 0.7, scale))
        return false;
    std::vector<double> lab(rr::kCropPixels * 3, 0.0);
    rr::lab8(crop, lab.data(), rr::kCropPixels);
    return rr::occ(lab.data()) < 0.1;
}

bool rulerUsable(const std::string& folder) {
    try {
        rr::Engine engine;
        return engine.load(folder);
    } catch (...) {
        return false;
    }
}

std::string rulerVersion(const std::string& folder) {
    try {
        int error = 0;
        const auto dir = platform_files::Folder::open(std::filesystem::path(folder), true, error);
        std::string bytes;
        if (!dir.valid() || !readFile(dir, "meta.txt", bytes, rr::kMetaReadLimit))
            return {};
        uint64_t hash = 0x14650fb0739d0383ULL;
        // The cast stops bytes of 0x80 and above from being sign-extended into the upper bits of
        // the hash. The product wraps modulo 2^64.
        for (char c : bytes)
            hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
        // Sixteen digits and the terminating zero.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return text;
    } catch (...) {
        return {};
    }
}

} // namespace orvane::anchor
