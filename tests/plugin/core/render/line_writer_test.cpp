// The render road's lines reach the log from the writer thread, in order, none lost or doubled
// when the ring is full or a line is too long for it, and posting one allocates nothing.
#include "core/render/lines/line_ring.h"
#include "core/render/lines/line_writer.h"

#include "failing_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::render_lines {
namespace {

// What a sink received, with the thread each line was logged on.
struct Received {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    std::chrono::milliseconds delay{0}; // a slow log

    LineWriter::Sink sink() {
        return [this](std::string_view line) {
            std::this_thread::sleep_for(delay);
            const std::lock_guard lock(mutex);
            lines.emplace_back(line);
            threads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<std::string> take() {
        const std::lock_guard lock(mutex);
        return lines;
    }
};

std::string numbered(int thread, int n) {
    return "[orvane test] thread=" + std::to_string(thread) + " n=" + std::to_string(n);
}

TEST(LineWriterTest, PostedLinesAreLoggedInOrderOnTheWriterThread) {
    Received received;
    LineWriter writer(received.sink());
    writer.start();
    const std::string longest(LineRing::kLineBytes, 'x');
    const std::vector<std::string> sent = {"[orvane a] one", "", "[orvane b] two=%s%d", longest};
    for (const std::string& line : sent)
        writer.log(line);
    writer.flush();
    EXPECT_EQ(received.take(), sent);
    for (std::thread::id id : received.threads)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST(LineWriterTest, WithoutAWriterOrForALineTooLongTheLineIsLoggedAtOnce) {
    Received received;
    LineWriter writer(received.sink());
    writer.log("[orvane a] before start");
    ASSERT_EQ(received.take().size(), 1u);
    EXPECT_EQ(received.threads[0], std::this_thread::get_id());

    writer.start();
    const std::string tooLong(LineRing::kLineBytes + 1, 'y');
    writer.log(tooLong);
    EXPECT_EQ(received.take().back(), tooLong); // logged before log() returned
    writer.stop();
    writer.log("[orvane a] after stop");
    EXPECT_EQ(received.take().back(), "[orvane a] after stop");
}

TEST(LineWriterTest, ManyWritersOverASlowLogLoseAndDoubleNothing) {
    Received received;
    received.delay = std::chrono::milliseconds(1);
    std::vector<std::string> sent;
    constexpr int kThreads = 4, kLines = 60; // more than the ring holds while the log is slow
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kLines; ++n)
            sent.push_back(numbered(t, n));
    {
        LineWriter writer(received.sink());
        writer.start();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&writer, t] {
                for (int n = 0; n < kLines; ++n)
                    writer.log(numbered(t, n));
            });
        for (std::thread& thread : threads)
            thread.join();
    } // the writer stops: what was posted is logged first
    std::vector<std::string> got = received.take();
    std::sort(got.begin(), got.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(got, sent);
}

TEST(LineWriterTest, PostingALineAllocatesNothing) {
    Received received;
    LineWriter writer(received.sink());
    writer.start();
    const std::string line = "[orvane body_multi] people=2 frames=30 render_ms_med=4.00";
    for (int i = 0; i < 3 * static_cast<int>(LineRing::kSlots); ++i) {
        {
            const test::FailingAllocation failing(1);
            writer.log(line);
            ASSERT_FALSE(failing.fired()) << "line " << i;
        }
        if (i % 8 == 7)
            writer.flush(); // keeps the ring from filling (a full ring logs at once)
    }
    writer.flush();
    EXPECT_EQ(received.take().size(), 3 * LineRing::kSlots);
}

TEST(LineRingTest, AFullRingRefusesUntilTheReaderFreesASlot) {
    LineRing ring;
    for (size_t i = 0; i < LineRing::kSlots; ++i)
        ASSERT_TRUE(ring.push("line " + std::to_string(i)));
    EXPECT_FALSE(ring.push("one too many"));
    std::vector<std::string> taken;
    EXPECT_EQ(ring.drain([&](std::string_view line) { taken.emplace_back(line); }), LineRing::kSlots);
    EXPECT_EQ(taken.front(), "line 0");
    EXPECT_EQ(taken.back(), "line " + std::to_string(LineRing::kSlots - 1));
    EXPECT_TRUE(ring.push("after"));
    EXPECT_EQ(ring.drain([&](std::string_view line) { EXPECT_EQ(line, "after"); }), 1u);
    EXPECT_EQ(ring.drain([](std::string_view) { ADD_FAILURE(); }), 0u);
}

} // namespace
} // namespace orvane::render_lines
