// The pace of a worker's answers: the longest recent gap between captures and, for the answers a
// reader takes, the longest recent delay, and the age up to which the answer in hand counts.
#include "pace/answer_pace.h"

#include <gtest/gtest.h>

namespace worker_pace {
namespace {

TEST(AnswerPace, IsTheLongestOfTheLastEightGaps) {
    AnswerPace pace;
    EXPECT_EQ(pace.gap(), 0.0);
    EXPECT_EQ(pace.limit(0.5, 3), 0.5) << "no pace before two answers";
    pace.answer(10.0);
    pace.answer(10.0);
    pace.answer(9.0);
    EXPECT_EQ(pace.gap(), 0.0) << "a repeat or an older answer adds no gap";
    pace.answer(11.0);
    for (int i = 1; i <= 7; ++i)
        pace.answer(11.0 + 0.25 * i);
    EXPECT_DOUBLE_EQ(pace.gap(), 1.0);
    EXPECT_DOUBLE_EQ(pace.limit(0.5, 3), 3.0);
    pace.answer(11.0 + 0.25 * 8);
    EXPECT_DOUBLE_EQ(pace.gap(), 0.25) << "the long gap is nine answers back";
    EXPECT_DOUBLE_EQ(pace.limit(0.5, 3), 0.75);
}

// The age up to which an answer counts covers the next answer's arrival: three gaps, or a quarter
// more than a gap and the longest delay, and a repeated capture (read again on the next frame, later)
// does not count as a delay.
TEST(TakenPace, AnAnswerCountsUntilTheNextArrivesAtThePace) {
    TakenPace pace;
    EXPECT_EQ(pace.limit(1.0, 3), 1.0) << "no pace before an answer";
    for (int i = 0; i < 4; ++i) {
        const double capture = 10.0 + i / 3.0;
        pace.take(capture, 1.0);
        pace.take(capture, 1.0 + 1.0 / 3); // the same answer on the next frame
    }
    EXPECT_NEAR(pace.delay(), 1.0, 1e-12);
    EXPECT_NEAR(pace.limit(1.0, 3), 1.25 * (1.0 / 3 + 1.0), 1e-12) << "longer than three gaps";
    TakenPace slow;
    slow.take(10.0, 0.2);
    slow.take(12.0, 0.2);
    EXPECT_NEAR(slow.limit(1.0, 3), 6.0, 1e-12) << "three long gaps";
}

} // namespace
} // namespace worker_pace
