// A face turned three-quarters away, close to the camera (woman_portrait.jpg at 600 x 900), through
// the filter in the headless OBS with the real models: face shaping moves her face in both live
// modes, and blush and the cream look fade into her skin without a straight edge anywhere in their
// change. In the photo itself her near cheek comes within a few pixels of the picture's side, where
// the face tracker fades the warps out on purpose (the panel says so under the shaping sliders), so
// the picture is widened on both sides with its own edge columns: the shaping then meets only her
// head turn. Skipped without ../shared. With ORVANE_TEST_SAVE set to a folder, the drawn pictures
// and the makeup's change are written there for looking at.
#include "shared_photos.h"

#include "geometry/smooth_face_worker.h"

#include <obs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kLongSide = 900;

constexpr uint32_t kSideMargin = 150;

// The photo with kSideMargin more columns on each side, copies of its own first and last column.
Picture portrait(const std::filesystem::path& shared) {
    const Picture photo = toPicture(fitWithin(loadPhoto(shared / "photos" / "woman_portrait.jpg"), kLongSide));
    Picture wide;
    wide.width = photo.width + 2 * kSideMargin;
    wide.height = photo.height;
    wide.rgba.resize(size_t(wide.width) * wide.height * 4);
    for (uint32_t y = 0; y < wide.height; ++y)
        for (uint32_t x = 0; x < wide.width; ++x) {
            const uint32_t from = x < kSideMargin ? 0 : std::min(x - kSideMargin, photo.width - 1);
            std::copy_n(photo.at(from, y), 4, wide.at(x, y));
        }
    return wide;
}

void setMode(const FilteredPicture& f, const char* mode) {
    obs_data_t* data = obs_data_create();
    obs_data_set_string(data, "ov_live_mode", mode);
    obs_source_update(f.filter, data);
    obs_data_release(data);
}

// Per pixel, the largest channel change between two pictures.
std::vector<int> change(const Picture& a, const Picture& b) {
    std::vector<int> d(static_cast<size_t>(a.width) * a.height);
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            int m = 0;
            for (size_t k = 0; k < 3; ++k)
                m = std::max(m, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
            d[static_cast<size_t>(y) * a.width + x] = m;
        }
    return d;
}

void save(const Picture& p, const std::string& name) {
    if (const char* dir = std::getenv("ORVANE_TEST_SAVE")) {
        orvane::FaceInput out;
        out.width = p.width;
        out.height = p.height;
        out.pixels = p.rgba;
        savePng(out, std::filesystem::path(dir) / name);
    }
}

// The longest straight edge in a change image: a run of pixels along a line where the change
// steps by at least `step` across the line within two pixels (one side of a cut against the
// other) while the picture itself is smooth there, in any of eight directions. A cut along a mesh
// edge gives a long run; a soft fade none, and nor does a look that changes dark and light
// colours differently at the picture's own edges (lashes, the lips' outline).
constexpr int kPictureEdge = 16; // a lightness step of the picture itself across two pixels

struct StraightEdge {
    int length = 0;
    int x = 0, y = 0;
};

StraightEdge longestStraightEdge(const std::vector<int>& d, const Picture& picture, int step) {
    const uint32_t width = picture.width, height = picture.height;
    // Directions along the line (dx, dy) and across it (nx, ny).
    struct Dir {
        int dx, dy, nx, ny;
    };
    const Dir dirs[] = {{1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, -1}, {1, -1, 1, 1},
                        {2, 1, 1, -2}, {1, 2, 2, -1}, {2, -1, 1, 2}, {1, -2, 2, 1}};
    const auto clampX = [&](int x) { return static_cast<uint32_t>(std::clamp(x, 0, static_cast<int>(width) - 1)); };
    const auto clampY = [&](int y) { return static_cast<uint32_t>(std::clamp(y, 0, static_cast<int>(height) - 1)); };
    const auto at = [&](int x, int y) { return d[static_cast<size_t>(clampY(y)) * width + clampX(x)]; };
    const auto light = [&](int x, int y) {
        const uint8_t* p = picture.at(clampX(x), clampY(y));
        return (int(p[0]) * 299 + int(p[1]) * 587 + int(p[2]) * 114) / 1000;
    };
    StraightEdge best;
    for (const Dir& dir : dirs) {
        const auto cut = [&](int x, int y) {
            const int across = at(x + dir.nx, y + dir.ny) - at(x - dir.nx, y - dir.ny);
            if (std::abs(light(x + dir.nx, y + dir.ny) - light(x - dir.nx, y - dir.ny)) >= kPictureEdge)
                return 0;
            return across >= step ? 1 : across <= -step ? -1 : 0;
        };
        // Walk every line of this direction from the picture's border.
        std::vector<std::pair<int, int>> starts;
        for (int x = 0; x < static_cast<int>(width); ++x)
            starts.push_back({x, dir.dy > 0 ? 0 : static_cast<int>(height) - 1});
        for (int y = 0; y < static_cast<int>(height); ++y)
            starts.push_back({dir.dx > 0 ? 0 : static_cast<int>(width) - 1, y});
        for (const auto& [sx, sy] : starts) {
            int run = 0, sign = 0;
            for (int x = sx, y = sy; x >= 0 && y >= 0 && x < static_cast<int>(width) && y < static_cast<int>(height);
                 x += dir.dx, y += dir.dy) {
                const int c = cut(x, y);
                run = c != 0 && c == sign ? run + 1 : c != 0 ? 1 : 0;
                sign = c;
                if (run > best.length)
                    best = {run, x, y};
            }
        }
    }
    return best;
}

