// The depth model session: a failing accelerated run switches to the CPU once and repeats the
// request there; a failed switch is not tried again.

#include "depth/depth_net.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path folderWith(const std::string& tag, const char* modelSet) {
    const fs::path dir = fs::temp_directory_path() / ("orvane_depth_net_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink(ORVANE_TEST_ORT_PATH, dir / "libonnxruntime.so.1");
    fs::create_symlink(fs::path(ORVANE_TEST_TINY_DEPTH) / modelSet / gauge::kDepthModelName,
                       dir / gauge::kDepthModelName);
    return dir;
}

// An accelerated session that opens but fails every request: the model with a one-dimensional
// output.
orvane::ort::Session brokenAccelerated(const orvane::ort::Env& env, const fs::path&) {
    auto options = orvane::ort::SessionOptions::make(1);
    return orvane::ort::Session(env, fs::path(ORVANE_TEST_TINY_DEPTH) / "wrong_rank" / gauge::kDepthModelName, options);
}

const std::vector<std::uint8_t> kFrame(64 * 48 * 3, 200);

} // namespace

TEST(GaugeDepthNet, WithoutAcceleratorRunsOnTheCpu) {
    auto net = gauge::Net::start(folderWith("cpu", "valid"));
    EXPECT_FALSE(net->gpu());
    const auto map = net->run(kFrame, 64, 48);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->width, 252);
    EXPECT_EQ(map->height, 196);
    EXPECT_FALSE(net->fallbackCpu());
}

TEST(GaugeDepthNet, FailingAcceleratedRunIsRepeatedOnceOnTheCpu) {
    auto net = gauge::Net::start(folderWith("fallback", "valid"), brokenAccelerated);
    ASSERT_TRUE(net->gpu());
    const auto map = net->run(kFrame, 64, 48);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->width, 252);
    EXPECT_FALSE(net->gpu());
    EXPECT_TRUE(net->run(kFrame, 64, 48).has_value());
}

TEST(GaugeDepthNet, FailedCpuRepeatFailsTheRequestAndIsNotTriedAgain) {
    // The folder's own model is broken too: the repeat on the CPU fails as well.
    auto net = gauge::Net::start(folderWith("both_broken", "wrong_rank"), brokenAccelerated);
    ASSERT_TRUE(net->gpu());
    EXPECT_FALSE(net->run(kFrame, 64, 48).has_value());
    EXPECT_FALSE(net->gpu());
    EXPECT_FALSE(net->fallbackCpu());
    EXPECT_FALSE(net->run(kFrame, 64, 48).has_value());
}

TEST(GaugeDepthNet, AcceleratorThatThrowsFallsBackSilently) {
    auto net = gauge::Net::start(folderWith("throws", "valid"),
                                 [](const orvane::ort::Env&, const fs::path&) -> orvane::ort::Session {
                                     throw std::runtime_error("directml_api");
                                 });
    EXPECT_FALSE(net->gpu());
    EXPECT_TRUE(net->run(kFrame, 64, 48).has_value());
}
