// The host verdict state: what start records for each kind of facts, and the generation rules
// that let a stop or a failure win over a check still reading.
#include "shared/host/runtime_state.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace orvane_host;

// Each image sits at the index equal to its role, and the file version, product version and
// strings all come from the same version. Whether a start admits this host therefore depends on
// the version alone.
HostFacts officialHost(Version4 version) {
    HostFacts host;
    for (Role role = 0; role < 3; ++role) {
        ImageFacts& f = host.images[role];
        f.role = role;
        f.fileVersion = f.productVersion = version;
        f.fileFlagsMask = 0x3F;
        f.keptStrings = officialStrings(role, version);
    }
    return host;
}

TEST(HostRuntimeState, BeforeAnyStartNothingIsCheckedAndNothingRenders) {
    RuntimeState state;
    const HostVerdict v = state.verdict();
    EXPECT_FALSE(v.checked);
    EXPECT_FALSE(v.renderingAllowed);
    EXPECT_STREQ(v.code, code::notChecked);
    EXPECT_FALSE(state.renderAllowed());
}

TEST(HostRuntimeState, StartRecordsTheJudgementOfTheFacts) {
    HostFacts mixed = officialHost(Version4::of(30, 2, 3));
    // This image is taken whole from a 30.2.2 host, so its strings agree with its own version.
    // Only the comparison between the three images can refuse it.
    mixed.images[1] = officialHost(Version4::of(30, 2, 2)).images[1];
    struct Case {
        HostFacts facts;
        bool allowed;
        const char* code;
    };
    const Case cases[] = {
        {officialHost(Version4::of(29, 0, 2)), true, code::admittedCandidate},
        {officialHost(Version4::of(30, 2, 4)), false, code::versionNotListed},
        {mixed, false, code::identityMismatch},
    };
    for (const Case& c : cases) {
        RuntimeState state;
        EXPECT_EQ(state.start([&] { return c.facts; }), c.allowed) << c.code;
        EXPECT_EQ(state.renderAllowed(), c.allowed) << c.code;
        const HostVerdict v = state.verdict();
        // Checked holds for the two refused cases as well: it tells that a judgement was made, not
        // that the host was admitted.
        EXPECT_TRUE(v.checked);
        EXPECT_STREQ(v.code, c.code);
        // The recorded version is that of image 0, so the mixed host reports 30.2.3 and not the
        // 30.2.2 of its second image.
        EXPECT_EQ(v.version, c.facts.images[0].fileVersion);
    }
}

TEST(HostRuntimeState, AReaderThatThrowsRecordsCheckFailed) {
    RuntimeState state;
    // A successful start comes first, so the failure below has to replace an open verdict and its
    // version instead of merely leaving the defaults in place.
    state.start([] { return officialHost(Version4::of(30, 2, 3)); });
    // The exception must stay inside start, which turns it into a false result. The lambda spells
    // out its return type because a body that only throws would deduce void.
    EXPECT_FALSE(state.start([]() -> HostFacts { throw std::runtime_error("unreadable"); }));
    const HostVerdict v = state.verdict();
    EXPECT_TRUE(v.checked);
    EXPECT_FALSE(v.renderingAllowed);
    EXPECT_STREQ(v.code, code::checkFailed);
    EXPECT_EQ(v.version, Version4{});
}

TEST(HostRuntimeState, StopClosesAndKeepsTheVersion) {
    RuntimeState state;
    state.start([] { return officialHost(Version4::of(30, 2, 3)); });
    state.stop();
    const HostVerdict v = state.verdict();
    EXPECT_FALSE(v.checked);
    EXPECT_FALSE(state.renderAllowed());
    EXPECT_STREQ(v.code, code::notChecked);
    EXPECT_EQ(v.version, Version4::of(30, 2, 3));
    // A reload starts again.
    EXPECT_TRUE(state.start([] { return officialHost(Version4::of(30, 2, 3)); }));
}

TEST(HostRuntimeState, AStopDuringStartDiscardsTheLateResult) {
    RuntimeState state;
    std::mutex m;
    std::condition_variable cv;
    // Both flags are guarded by m and form a handshake: reading tells the test that start is
    // inside its reader, stopped lets the reader go on.
    bool reading = false, stopped = false;
    std::thread checker([&] {
        state.start([&] {
            std::unique_lock lock(m);
            reading = true;
            cv.notify_all();
            // Waiting releases m, so the test thread can get past its own wait. The predicate
            // covers spurious wake-ups and a notification sent early.
            cv.wait(lock, [&] { return stopped; });
            return officialHost(Version4::of(30, 2, 3));
        });
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return reading; });
    }
    // This call has to return while the reader is still blocked. If start held a lock that stop
    // needs across the read, the test would hang here.
    state.stop();
    {
        std::lock_guard lock(m);
        stopped = true;
    }
    cv.notify_all();
    // Joining first ensures that the late, admissible facts have been handed to start before the
    // verdict is looked at.
    checker.join();
    EXPECT_FALSE(state.renderAllowed());
    EXPECT_STREQ(state.verdict().code, code::notChecked);
    EXPECT_FALSE(state.verdict().checked);
}

TEST(HostRuntimeState, AFailureWinsOverALaterResultAndStopReturnsToNotChecked) {
    RuntimeState state;
    state.start([&] {
        // Failing from within the reader puts the failure after the start began but before its
        // facts arrive, without a second thread. The official facts returned next must not reopen
        // rendering.
        state.fail();
        return officialHost(Version4::of(30, 2, 3));
    });
    EXPECT_FALSE(state.renderAllowed());
    EXPECT_STREQ(state.verdict().code, code::checkFailed);
    state.stop();
    EXPECT_STREQ(state.verdict().code, code::notChecked);
}

TEST(HostRuntimeState, TheBuildWithoutACheckRecordsInstallerContext) {
    RuntimeState state;
    EXPECT_FALSE(state.startWithoutCheck());
    const HostVerdict v = state.verdict();
    EXPECT_TRUE(v.checked);
    EXPECT_FALSE(v.renderingAllowed);
    EXPECT_STREQ(v.code, code::installerContext);
}

} // namespace