class TurnedFacePhotos : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        shared_ = loadWithSharedModels("face_mesh.onnx", ORVANE_TEST_ORT_PATH);
        if (!shared_)
            GTEST_SKIP() << "no real models beside the project";
    }
    void TearDown() override { forgetSharedModels(); }

    std::optional<std::filesystem::path> shared_;
};

} // namespace

TEST_P(TurnedFacePhotos, ShapingMovesTheTurnedFace) {
    const char* mode = GetParam();
    const Picture picture = portrait(*shared_);
    // 瘦脸 100, 大眼 90, 嘴大小 100.
    FilteredPicture f(picture, {{"face_shape_thin_l", 100},
                                {"face_shape_thin_r", 100},
                                {"face_shape_bigeye_l", 90},
                                {"face_shape_bigeye_r", 90},
                                {"face_shape_mouthsize", 100}});
    setMode(f, mode);
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    size_t moved = 0, shapes = 0;
    int largest = 0;
    Picture drawn;
    while (std::chrono::steady_clock::now() < deadline && moved < 2000) {
        drawn = f.render();
        std::this_thread::sleep_for(20ms);
        orvane::SmoothFaceWorker* geometry = f.object().smoothFaceWorker.get();
        if (const auto result = geometry ? geometry->pick(orvane::kNewestFrame) : nullptr)
            shapes = std::max(shapes, result->shapes.size());
        const std::vector<int> d = change(picture, drawn);
        moved = static_cast<size_t>(std::count_if(d.begin(), d.end(), [](int v) { return v > 8; }));
        largest = *std::max_element(d.begin(), d.end());
    }
    std::printf("%s: %zu shaping grids, %zu pixels moved by more than 8, largest change %d\n", mode, shapes, moved,
                largest);
    save(drawn, std::string("turned_shaping_") + mode + ".png");
    EXPECT_GT(shapes, 0u) << "the geometry worker shapes her face";
    EXPECT_GE(moved, 2000u) << "her jaw, eyes and mouth move";
}

TEST_P(TurnedFacePhotos, BlushAndCreamFadeIntoTheSkinWithoutAStraightEdge) {
    const char* mode = GetParam();
    const Picture picture = portrait(*shared_);
    struct Look {
        const char* name;
        SettingValues values;
    };
    const Look looks[] = {{"blush", {{"makeup_blush", 100}}}, {"cream", {{"makeup_cream", 100}}}};
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        FilteredPicture f(picture, look.values);
        setMode(f, mode);
        // Frames until the tile has been drawn for a while (the look fades in); the strongest one
        // is looked at.
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        Picture drawn;
        bool tiled = false;
        int largest = 0, tiledFrames = 0;
        while (std::chrono::steady_clock::now() < deadline && tiledFrames < 30) {
            orvane::SmoothFaceWorker* geometry = f.object().smoothFaceWorker.get();
            const auto result = geometry ? geometry->pick(orvane::kNewestFrame) : nullptr;
            const Picture frame = f.render();
            std::this_thread::sleep_for(20ms);
            if (!result || result->tiles.empty())
                continue;
            tiled = true;
            ++tiledFrames;
            const std::vector<int> d = change(picture, frame);
            if (const int m = *std::max_element(d.begin(), d.end()); m > largest) {
                largest = m;
                drawn = frame;
            }
        }
        ASSERT_TRUE(tiled) << "the geometry worker made her makeup tile";
        const std::vector<int> d = change(picture, drawn);
        // The cream look's colour cubes already change the picture by up to its largest step
        // between neighbouring colours; a cut shows as a step of a third of the look's change.
        const int step = std::max(4, largest / 3);
        const StraightEdge edge = longestStraightEdge(d, picture, step);
        std::printf("%s %s: largest change %d; longest straight edge %d px (steps of %d) ending at %d,%d\n", mode,
                    look.name, largest, edge.length, step, edge.x, edge.y);
        Picture diff = picture;
        for (size_t i = 0; i < d.size(); ++i)
            for (size_t k = 0; k < 3; ++k)
                diff.rgba[4 * i + k] = static_cast<uint8_t>(std::min(255, d[i] * 8));
        save(drawn, std::string("turned_") + look.name + "_" + mode + ".png");
        save(diff, std::string("turned_") + look.name + "_change_" + mode + ".png");
        EXPECT_GT(largest, 6) << "the look shows on her";
        EXPECT_LT(edge.length, 8) << "no straight edge in the look's change";
    }
}

INSTANTIATE_TEST_SUITE_P(LiveModes, TurnedFacePhotos, ::testing::Values("solo", "group"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });
