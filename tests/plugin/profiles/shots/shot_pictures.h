#pragma once
// Synthetic screenshots for the enrolment tests: a textured skin picture with faces placed by
// their synthetic meshes, detector faces made from those meshes, and hand-made shot results.

#include "face/still_face_detector.h"
#include "profiles/shots/shot_analysis.h"
#include "recognition_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace orvane::test {

struct ShotPicture {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    anchor::ShotImage image() const { return {rgba.data(), width, height}; }
};

// Skin colour with per-pixel grey noise of the given amplitude (0: flat).
inline ShotPicture skinPicture(uint32_t width, uint32_t height, int noise = 40, uint32_t seed = 3) {
    ShotPicture p{std::vector<uint8_t>(size_t{width} * height * 4), width, height};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> offset(-noise, noise);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        const int n = noise ? offset(random) : 0;
        p.rgba[i] = static_cast<uint8_t>(std::clamp(200 + n, 0, 255));
        p.rgba[i + 1] = static_cast<uint8_t>(std::clamp(150 + n, 0, 255));
        p.rgba[i + 2] = static_cast<uint8_t>(std::clamp(130 + n, 0, 255));
        p.rgba[i + 3] = 255;
    }
    return p;
}

// Paints a rectangle in one colour.
inline void paint(ShotPicture& p, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::max(0, y0); y < std::min<int>(y1, static_cast<int>(p.height)); ++y)
        for (int x = std::max(0, x0); x < std::min<int>(x1, static_cast<int>(p.width)); ++x) {
            uint8_t* px = p.rgba.data() + (size_t(y) * p.width + size_t(x)) * 4;
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
}

// A detector face whose face width (points 234 to 454) is faceWidth and whose yaw ratio is about
// yaw; noseDown moves the nose tip down by that share of the eye-to-chin distance.
inline StillShotFace shotFace(double cx, double cy, double faceWidth, double confidence = 0.98, double yaw = 0.0,
                              double noseDown = 0.0) {
    const std::vector<float> mesh = frontalMesh(cx, cy, faceWidth / 0.8, yaw / 2.5);
    StillShotFace face;
    for (size_t k = 0; k < 478; ++k)
        for (size_t a = 0; a < 3; ++a)
            face.landmarks[k][a] = mesh[k * 3 + a];
    face.landmarks[1][1] += static_cast<float>(noseDown * 63.0 * faceWidth / 80.0);
    face.meshScore = confidence;
    face.detectionScore = 0.9;
    return face;
}

// A usable result in a bucket with n samples whose meshes are equal and crops differ.
inline anchor::ShotResult usableShot(anchor::ShotAngle angle, int n = 4, int seed = 0) {
    anchor::ShotResult r;
    r.ok = true;
    r.code = anchor::ShotCode::Usable;
    r.angle = angle;
    for (int i = 0; i < n; ++i) {
        anchor::FaceSample s;
        for (size_t k = 0; k < s.mesh.size(); ++k)
            s.mesh[k] = static_cast<float>(seed * 1000 + static_cast<int>(k));
        s.crop[0] = static_cast<uint8_t>(i);
        s.crop[1] = static_cast<uint8_t>(seed);
        r.samples.push_back(s);
    }
    return r;
}

} // namespace orvane::test
