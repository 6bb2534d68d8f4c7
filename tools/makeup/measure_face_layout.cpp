// Measures the face layout the makeup material is drawn on: runs the face geometry worker on the
// real models and a frontal photo until its landmarks settle and prints the 478 smoothed landmarks
// (x, y in photo pixels, one point a line). The makeup material generator reads that list
// (face_layout.txt); run this again only to re-measure the layout.
//
// usage: orvane-measure-face-layout SHARED_DIR PHOTO_NAME > face_layout.txt
#include "face_test_support.h"
#include "geometry_test_support.h"

#include "geometry/smooth_face_worker.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SHARED_DIR PHOTO_NAME\n", argv[0]);
        return 2;
    }
    const std::filesystem::path shared = argv[1];
    const orvane::FaceInput photo = orvane::test::fitWithin(orvane::test::loadPhoto(shared / "photos" / argv[2]), 960);
    orvane::SmoothFaceWorker worker(shared / "models", ORVANE_MEASURE_ORT_PATH);
    std::shared_ptr<const orvane::SmoothFaceResult> last;
    for (std::uint64_t n = 1; n <= 100; ++n) {
        auto in = orvane::test::frame(photo.width, photo.height, n, 10000.0 + 33.0 * static_cast<double>(n));
        in->pixels = photo.pixels;
        worker.submit(in, photo.width, photo.height);
        if (!orvane::test::waitIdle(worker, std::chrono::milliseconds(10000))) {
            std::fprintf(stderr, "the worker did not finish frame %llu\n", static_cast<unsigned long long>(n));
            return 1;
        }
        last = worker.pick(n);
    }
    if (!last || last->stills.size() != 1) {
        std::fprintf(stderr, "expected exactly one face in %s\n", argv[2]);
        return 1;
    }
    std::printf("# 478 face-mesh landmarks of %s (%ux%u as measured), x y in pixels\n", argv[2], photo.width,
                photo.height);
    const std::vector<float>& p = last->stills[0].points;
    for (std::size_t i = 0; i + 1 < p.size(); i += 2)
        std::printf("%.3f %.3f\n", static_cast<double>(p[i]), static_cast<double>(p[i + 1]));
    return 0;
}
