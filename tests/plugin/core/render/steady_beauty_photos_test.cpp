// A real photo drawn through the filter at its full size (1200 x 1800) and at 533 x 800, where the
// software renderer draws a frame in most of a second or a few times a second: skin smoothing
// appears within seconds of the filter being added and, from then on, every frame shows it at full
// strength, in group and solo live mode, for a still picture and for a camera-like one whose grain
// changes a little every frame. Skipped without ../shared.
#include "shared_photos.h"

#include "core/session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const SettingValues kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 80}};
// From the filter being added to the first smoothed frame: the models' first start included, on a
// busy machine.
constexpr auto kAppearWithin = 25s;
// The first frames after it draw the face's techniques for the first time (the software renderer
// compiles each in most of a second, longer on a busy machine); frames are watched after them.
constexpr auto kSettle = 10s;
constexpr auto kWatch = 12s;
// A frame at full strength changes the face at least this share of the most any frame changed it.
constexpr double kFullShare = 0.85;

struct LiveCase {
    const char* name;
    const char* mode; // "ov_live_mode"
    bool camera;      // the picture's grain changes every frame
    uint32_t longSide; // the photo brought to this long side (0: its own 1200 x 1800)
};

// The photo with a faint grain that moves every frame, as a camera's sensor noise: every 7th pixel
// of a row, shifted by the frame number, one step lighter.
Picture cameraFrame(const Picture& photo, uint64_t frame) {
    Picture p = photo;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = static_cast<uint32_t>((y + frame) % 7); x < p.width; x += 7) {
            uint8_t* px = p.at(x, y);
            for (size_t k = 0; k < 3; ++k)
                px[k] = static_cast<uint8_t>(px[k] < 255 ? px[k] + 1 : 254);
        }
    return p;
}

// Mean of the largest channel change per pixel over the middle of a face box (normalised).
double faceChange(const Picture& before, const Picture& after, const orvane::FaceTrack& face) {
    const double w = face.size[0], h = face.size[1];
    const double cx = double{face.origin[0]} + w / 2, cy = double{face.origin[1]} + h / 2;
    double sum = 0;
    size_t pixels = 0;
    for (uint32_t y = 0; y < before.height; ++y) {
        const double v = (y + 0.5) / before.height;
        if (std::abs(v - cy) / h >= 0.25)
            continue;
        for (uint32_t x = 0; x < before.width; ++x) {
            const double u = (x + 0.5) / before.width;
            if (std::abs(u - cx) / w >= 0.25)
                continue;
            int d = 0;
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(before.at(x, y)[k]) - int(after.at(x, y)[k])));
            sum += d;
            ++pixels;
        }
    }
    return pixels ? sum / static_cast<double>(pixels) : 0;
}

struct Sample {
    double seconds = 0; // since the filter was added
    double change = 0;  // faceChange against this frame's own input
    bool drawn = false; // the road drew the face in this frame
    bool faded = false; // ... below full strength
};

using SteadyBeauty = SharedModelsTest<LiveCase>;

} // namespace

TEST_P(SteadyBeauty, SmoothingAppearsWithinSecondsAndHoldsFullStrengthInEveryFrame) {
    const LiveCase& c = GetParam();
    const std::filesystem::path photo = *shared_ / "photos" / "woman_portrait.jpg";
    ASSERT_TRUE(std::filesystem::exists(photo)) << photo;
    const orvane::FaceInput loaded = loadPhoto(photo);
    const Picture picture = toPicture(c.longSide ? fitWithin(loaded, c.longSide) : loaded);

    FilteredPicture f(picture, kSmoothing);
    obs_data_t* mode = obs_data_create();
    obs_data_set_string(mode, "ov_live_mode", c.mode);
    obs_source_update(f.filter, mode);
    obs_data_release(mode);
    const Clock::time_point added = Clock::now();
    ASSERT_NE(f.object().faceWorker, nullptr);
    orvane::Session& session = *f.object().session;
    ObsHost& host = ObsHost::instance();

    std::vector<Sample> samples;
    std::optional<orvane::FaceTrack> face;
    std::optional<Clock::time_point> appeared;
    for (uint64_t frame = 0;; ++frame) {
        const Clock::time_point now = Clock::now();
        if (!appeared && now - added > kAppearWithin)
            break;
        if (appeared && now - *appeared > kSettle + kWatch)
            break;
        const Picture input = c.camera ? cameraFrame(picture, frame) : picture;
        if (c.camera)
            host.updatePicture(f.source, input);
        const uint64_t applied = session.face.appliedFrames.load();
        const uint64_t faded = session.face.fadedFrames.load();
        const Picture drawn = f.render();
        Sample s;
        s.seconds = std::chrono::duration<double>(Clock::now() - added).count();
        s.drawn = session.face.appliedFrames.load() > applied;
        s.faded = session.face.fadedFrames.load() > faded;
        if (s.drawn && !face)
            if (const auto result = f.object().faceWorker->latest(); result && !result->tracks.empty())
                face = result->tracks.front();
        if (face)
            s.change = faceChange(input, drawn, *face);
        if (s.drawn && !appeared)
            appeared = Clock::now();
        if (appeared && Clock::now() - *appeared > kSettle)
            samples.push_back(s);
    }
    ASSERT_TRUE(appeared) << "no smoothed frame within " << kAppearWithin.count() << " s; status "
                          << session.face.statusCode.load() << " error " << session.face.error.load();
    ASSERT_TRUE(face);
    ASSERT_FALSE(samples.empty());
    const double strongest =
        std::max_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
            return a.change < b.change;
        })->change;
    std::string line;
    for (const Sample& s : samples)
        line.append(" ")
            .append(std::to_string(static_cast<int>(s.seconds * 10) / 10.0), 0, 4)
            .append("s:")
            .append(std::to_string(static_cast<int>(s.change * 100 / std::max(strongest, 1e-9))))
            .append("%")
            .append(s.drawn ? "" : "(off)")
            .append(s.faded ? "(faded)" : "");
    std::printf("%s: first smoothing %.1f s after the filter was added; %zu frames watched, strongest face change "
                "%.2f;%s\n",
                c.name, std::chrono::duration<double>(*appeared - added).count(), samples.size(), strongest,
                line.c_str());

    EXPECT_GT(strongest, 1.0) << "the face is smoothed";
    EXPECT_GE(samples.size(), 4u) << "frames watched after the smoothing appeared";
    for (const Sample& s : samples) {
        EXPECT_TRUE(s.drawn) << "at " << s.seconds << " s the face was not drawn";
        EXPECT_FALSE(s.faded) << "at " << s.seconds << " s the face was drawn faded";
        EXPECT_GE(s.change, kFullShare * strongest) << "at " << s.seconds << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(LiveModes, SteadyBeauty,
                         ::testing::Values(LiveCase{"GroupStill", "group", false, 0},
                                           LiveCase{"GroupStill800", "group", false, 800},
                                           LiveCase{"SoloStill800", "solo", false, 800},
                                           LiveCase{"GroupCamera800", "group", true, 800},
                                           LiveCase{"SoloCamera800", "solo", true, 800}),
                         [](const ::testing::TestParamInfo<LiveCase>& param) { return std::string(param.param.name); });
