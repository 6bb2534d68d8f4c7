// The serving loop against an in-memory block: stop handling, replies, size refusals and the
// five-failures rule.

#include "depth/exit_codes.h"
#include "depth/serving_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace dp = body_multi::depthproto;

namespace {

struct TestBlock {
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(dp::kBlockSize / 4, 0);
    dp::BlockView view() { return dp::BlockView(reinterpret_cast<std::byte*>(words.data())); }
    std::uint32_t at(std::size_t offset) const { return words[offset / 4]; }
};

// Plays the plug-in between the helper's waits: each wait runs the next scripted step; when the
// script is used up the wait reports a vanished parent.
struct Script {
    std::deque<std::function<void()>> steps;
    int waits = 0;
    gauge::WaitFn wait() {
        return [this] {
            ++waits;
            if (steps.empty())
                return false;
            auto step = std::move(steps.front());
            steps.pop_front();
            step();
            return true;
        };
    }
};

std::vector<std::uint8_t> frame(int w, int h) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 100);
}

// Succeeds with a 2 x 1 map made from the first pixel unless the frame's first byte is 0.
std::optional<gauge::DepthMap> firstPixelDepth(std::span<const std::uint8_t> f, int, int) {
    if (f[0] == 0)
        return std::nullopt;
    return gauge::DepthMap{2, 1, {static_cast<float>(f[0]), 1.0f}};
}

} // namespace

TEST(GaugeServingLoop, FreshBlockWaitsUntilSequenceOne) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    Script script;
    int calls = 0;
    script.steps.push_back([] {});
    script.steps.push_back([&] { ASSERT_TRUE(dp::writeRequest(block.view(), 1, 2, 2, frame(2, 2))); });
    auto infer = [&](std::span<const std::uint8_t> f, int w, int h) {
        ++calls;
        return firstPixelDepth(f, w, h);
    };
    EXPECT_EQ(gauge::serveRequests(block.view(), script.wait(), infer), gauge::kExitStopped);
    EXPECT_EQ(calls, 1);
    const auto reply = dp::readReply(block.view(), 1);
    ASSERT_EQ(reply.status, dp::ReplyStatus::Taken);
    EXPECT_EQ(reply.reply.map, (std::vector<float>{100.0f, 1.0f}));
    EXPECT_EQ(script.waits, 3);
}

TEST(GaugeServingLoop, StopWithPendingRequestEndsWithoutAnswering) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    ASSERT_TRUE(dp::writeRequest(block.view(), 1, 2, 2, frame(2, 2)));
    dp::writeStop(block.view());
    Script script;
    EXPECT_EQ(gauge::serveRequests(block.view(), script.wait(), firstPixelDepth), gauge::kExitStopped);
    EXPECT_EQ(block.at(dp::kOffReplySeq), 0u);
    EXPECT_EQ(script.waits, 0);
}

TEST(GaugeServingLoop, OutOfRangeFrameAndOversizedMapAreFailedReplies) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    Script script;
    int calls = 0;
    auto infer = [&](std::span<const std::uint8_t>, int, int) -> std::optional<gauge::DepthMap> {
        ++calls;
        return gauge::DepthMap{271, 270, std::vector<float>(271 * 270, 1.0f)};
    };
    // The plug-in never sends a 641-pixel frame; write it raw as a broken sender would.
    block.words[dp::kOffWidth / 4] = 641;
    block.words[dp::kOffHeight / 4] = 10;
    block.words[dp::kOffRequestSeq / 4] = 1;
    script.steps.push_back([&] {
        EXPECT_EQ(block.at(dp::kOffReplySeq), 1u);
        EXPECT_EQ(block.at(dp::kOffError), 1u);
        EXPECT_EQ(block.at(dp::kOffMapWidth), 0u);
        EXPECT_EQ(calls, 0);
        ASSERT_TRUE(dp::writeRequest(block.view(), 2, 4, 4, frame(4, 4)));
    });
    EXPECT_EQ(gauge::serveRequests(block.view(), script.wait(), infer), gauge::kExitStopped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(block.at(dp::kOffReplySeq), 2u);
    EXPECT_EQ(block.at(dp::kOffError), 1u);
    EXPECT_EQ(block.at(dp::kOffMapWidth), 0u);
    // Nothing was written into the map area.
    EXPECT_EQ(block.at(dp::kOffMap), 0u);
}

TEST(GaugeServingLoop, FifthFailureInARowEndsWithCodeEight) {
    // Four failures, a success, four failures: still serving; one more failure ends it.
    TestBlock block;
    dp::initialiseBlock(block.view());
    dp::writeReady(block.view(), 1.0f, false);
    const std::vector<bool> good = {false, false, false, false, true, false, false, false, false, false};
    Script script;
    std::uint32_t sequence = 0;
    auto send = [&](bool ok) {
        auto f = frame(1, 1);
        f[0] = ok ? 50 : 0;
        ASSERT_TRUE(dp::writeRequest(block.view(), ++sequence, 1, 1, f));
    };
    for (std::size_t i = 0; i < good.size(); ++i) {
        script.steps.push_back([&, i] {
            if (i == good.size() - 1) {
                EXPECT_EQ(block.at(dp::kOffState), 1u) << "still ready after nine requests";
            }
            send(good[i]);
        });
    }
    EXPECT_EQ(gauge::serveRequests(block.view(), script.wait(), firstPixelDepth), gauge::kExitTooManyFailures);
    EXPECT_EQ(sequence, 10u);
    EXPECT_EQ(block.at(dp::kOffReplySeq), 10u);
    EXPECT_EQ(block.at(dp::kOffState), 2u);
    EXPECT_EQ(block.view().loadI32(dp::kOffExitCode), 8);
}
