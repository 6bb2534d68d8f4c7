// The status pushes of one panel against scripted sources and a test clock: first tick posts,
// later ticks only changes, the 250 ms face comparison, the one-second render throttle, the lease
// and the live-state rules.
#include "panel/status_pushes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvane;

namespace {

// Nanoseconds in a millisecond. Ticks are given in nanoseconds, while the lease and the presence
// time are in milliseconds.
constexpr uint64_t kMs = 1000000;

// count fills both count and detected_count, so changing it moves two fields of the posted body.
nlohmann::json faceSnapshot(int status, int count, int error) {
    return {{"status_code", status}, {"count", count},          {"max_faces", 4},         {"detected_count", count},
            {"rejected_count", 0},   {"limited_count", 0},      {"beauty_enabled", true}, {"detector_passes", 1},
            {"error", error},        {"skin_hue_degrees", 21.5}};
}

// The sources read these fields at poll time, so a test changes a field between ticks and sees the
// effect on the next one. The lambdas capture this, so a Rig must stay where it was built. The
// lease starts at 99, a value no tick in these tests writes, so a lease that was never set stands
// out.
struct Rig {
    int status = 1, count = 1, error = 0;
    double inference = 7.9;
    LiveInputs live{1, 3, 0};
    double renderRate = 30;
    std::string effect = "ok";
    std::optional<nlohmann::json> notice;
    uint64_t lease = 99;
    std::vector<uint64_t> renderElapsed;
    std::vector<nlohmann::json> posted;

    StatusPushes pushes{StatusSources{
        [this](uint64_t) { return faceSnapshot(status, count, error); },
        [this] { return inference; },
        [this] { return live; },
        [this](uint64_t elapsed) {
            // Grows only when the source is really read, which is how the throttle test sees both
            // the reads and the elapsed time passed to them.
            renderElapsed.push_back(elapsed);
            return nlohmann::json{{"render_calls_per_second", renderRate}, {"effect", effect}, {"known", true}};
        },
        [this] { return notice; },
        [this](uint64_t value) { lease = value; },
    }};

    // One panel tick at t (nanoseconds) with the view in place; returns the types posted.
    std::vector<std::string> tick(uint64_t t, bool visible = true) {
        // Leaves only this tick's messages in posted. The poll order below fixes the order of the
        // returned types, which the tests compare as a sequence.
        posted.clear();
        const auto post = [this](const nlohmann::json& message) { posted.push_back(message); };
        pushes.pollNotice(post);
        pushes.pollFaceBeauty(visible, t, post);
        pushes.pollLive(t, post);
        pushes.pollRenderNotice(t, post);
        std::vector<std::string> types;
        for (const auto& message : posted) {
            EXPECT_EQ(message.at("protocol"), 1);
            types.push_back(message.at("type"));
        }
        return types;
    }
};

using Types = std::vector<std::string>;

} // namespace

TEST(StatusPushes, FirstTickPostsEachOnceThenOnlyChanges) {
    Rig rig;
    const uint64_t t0 = 5000 * kMs;
    // Presence starts fresh at t0. The tenth tick comes 2000 ms later, the greatest age that still
    // counts as fresh, so the live state holds through the whole loop.
    rig.live.presenceAtMs = 5000;
    EXPECT_EQ(rig.tick(t0), (Types{"face.beauty", "live.status", "render.notice"}));
    for (uint64_t i = 1; i <= 10; ++i)
        EXPECT_TRUE(rig.tick(t0 + i * 200 * kMs).empty()) << "tick " << i;
}

