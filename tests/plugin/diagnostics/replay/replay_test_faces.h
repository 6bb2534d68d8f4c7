#pragma once
// Faces for the replay tests: the synthetic mesh normalised to a frame, face results carrying it,
// and skin-coloured crop images with a little texture.

#include "diagnostics/replay/replay_records.h"
#include "face/face_records.h"
#include "synthetic_face.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvane::replay {

// The synthetic face with its eyes' midpoint at (cx, cy) and a face width in frame pixels.
inline Mesh faceMesh(double cx, double cy, double faceWidth, uint32_t frameWidth, uint32_t frameHeight) {
    const std::vector<double> points = orvane::test::syntheticFace(cx, cy, faceWidth);
    Mesh mesh{};
    for (size_t j = 0; j < kMeshPoints; ++j)
        mesh[j] = {static_cast<float>(points[j * 2] / frameWidth), static_cast<float>(points[j * 2 + 1] / frameHeight)};
    return mesh;
}

inline std::shared_ptr<FaceResult> detected(uint64_t frame, SteadyTime time, uint32_t width, uint32_t height,
                                            const std::vector<std::pair<uint64_t, Mesh>>& faces) {
    auto r = std::make_shared<FaceResult>();
    r->status = "detected";
    r->width = width;
    r->height = height;
    r->frameNumber = frame;
    r->time = time;
    for (const auto& [id, mesh] : faces) {
        FaceTrack t;
        t.id = id;
        t.mesh = mesh;
        setBoxFromMesh(t);
        r->tracks.push_back(t);
        r->meshes.push_back(mesh);
    }
    return r;
}

// RGBA skin with a fixed pattern of texture (amplitude in luma steps) and a brightness offset.
inline Bytes skinImage(uint32_t width, uint32_t height, int texture = 6, int offset = 0) {
    Bytes image(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const int t = (static_cast<int>((x * 7 + y * 13) % 5) - 2) * texture / 2 + offset;
            uint8_t* p = &image[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(200 + t);
            p[1] = static_cast<uint8_t>(150 + t);
            p[2] = static_cast<uint8_t>(130 + t);
            p[3] = 255;
        }
    return image;
}

} // namespace orvane::replay
