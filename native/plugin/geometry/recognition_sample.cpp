// Building the recognition sample of a meshed face.
#include "geometry/recognition_sample.h"

#include <algorithm>

namespace orvane::geometry {

// face points into this object's own arrays, so it is valid only as long as the sample lives.
RecognitionSample::RecognitionSample(const RecognitionLink& link, const FaceInput& input, const Landmarks& mesh,
                                     double meshScore) {
    // Reversed bounds, so the first mesh point replaces all four.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (std::size_t i = 0; i < mesh.size(); ++i) {
        const auto& p = mesh[i];
        points[3 * i] = p[0];
        points[3 * i + 1] = p[1];
        points[3 * i + 2] = p[2];
        minX = std::min(minX, double{p[0]});
        maxX = std::max(maxX, double{p[0]});
        minY = std::min(minY, double{p[1]});
        maxY = std::max(maxY, double{p[1]});
    }
    face.points = points.data();
    face.box = {(minX + maxX) * 0.5, (minY + maxY) * 0.5, maxX - minX, maxY - minY};
    // A 1920 x 1080 frame gives 1600 / 1920, about 0.83; the 1.0 prevents a division by zero for
    // an empty frame.
    face.scale = 1600.0 / std::max({static_cast<double>(input.width), static_cast<double>(input.height), 1.0});
    face.meshScore = meshScore;
    face.crop = crop.data();
    // crop starts zeroed, and the sample is used even when align reports false.
    link.align(input, points.data(), face.scale, crop.data());
}

} // namespace orvane::geometry
