// The depth model session: a failing accelerated run switches to the CPU once and repeats the
// request there, and the block's device flag follows; a failed switch is not tried again.

#include "depth/depth_net.h"
#include "depth/exit_codes.h"
#include "depth/net_requests.h"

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

TEST(GaugeDepthNet, SwitchToTheCpuClearsTheDeviceFlagBeforeTheReply) {
    namespace dp = body_multi::depthproto;
    std::vector<std::uint32_t> words(dp::kBlockSize / 4, 0);
    const dp::BlockView block(reinterpret_cast<std::byte*>(words.data()));
    dp::initialiseBlock(block);
    auto net = gauge::Net::start(folderWith("flag", "valid"), brokenAccelerated);
    ASSERT_TRUE(net->gpu());
    dp::writeReady(block, 1.0f, net->gpu());
    ASSERT_NE(words[dp::kOffDevice / 4], 0u);

    // The plug-in's side between the helper's waits: a request, a look at the first reply and a
    // second request, then a vanished parent.
    std::vector<std::uint32_t> flagAtReply;
    int waits = 0;
    const gauge::WaitFn wait = [&] {
        ++waits;
        if (waits > 1) {
            const auto reply = dp::readReply(block, static_cast<std::uint32_t>(waits - 1));
            EXPECT_EQ(reply.status, dp::ReplyStatus::Taken) << "request " << waits - 1;
            flagAtReply.push_back(words[dp::kOffDevice / 4]);
        }
        if (waits > 2)
            return false;
        EXPECT_TRUE(dp::writeRequest(block, static_cast<std::uint32_t>(waits), 64, 48, kFrame));
        return true;
    };
    EXPECT_EQ(gauge::serveRequests(block, wait, gauge::inferOnNet(*net, block)), gauge::kExitStopped);
    EXPECT_EQ(flagAtReply, (std::vector<std::uint32_t>{0u, 0u}));
    EXPECT_EQ(dp::BlockState(words[dp::kOffState / 4]), dp::BlockState::Ready);
}
