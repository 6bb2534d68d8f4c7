// Bands of rows run side by side: every row once, whatever the band count and whichever way a named
// stage runs, failures brought back to the caller, and the helpers reusable run after run.
#include "face/row_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace orvane::face_detail {
namespace {

TEST(RowBands, EveryRowIsWorkedOnceInConsecutiveBands) {
    for (const std::size_t threads : {0u, 1u, 2u, 4u, 7u}) {
        RowBands bands(threads);
        for (const auto& [first, last] :
             {std::pair{0, 640}, std::pair{5, 6}, std::pair{100, 100}, std::pair{-20, 47}, std::pair{3, 40}}) {
            std::vector<std::atomic<int>> hits(static_cast<std::size_t>(std::max(0, last - first)));
            std::atomic<int> calls{0}, shortBands{0};
            bands.run(first, last, [&](std::int32_t from, std::int32_t to) {
                ++calls;
                EXPECT_LT(from, to);
                shortBands += to - from < 16 ? 1 : 0;
                for (std::int32_t y = from; y < to; ++y)
                    ++hits[static_cast<std::size_t>(y - first)];
            });
            for (const auto& h : hits)
                EXPECT_EQ(h.load(), 1) << threads << " " << first << ".." << last;
            // Bands hold at least 16 rows (but for a single short one), a few per thread at most.
            const int most = static_cast<int>(std::max<std::size_t>(threads, 1) * RowBands::kBandsPerThread);
            EXPECT_LE(calls.load(), threads > 1 ? most : 1);
            if (calls.load() > 1) {
                EXPECT_EQ(shortBands.load(), 0);
            }
        }
    }
}

TEST(RowBands, ANamedStageWorksEveryRowOnceWhicheverWayItRuns) {
    RowBands bands(4);
    int alone = 0;
    for (int run = 0; run < 20; ++run) {
        std::vector<std::atomic<int>> hits(640);
        std::atomic<int> calls{0};
        inRowBands(&bands, BandedStage::MaskMerge, 0, 640, [&](std::int32_t from, std::int32_t to) {
            ++calls;
            for (std::int32_t y = from; y < to; ++y)
                ++hits[static_cast<std::size_t>(y)];
        });
        for (const auto& h : hits)
            ASSERT_EQ(h.load(), 1) << "run " << run;
        alone += calls.load() == 1 ? 1 : 0;
    }
    // Each way is measured early on (the second run works alone), and neither is given up for good.
    EXPECT_GE(alone, 1);
    EXPECT_LT(alone, 20);
}

TEST(RowBands, AFailureInAnyBandReachesTheCallerAndTheHelpersGoOn) {
    RowBands bands(4);
    EXPECT_THROW(bands.run(0, 640,
                           [](std::int32_t from, std::int32_t) {
                               if (from > 0)
                                   throw std::runtime_error("band failed");
                           }),
                 std::runtime_error);
    std::atomic<int> rows{0};
    bands.run(0, 640, [&](std::int32_t from, std::int32_t to) { rows += to - from; });
    EXPECT_EQ(rows.load(), 640);
}

TEST(RowBands, WithoutHelpersEverythingRunsOnTheCaller) {
    std::vector<std::int32_t> seen;
    inRowBands(nullptr, BandedStage::Other, 2, 9, [&](std::int32_t from, std::int32_t to) {
        seen.push_back(from);
        seen.push_back(to);
    });
    EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 9}));
    inRowBands(nullptr, BandedStage::Other, 9, 2,
               [&](std::int32_t, std::int32_t) { FAIL() << "an empty range has no band"; });
}

} // namespace
} // namespace orvane::face_detail
