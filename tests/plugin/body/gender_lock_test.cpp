// The gender vote lock on scripted probabilities: decisions, the male lock yielding, re-verification
// after a gap, suspicion of another person and its end.
#include "body/gender_lock.h"

#include <gtest/gtest.h>

#include <vector>

namespace body_shape {
namespace {

constexpr float kFrontal = 0.1f; // frontality ratio of a face looking at the camera
constexpr float kProfile = 0.4f; // turned, but not so far that the vote is refused

// Feeds frontal votes 0.5 s apart from `t`; returns the time after the last.
double feed(GenderLock& lock, double t, const std::vector<float>& votes, float ratio = kFrontal) {
    for (float p : votes) {
        lock.update(t, p, ratio);
        t += 0.5;
    }
    return t;
}

TEST(GenderLock, DecisionsOverTheVotes) {
    struct Case {
        const char* name;
        std::vector<float> votes;
        std::int32_t state;
    };
    const Case cases[] = {
        {"three strong votes never decide", {0.99f, 0.99f, 0.99f}, kUndecided},
        {"four strong votes: female", {0.99f, 0.99f, 0.99f, 0.99f}, kFemale},
        {"all 0.9: female", {0.9f, 0.9f, 0.9f, 0.9f}, kFemale},
        {"high mean without certain votes", {0.86f, 0.87f, 0.88f, 0.89f}, kUndecided},
        {"low votes: male", {0.1f, 0.2f, 0.3f, 0.2f}, kMale},
        {"mixed", {0.1f, 0.9f, 0.2f, 0.95f}, kUndecided},
        {"refused attempts do not vote", {-1, -1, -1, -1, 0.99f, 0.99f, 0.99f}, kUndecided},
    };
    for (const Case& c : cases) {
        GenderLock lock;
        feed(lock, 100, c.votes);
        EXPECT_EQ(lock.state, c.state) << c.name;
    }
    // Votes of a turned face (ratio 0.5 or more) are not counted.
    GenderLock turned;
    feed(turned, 100, {0.99f, 0.99f, 0.99f, 0.99f}, 0.5f);
    EXPECT_EQ(turned.count, 0);
}

TEST(GenderLock, MaleYieldsToOneStrongFrontalFemaleVote) {
    GenderLock lock;
    double t = feed(lock, 100, {0.1f, 0.1f, 0.1f, 0.1f});
    ASSERT_EQ(lock.state, kMale);
    lock.update(t, 0.96f, kFrontal);
    EXPECT_EQ(lock.state, kUndecided);
    EXPECT_EQ(lock.count, 1); // counting starts again from this vote
    // A strong vote from a turned face does not break the male lock.
    GenderLock other;
    t = feed(other, 100, {0.1f, 0.1f, 0.1f, 0.1f});
    other.update(t, 0.96f, kProfile);
    EXPECT_EQ(other.state, kMale);
}

TEST(GenderLock, MaleBecomesFemaleOnlyAfterTenSeconds) {
    GenderLock lock;
    double t = feed(lock, 100, {0.2f, 0.2f, 0.2f, 0.2f});
    ASSERT_EQ(lock.state, kMale);
    // Female votes from a turned face (not strong enough to reset): the majority turns female.
    t = feed(lock, t, std::vector<float>(12, 0.94f), kProfile);
    EXPECT_EQ(lock.state, kMale); // fewer than 10 s since the male state was set
    t = feed(lock, t + 5, {0.94f}, kProfile);
    EXPECT_EQ(lock.state, kFemale);
}

TEST(GenderLock, LapseKeepsAFemaleUnderRecheckAndTwoStrongLowVotesEndIt) {
    GenderLock lock;
    double t = feed(lock, 100, {0.99f, 0.99f, 0.99f, 0.99f});
    lock.lapse(5);
    EXPECT_TRUE(lock.recheck);
    EXPECT_EQ(lock.state, kFemale);
    EXPECT_EQ(lock.count, 0);
    t = feed(lock, t + 5, {0.2f, 0.25f});
    EXPECT_EQ(lock.state, kUndecided);
    EXPECT_FALSE(lock.recheck);
}

TEST(GenderLock, RecheckConfirmsWithFourStrongVotes) {
    GenderLock lock;
    double t = feed(lock, 100, {0.99f, 0.99f, 0.99f, 0.99f});
    lock.lapse(10);
    t = feed(lock, t + 10, {0.97f, 0.98f, 0.99f});
    EXPECT_TRUE(lock.recheck);
    feed(lock, t, {0.96f});
    EXPECT_FALSE(lock.recheck);
    EXPECT_EQ(lock.state, kFemale);
}

TEST(GenderLock, LongLapseOrNonFemaleForgets) {
    GenderLock female;
    feed(female, 100, {0.99f, 0.99f, 0.99f, 0.99f});
    female.lapse(31);
    EXPECT_EQ(female.state, kUndecided);
    EXPECT_FALSE(female.recheck);
    GenderLock male;
    feed(male, 100, {0.1f, 0.1f, 0.1f, 0.1f});
    male.lapse(3);
    EXPECT_EQ(male.state, kUndecided);
}

TEST(GenderLock, SuspicionDropsTheLockOnThreeLowFrontalVotes) {
    GenderLock lock;
    double t = feed(lock, 100, {0.99f, 0.99f, 0.99f, 0.99f});
    t = feed(lock, t, {0.2f});
    EXPECT_TRUE(lock.suspect);
    EXPECT_EQ(lock.state, kFemale);
    t = feed(lock, t, {0.2f});
    EXPECT_EQ(lock.state, kFemale);
    feed(lock, t, {0.2f});
    EXPECT_EQ(lock.state, kUndecided);
    EXPECT_FALSE(lock.suspect);
}

TEST(GenderLock, SuspicionEndsOnFourStrongVotesOrAfterFifteenSeconds) {
    GenderLock lock;
    double t = feed(lock, 100, {0.99f, 0.99f, 0.99f, 0.99f});
    t = feed(lock, t, {0.5f, 0.95f, 0.95f, 0.95f});
    EXPECT_TRUE(lock.suspect);
    t = feed(lock, t, {0.95f});
    EXPECT_FALSE(lock.suspect);
    EXPECT_EQ(lock.state, kFemale);

    lock.jump(t);
    EXPECT_TRUE(lock.suspect);
    lock.update(t + 15.5, -1, -1);
    EXPECT_FALSE(lock.suspect);
}

TEST(GenderLock, SevenUncertainRecentVotesDropTheLock) {
    GenderLock lock;
    double t = feed(lock, 100, std::vector<float>(12, 0.99f));
    t = feed(lock, t, {0.6f, 0.8f, 0.7f, 0.8f, 0.6f, 0.8f});
    EXPECT_EQ(lock.state, kFemale);
    feed(lock, t, {0.7f});
    EXPECT_EQ(lock.state, kUndecided);
}

TEST(GenderLock, HeadJumpResetsAMaleLock) {
    GenderLock lock;
    feed(lock, 100, {0.1f, 0.1f, 0.1f, 0.1f});
    lock.jump(103);
    EXPECT_EQ(lock.state, kUndecided);
    EXPECT_EQ(lock.count, 0);
}

} // namespace
} // namespace body_shape