TEST(StatusPushes, FaceBodyRenamesTheSnapshot) {
    // 12.9 ms becomes 12: the inference time is truncated, not rounded.
    const nlohmann::json body = faceBeautyBody(faceSnapshot(2, 3, 0), 12.9);
    EXPECT_EQ(body, (nlohmann::json{{"status", 2},
                                    {"count", 3},
                                    {"maxFaces", 4},
                                    {"detectedCount", 3},
                                    {"rejectedCount", 0},
                                    {"limitedCount", 0},
                                    {"beautyEnabled", true},
                                    {"detectorPasses", 1},
                                    {"inferenceMs", 12},
                                    {"error", 0},
                                    {"skinHue", 21.5}}));
    nlohmann::json missing = faceSnapshot(1, 1, 0);
    // A missing field throws instead of taking a default, and a fractional count throws instead of
    // being cut to a whole number.
    missing.erase("limited_count");
    EXPECT_ANY_THROW(faceBeautyBody(missing, 0));
    nlohmann::json fractional = faceSnapshot(1, 1, 0);
    fractional["count"] = 1.5;
    EXPECT_ANY_THROW(faceBeautyBody(fractional, 0));
}

TEST(StatusPushes, InferenceTimeWaitsForTheNextQuarterSecondButCountsDoNot) {
    Rig rig;
    uint64_t t = 1000 * kMs;
    rig.tick(t);
    // The first tick compared 7.9 ms, posted as 7. The new value is held back at 1200 ms and goes
    // out at 1250 ms, so exactly 250 ms is enough.
    rig.inference = 40;
    t += 200 * kMs; // 200 ms after the last comparison
    EXPECT_TRUE(rig.tick(t).empty());
    t += 50 * kMs; // 250 ms
    EXPECT_EQ(rig.tick(t), Types{"face.beauty"});
    EXPECT_EQ(rig.posted[0]["value"]["inferenceMs"], 40);

    t += 10 * kMs;
    // Only 10 ms have passed since the last comparison, so the quarter-second wait cannot apply to
    // counts.
    rig.count = 2;
    EXPECT_EQ(rig.tick(t), Types{"face.beauty"}) << "a count change goes out on the next tick";
}

TEST(StatusPushes, LeaseFollowsVisibility) {
    Rig rig;
    rig.tick(3000 * kMs, true);
    // A visible tick sets the lease 2000 ms ahead: 3000 + 2000 = 5000. A hidden tick writes 0 at
    // once, and the next visible one starts again from its own time, 3400 + 2000.
    EXPECT_EQ(rig.lease, 5000u);
    rig.tick(3200 * kMs, false);
    EXPECT_EQ(rig.lease, 0u);
    rig.tick(3400 * kMs, true);
    EXPECT_EQ(rig.lease, 5400u);
}

TEST(StatusPushes, LeaseIsWrittenEvenWhenTheSnapshotFails) {
    StatusSources sources;
    uint64_t lease = 0;
    // The snapshot throws, yet the lease must read 100 + 2000 = 2100, so the lease has to be
    // written before the snapshot is taken. The sources left unset are not needed by this poll.
    sources.faceSnapshot = [](uint64_t) -> nlohmann::json { throw std::runtime_error("gone"); };
    sources.lease = [&](uint64_t value) { lease = value; };
    StatusPushes pushes(sources);
    EXPECT_THROW(pushes.pollFaceBeauty(true, 100 * kMs, [](const nlohmann::json&) {}), std::runtime_error);
    EXPECT_EQ(lease, 2100u);
}

TEST(StatusPushes, LiveStates) {
    const uint64_t now = 10000;
    // A solo flag of 0 gives group and off, and 2 gives solo and off, whatever the presence. With
    // the flag at 1, an age of 2000 ms still counts, while 2001 ms or a time ahead of now gives
    // unknown, as do codes 0 and 6. A fourth input of 2 turns single into main and code 4 into
    // checking, but does not outlast the age limit.
    const struct {
        LiveInputs inputs;
        const char* mode;
        const char* state;
    } cases[] = {
        {{0, 3, now}, "group", "off"},           {{1, 2, now}, "solo", "none"}, {{1, 3, now - 2000}, "solo", "single"},
        {{1, 4, now - 2001}, "solo", "unknown"}, {{1, 5, now}, "solo", "over"}, {{1, 0, now}, "solo", "unknown"},
        {{1, 6, now}, "solo", "unknown"},        {{2, 3, now}, "solo", "off"},  {{1, 3, now + 5}, "solo", "unknown"},
        {{1, 3, now, 1}, "solo", "single"},      {{1, 3, now, 2}, "solo", "main"}, {{1, 4, now, 2}, "solo", "checking"},
        {{1, 3, now - 2001, 2}, "solo", "unknown"},
    };
    for (const auto& c : cases) {
        const nlohmann::json body = liveStatusBody(c.inputs, now);
        EXPECT_EQ(body, (nlohmann::json{{"mode", c.mode}, {"state", c.state}}))
            << c.inputs.soloFlag << " " << c.inputs.presenceCode << " " << c.inputs.presenceAtMs;
    }
}

