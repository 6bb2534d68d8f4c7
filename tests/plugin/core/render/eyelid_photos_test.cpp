// Makeup the people in a photo wear survives skin smoothing: on laos.jpg (two women, one with
// orange eyeshadow) the detail of every upper eyelid stays while the cheeks are evened, in both
// live modes. Detail is the luma's local variance (each pixel against the mean of its 3 x 3
// neighbourhood), summed inside polygons over the face worker's own mesh of each face. Skipped
// without the real models and photos.
#include "shared_photos.h"

#include "core/session/session.h"
#include "face/face_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

const SettingValues kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 100}};

// Mesh outlines: each upper eyelid from the lid's edge up to the lower edge of its brow, and a
// patch of each cheek below the eye and beside the nose.
constexpr std::array<std::array<std::uint16_t, 14>, 2> kLids = {
    {{33, 246, 161, 160, 159, 158, 157, 173, 133, 55, 65, 52, 53, 46},
     {263, 466, 388, 387, 386, 385, 384, 398, 362, 285, 295, 282, 283, 276}}};
constexpr std::array<std::array<std::uint16_t, 6>, 2> kCheeks = {
    {{117, 118, 101, 36, 205, 187}, {346, 347, 330, 266, 425, 411}}};

double luma(const Picture& p, uint32_t x, uint32_t y) {
    const uint8_t* c = p.at(x, y);
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// The squared difference of a pixel's luma from its 3 x 3 mean.
double localVariance(const Picture& p, uint32_t x, uint32_t y) {
    double sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += luma(p, static_cast<uint32_t>(int(x) + dx), static_cast<uint32_t>(int(y) + dy));
    const double d = luma(p, x, y) - sum / 9;
    return d * d;
}

template <std::size_t N>
bool inside(const orvane::Mesh& mesh, const std::array<std::uint16_t, N>& outline, double x, double y, double w,
            double h) {
    bool in = false;
    for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
        const double xi = double{mesh[outline[i]].x} * w, yi = double{mesh[outline[i]].y} * h;
        const double xj = double{mesh[outline[j]].x} * w, yj = double{mesh[outline[j]].y} * h;
        if ((yj > y) != (yi > y) && x < (xi - xj) * (y - yj) / (yi - yj) + xj)
            in = !in;
    }
    return in;
}

// Summed local variance inside the outlines, before and after, with the pixel count.
struct Detail {
    double before = 0;
    double after = 0;
    size_t pixels = 0;
    double kept() const { return before > 0 ? after / before : 0; }
};

template <std::size_t N>
Detail detailInside(const Picture& before, const Picture& after, const orvane::FaceTrack& track,
                    const std::array<std::array<std::uint16_t, N>, 2>& outlines) {
    Detail d;
    const double w = before.width, h = before.height;
    for (uint32_t y = 1; y + 1 < before.height; ++y)
        for (uint32_t x = 1; x + 1 < before.width; ++x)
            for (const auto& outline : outlines)
                if (inside(track.mesh, outline, x + 0.5, y + 0.5, w, h)) {
                    d.before += localVariance(before, x, y);
                    d.after += localVariance(after, x, y);
                    ++d.pixels;
                }
    return d;
}

// Of every face: the least detail its eyelids keep, and the most its cheeks keep.
struct FacesDetail {
    Detail lids;
    Detail cheeks;
};

FacesDetail facesDetail(const Picture& before, const Picture& after, const orvane::FaceResult& result) {
    FacesDetail f;
    for (const orvane::FaceTrack& t : result.tracks) {
        const Detail lids = detailInside(before, after, t, kLids);
        const Detail cheeks = detailInside(before, after, t, kCheeks);
        if (f.lids.pixels == 0 || lids.kept() < f.lids.kept())
            f.lids = lids;
        if (f.cheeks.pixels == 0 || cheeks.kept() > f.cheeks.kept())
            f.cheeks = cheeks;
    }
    return f;
}

using EyelidPhotos = SharedModelsTest<const char*>;

} // namespace

TEST_P(EyelidPhotos, SmoothingKeepsTheEyelidsDetailAndEvensTheCheeks) {
    const std::filesystem::path photo = *shared_ / "photos" / "laos.jpg";
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    const Picture picture = toPicture(loadPhoto(photo));
    FilteredPicture f(picture, kSmoothing);
    obs_data_t* mode = obs_data_create();
    obs_data_set_string(mode, "ov_live_mode", GetParam());
    obs_source_update(f.filter, mode);
    obs_data_release(mode);
    ASSERT_NE(f.object().faceWorker, nullptr);
    orvane::Session& session = *f.object().session;

    // Frames until the faces are tracked and drawn at full strength; of those, the frame whose
    // cheeks are evened the most.
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    FacesDetail best;
    size_t faces = 0;
    int frames = 0;
    while (std::chrono::steady_clock::now() < deadline && frames < 12) {
        const Picture drawn = f.render();
        std::this_thread::sleep_for(20ms);
        const auto result = f.object().faceWorker->latest();
        if (session.face.appliedFrames.load() == 0 || !result || result->tracks.empty() ||
            session.face.drawnWeight.load() < 1.0)
            continue;
        ++frames;
        const FacesDetail d = facesDetail(picture, drawn, *result);
        if (best.cheeks.pixels == 0 || d.cheeks.kept() < best.cheeks.kept()) {
            best = d;
            faces = result->tracks.size();
        }
    }
    ASSERT_GT(frames, 0) << "status " << session.face.statusCode.load() << " error " << session.face.error.load();
    std::printf("laos.jpg %s: %zu faces; eyelids (the face keeping least) %zu pixels, detail kept %.2f; cheeks (the "
                "face keeping most) %zu pixels, detail kept %.2f\n",
                GetParam(), faces, best.lids.pixels, best.lids.kept(), best.cheeks.pixels, best.cheeks.kept());
    ASSERT_GT(best.lids.pixels, 50u);
    ASSERT_GT(best.cheeks.pixels, 50u);
    EXPECT_LT(best.cheeks.kept(), 0.6) << "the cheeks are smoothed";
    EXPECT_GT(best.lids.kept(), 0.9) << "the eyelids keep their detail";
}

INSTANTIATE_TEST_SUITE_P(LiveModes, EyelidPhotos, ::testing::Values("solo", "group"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
