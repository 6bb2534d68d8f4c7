#pragma once
// The real 1280 x 720 scenes of the face benchmarks, made from the photos kept beside the project
// (../shared, or ORVANE_SHARED_DIR): one large face, two faces, four faces of different sizes and
// a picture without a face.

#include "face/face_records.h"

#include "face_test_support.h"

#include <algorithm>
#include <cstring>

namespace orvane::bench {

enum Scene : int { kOneFace, kTwoFaces, kFourFaces, kNoFace };

inline FaceInput photo(const char* name) {
    return test::loadPhoto(*test::sharedDir() / "photos" / name);
}

// Copies `tile` into `frame` with its top-left corner at (x, y).
inline void place(FaceInput& frame, const FaceInput& tile, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t row = 0; row < tile.height && y + row < frame.height; ++row)
        std::memcpy(&frame.pixels[(static_cast<std::size_t>(y + row) * frame.width + x) * 4],
                    &tile.pixels[static_cast<std::size_t>(row) * tile.width * 4],
                    static_cast<std::size_t>(std::min(tile.width, frame.width - x)) * 4);
}

inline FaceInput scene(Scene which) {
    switch (which) {
    case kOneFace:
        return test::letterbox(photo("woman_portrait.jpg"), 1280, 720); // a face ~400 px wide
    case kTwoFaces:
        return test::letterbox(photo("laos.jpg"), 1280, 720);
    case kFourFaces: {
        // A 2 x 2 grid: laos (two faces), the portrait, the close-up; faces 120..200 px wide.
        FaceInput frame = test::blackFrame(1280, 720);
        place(frame, test::letterbox(photo("laos.jpg"), 640, 360), 0, 0);
        place(frame, test::letterbox(photo("woman_portrait.jpg"), 640, 360), 640, 0);
        place(frame, test::letterbox(photo("model_face.jpg"), 640, 360), 0, 360);
        return frame;
    }
    case kNoFace: {
        // The lower part of the close-up: shoulder, hand and background, no face.
        const FaceInput close = photo("model_face.jpg");
        FaceInput lower = close;
        const std::uint32_t top = close.height * 3 / 5;
        lower.height = close.height - top;
        lower.pixels.assign(close.pixels.begin() +
                                static_cast<std::ptrdiff_t>(static_cast<std::size_t>(top) * close.width * 4),
                            close.pixels.end());
        return test::letterbox(lower, 1280, 720);
    }
    }
    return {};
}

inline const char* sceneName(Scene which) {
    switch (which) {
    case kOneFace:
        return "one_face_400px";
    case kTwoFaces:
        return "laos_two_faces";
    case kFourFaces:
        return "four_faces";
    case kNoFace:
        return "no_face";
    }
    return "";
}

inline std::uint32_t expectedFaces(Scene which) {
    switch (which) {
    case kOneFace:
        return 1;
    case kTwoFaces:
        return 2;
    case kFourFaces:
        return 4;
    case kNoFace:
        return 0;
    }
    return 0;
}

} // namespace orvane::bench
