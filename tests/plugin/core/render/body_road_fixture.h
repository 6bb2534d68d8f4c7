#pragma once
// The scene of the body road tests inside the headless OBS: a striped picture with a lighter
// figure where the scripted body stands, and a fixture that puts scripted workers on the filter.
#include "render_fixture.h"
#include "scripted_body.h"
#include "scripted_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace orvane::test::body_scene {

using namespace std::chrono_literals;

inline constexpr uint32_t kWidth = 800;
inline constexpr uint32_t kHeight = 450;

inline const SettingValues kSlimming = {{"body_slim_enabled", 1}, {"body_slim_strength", 100}};

// Fine vertical stripes everywhere, so any displacement shows, and a lighter figure where the
// scripted body stands.
inline Picture stripedPicture(const body_test::Pose& pose) {
    Picture p = Picture::filled(kWidth, kHeight, 0, 0, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool figure = std::abs(float(x) - pose.neck.x) < pose.scale * 0.7f && float(y) > pose.neck.y - 40 &&
                                float(y) < pose.neck.y + pose.scale * 2.2f;
            const uint8_t stripe = (x / 3) % 2 ? 200 : 60;
            uint8_t* px = p.at(x, y);
            px[0] = stripe;
            px[1] = figure ? 220 : 90;
            px[2] = static_cast<uint8_t>(y * 255 / kHeight);
        }
    return p;
}

// Largest channel difference inside a box of pixels (x0, y0, x1, y1 exclusive).
inline int largestChange(const Picture& a, const Picture& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int d = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (size_t k = 0; k < 3; ++k)
                d = std::max(d, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
    return d;
}

class BodyRoad : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginWithProjectData();
        ObsHost::instance().clearLog();
        body.pose.neck = {400, 130};
        body.pose.scale = 110;
    }

    // The scripted workers replace whatever create made; they are stopped before the scripts go.
    struct WorkerGuard {
        orvane::Filter& filter;
        ~WorkerGuard() {
            filter.bodyWorker.reset();
            filter.faceWorker.reset();
        }
    };
    [[nodiscard]] WorkerGuard attach(FilteredPicture& f) {
        f.object().bodyWorker = body.worker();
        return WorkerGuard{f.object()};
    }

    static bool renderUntil(FilteredPicture& f, const std::function<bool(const Picture&)>& done, int frames = 120) {
        for (int i = 0; i < frames; ++i) {
            if (done(f.render()))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    ScriptedBody body;
};

} // namespace orvane::test::body_scene
