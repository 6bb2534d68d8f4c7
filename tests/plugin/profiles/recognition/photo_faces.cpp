// Detection and alignment of the faces of a real photo for the recognition tests and benchmark.

#include "photo_faces.h"

#include "face_test_support.h"

#include <algorithm>

namespace orvane::test {

// Turns a photo into the PhotoFace records that the tests step through the recognizer. The path
// overload shrinks the photo and hands the frame to the frame overload, which detects the faces,
// copies each mesh, derives its box and aligns its crop, all in the pixels of that shrunk frame.
FaceInput photoFrame(const std::filesystem::path& photo) {
    return fitWithin(loadPhoto(photo), 960);
}

std::vector<PhotoFace> facesOf(StillFaceDetector& detector, const std::filesystem::path& photo) {
    return facesOf(detector, photoFrame(photo));
}

std::vector<PhotoFace> facesOf(StillFaceDetector& detector, const FaceInput& frame) {
    std::vector<PhotoFace> out;
    // A frame with a long side of 960 gives 1600 / 960, about 1.67.
    const double scale = 1600.0 / std::max(frame.width, frame.height);
    for (const StillShotFace& face : detector.detect(frame.pixels.data(), frame.width, frame.height)) {
        PhotoFace f;
        f.confidence = face.meshScore;
        f.scale = scale;
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (size_t k = 0; k < 478; ++k) {
            for (size_t axis = 0; axis < 3; ++axis)
                f.sample.mesh[k * 3 + axis] = face.landmarks[k][axis];
            minX = std::min(minX, double(face.landmarks[k][0]));
            maxX = std::max(maxX, double(face.landmarks[k][0]));
            minY = std::min(minY, double(face.landmarks[k][1]));
            maxY = std::max(maxY, double(face.landmarks[k][1]));
        }
        // Centre and size, not corners: x from 100 to 300 gives centre 200 and width 200.
        f.box = {(minX + maxX) / 2, (minY + maxY) / 2, maxX - minX, maxY - minY};
        // A face that cannot be aligned is dropped, so the result may be shorter than the
        // detector's list.
        if (!anchor::alignFromRgba(frame.pixels.data(), frame.width, frame.height, f.sample.mesh.data(), scale,
                                   f.sample.crop.data()))
            continue;
        out.push_back(f);
    }
    return out;
}

} // namespace orvane::test
