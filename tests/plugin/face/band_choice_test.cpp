// The per-stage choice between banded runs and runs on the calling thread alone, fed with made-up
// run times: it measures both ways, keeps to the faster, tries the other now and then, follows a
// change of load, ignores a lone slow run and keeps stages apart.
#include "face/band_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace orvane::face_detail {
namespace {

using std::chrono::nanoseconds;

// Nanoseconds per row a run takes, by the way it goes and the run's number.
using Cost = std::function<double(bool banded, int run)>;

// Runs `count` runs of `rows` rows of a stage through the choice and returns the ways taken
// ('b' banded, 'a' alone).
std::string runs(BandChoice& choice, BandedStage stage, int count, const Cost& cost, std::int64_t rows = 100,
                 int firstRun = 0) {
    std::string ways;
    for (int k = firstRun; k < firstRun + count; ++k) {
        const bool banded = choice.banded(stage);
        ways += banded ? 'b' : 'a';
        choice.record(stage, banded, rows,
                      nanoseconds(static_cast<std::int64_t>(cost(banded, k) * static_cast<double>(rows))));
    }
    return ways;
}

int taken(const std::string& ways, char way) {
    return static_cast<int>(std::count(ways.begin(), ways.end(), way));
}

// The retries of the way not taken among a stage's runs [from, to) (counted from its first run).
int retriesBetween(int from, int to) {
    int n = 0;
    for (int k = from; k < to; ++k)
        n += k % static_cast<int>(BandChoice::kRetryEvery) == static_cast<int>(BandChoice::kRetryEvery) - 1 ? 1 : 0;
    return n;
}

TEST(BandChoice, MeasuresBothWaysThenKeepsToTheFasterTryingTheOtherNowAndThen) {
    struct Case {
        const char* name;
        double banded, alone; // ns per row
        char faster;
    };
    for (const Case& c : {Case{"quiet machine", 300.0, 1000.0, 'b'}, Case{"busy machine", 2500.0, 1000.0, 'a'},
                          Case{"a tie stays banded", 1000.0, 1000.0, 'b'}}) {
        BandChoice choice;
        const std::string ways =
            runs(choice, BandedStage::MaskMerge, 66, [&](bool banded, int) { return banded ? c.banded : c.alone; });
        EXPECT_EQ(ways.substr(0, 2), "ba") << c.name;
        EXPECT_EQ(choice.tally().banded, static_cast<std::uint64_t>(taken(ways, 'b'))) << c.name;
        EXPECT_EQ(choice.tally().alone, static_cast<std::uint64_t>(taken(ways, 'a'))) << c.name;
        const char other = c.faster == 'b' ? 'a' : 'b';
        // After the first two runs: the faster way but for one retry of the other in every eight runs.
        const std::string after = ways.substr(2);
        EXPECT_EQ(taken(after, other), retriesBetween(2, 66)) << c.name << " " << ways;
        EXPECT_EQ(after.find(std::string(2, other)), std::string::npos) << c.name << " " << ways;
    }
}

TEST(BandChoice, ComparesTimePerRowNotPerRun) {
    BandChoice choice;
    // Banded runs cover four times the rows in twice the time: faster per row.
    const auto way = [&](bool banded) {
        const std::int64_t rows = banded ? 400 : 100;
        choice.record(BandedStage::Cut, banded, rows, nanoseconds(banded ? 200'000 : 100'000));
    };
    for (int k = 0; k < 3; ++k) {
        way(true);
        way(false);
    }
    const std::string ways =
        runs(choice, BandedStage::Cut, 7, [](bool banded, int) { return banded ? 500.0 : 1000.0; });
    EXPECT_EQ(ways.substr(ways.size() - 3), "bbb") << ways;
    EXPECT_LE(taken(ways, 'a'), 1) << ways;
}

TEST(BandChoice, FollowsTheMachineFromQuietToBusyAndBack) {
    BandChoice choice;
    const BandedStage stage = BandedStage::NeckWeights;
    // Quiet: bands win. Busy from run 40: each banded run waits for processors and loses. Quiet
    // again from run 120.
    const Cost load = [](bool banded, int run) {
        const bool busy = run >= 40 && run < 120;
        return banded ? (busy ? 3000.0 : 300.0) : (busy ? 1200.0 : 1000.0);
    };
    const std::string quiet = runs(choice, stage, 40, load);
    const std::string busy = runs(choice, stage, 80, load, 100, 40);
    const std::string calm = runs(choice, stage, 80, load, 100, 120);
    EXPECT_EQ(taken(quiet.substr(2), 'a'), retriesBetween(2, 40)) << quiet;
    // Within a few runs of the change the stage runs alone, banded only on its retries.
    EXPECT_EQ(busy.substr(BandChoice::kKept).find("bb"), std::string::npos) << busy;
    EXPECT_EQ(taken(busy.substr(40), 'a'), 40 - retriesBetween(80, 120)) << busy;
    // Back to bands after a few retries have seen them win again.
    EXPECT_EQ(calm.substr(40).find("aa"), std::string::npos) << calm;
    EXPECT_EQ(taken(calm.substr(40), 'b'), 40 - retriesBetween(160, 200)) << calm;
}

TEST(BandChoice, ALoneSlowRunDoesNotTipTheChoice) {
    BandChoice choice;
    const std::string ways = runs(choice, BandedStage::MeshCrop, 40, [](bool banded, int run) {
        if (banded && run == 20)
            return 50'000.0; // the process was descheduled once
        return banded ? 300.0 : 1000.0;
    });
    EXPECT_EQ(ways.substr(21).find("aa"), std::string::npos) << ways;
    EXPECT_EQ(taken(ways.substr(2), 'a'), retriesBetween(2, 40)) << ways;
}

TEST(BandChoice, StagesChooseApartAndEmptyRunsAreIgnored) {
    BandChoice choice;
    runs(choice, BandedStage::ProtectCap, 20, [](bool banded, int) { return banded ? 3000.0 : 1000.0; });
    // Another stage starts afresh, banded.
    EXPECT_TRUE(choice.banded(BandedStage::ProtectUnite));
    // A run of no rows says nothing about either way.
    BandChoice fresh;
    EXPECT_TRUE(fresh.banded(BandedStage::BodyRows));
    fresh.record(BandedStage::BodyRows, true, 0, nanoseconds(1'000'000));
    EXPECT_TRUE(fresh.banded(BandedStage::BodyRows));
    const std::string rest =
        runs(choice, BandedStage::ProtectCap, 16, [](bool banded, int) { return banded ? 3000.0 : 1000.0; });
    EXPECT_EQ(taken(rest, 'b'), retriesBetween(20, 36)) << rest;
}

} // namespace
} // namespace orvane::face_detail
