#pragma once
// The faces of a real photo as the live recognizer meets them: the photo shrunk to a video-sized
// frame (long side 960), every face found by the still-picture detector and face mesh, its box,
// and its 64 x 64 recognition crop aligned from the frame as the face geometry worker aligns it.

#include "face/face_records.h"
#include "face/still_face_detector.h"
#include "profiles/recognizer.h"

#include <filesystem>
#include <vector>

namespace orvane::test {

struct PhotoFace {
    anchor::FaceSample sample;
    double confidence = 0.0;
    anchor::FaceBox box{};
    double scale = 1.0;
};

// The photo decoded and shrunk to the frame the faces are found in.
FaceInput photoFrame(const std::filesystem::path& photo);
std::vector<PhotoFace> facesOf(StillFaceDetector& detector, const FaceInput& frame);
std::vector<PhotoFace> facesOf(StillFaceDetector& detector, const std::filesystem::path& photo);

} // namespace orvane::test