TEST(StatusPushes, LiveModeSwitchAndForgetting) {
    Rig rig;
    uint64_t t = 8000 * kMs;
    rig.live = {1, 3, 8000};
    rig.tick(t);
    // Presence stays the same and only the flag changes, so the push comes from the mode switch
    // alone.
    rig.live = {0, 3, 8000};
    t += 200 * kMs;
    EXPECT_EQ(rig.tick(t), Types{"live.status"});
    EXPECT_EQ(rig.posted[0]["value"], (nlohmann::json{{"mode", "group"}, {"state", "off"}}));
    // The inputs do not change after this, so the next push can only come from the dropped body.
    rig.pushes.forgetLive();
    t += 200 * kMs;
    EXPECT_EQ(rig.tick(t), Types{"live.status"}) << "a forgotten body goes out again";
}

TEST(StatusPushes, RenderNoticeIsThrottledAndIgnoresTheCallRate) {
    Rig rig;
    // With solo on, the presence time of 0 would be 2000 ms old on the first tick and 3000 ms on
    // the second, turning single into unknown and adding a live.status push.
    rig.live.soloFlag = 0; // keeps the live body still
    uint64_t t = 2000 * kMs;
    rig.tick(t);
    ASSERT_EQ(rig.renderElapsed, (std::vector<uint64_t>{t})) << "the first poll passes the raw clock";
    // The render notice is polled last, so it is the last message posted.
    EXPECT_FALSE(rig.posted.back()["value"].contains("render_calls_per_second"));

    // A full second has passed, so the source is read again and gets the time since the last read,
    // but the body without the rate is unchanged.
    rig.renderRate = 12;
    t += 1000 * kMs;
    EXPECT_EQ(rig.tick(t), Types{}) << "the call rate alone never pushes";
    EXPECT_EQ(rig.renderElapsed.back(), 1000 * kMs);

    // 200 ms after the last read the change goes unseen; another 800 ms makes the full second, and
    // it is posted.
    rig.effect = "fallback";
    t += 200 * kMs;
    EXPECT_TRUE(rig.tick(t).empty()) << "within a second of the last poll";
    t += 800 * kMs;
    EXPECT_EQ(rig.tick(t), Types{"render.notice"});

    // Differs from the posted fallback, so there is a change to send; without the cleared
    // throttle, 200 ms would be too soon to read it.
    rig.effect = "ok";
    rig.pushes.clearRenderThrottle();
    t += 200 * kMs;
    EXPECT_EQ(rig.tick(t), Types{"render.notice"}) << "a cleared throttle reads at once";
}

TEST(StatusPushes, UpdateNotice) {
    Rig rig;
    uint64_t t = 1000 * kMs;
    rig.tick(t);
    EXPECT_EQ(rig.posted.size(), 3u) << "no notice service, no push";
    // Even an idle notice is posted the first time, and the same one again stays silent. All ticks
    // here end by 1600 ms, before the presence time of 0 turns stale or a second render read falls
    // due, so no other type joins in.
    rig.notice = nlohmann::json{{"state", "idle"}, {"notice", nullptr}};
    EXPECT_EQ(rig.tick(t += 200 * kMs), Types{"update.notice"});
    EXPECT_TRUE(rig.tick(t += 200 * kMs).empty());
    rig.notice = nlohmann::json{{"state", "available"},
                                {"notice", {{"id", std::string(36, 'a')}, {"version", "5.0"}, {"notes", "新"}}}};
    EXPECT_EQ(rig.tick(t += 200 * kMs), Types{"update.notice"});
}
