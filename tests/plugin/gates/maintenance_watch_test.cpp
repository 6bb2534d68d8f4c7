// The maintenance watch with a stand-in maintenance program: the poll table for each way the
// program can end, the private ready signal, and the program's start from a verified descriptor.
#include "started_maintenance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace {

using namespace orvane_maintenance;
using orvane::test::randomEventName;
using orvane::test::Started;

TEST(MaintenanceWatch, FollowsTheProgramToItsEnd) {
    struct Case {
        const char* script;
        std::vector<int> results; // non-zero poll results in order, the program released after "go"
    };
    const Case cases[] = {
        {"signal\nwait\nexit 0\n", {kConfirmed, kFinished}},
        {"signal\nwait\nexit 3\n", {kConfirmed, kHandedOver}},
        {"signal\nwait\nexit 2\n", {kConfirmed, kCancelled}},
        {"signal\nwait\nexit 9\n", {kConfirmed, kFailed}},
        {"signal\nwait\nkill\n", {kConfirmed, kFailed}},
        {"wait\nexit 2\n", {kCancelled}},
        {"wait\nexit 0\n", {kFailed}},
        {"wait\nexit 3\n", {kFailed}},
        {"wait\nexit 1\n", {kFailed}},
    };
    for (const Case& c : cases) {
        Started started(c.script);
        for (size_t i = 0; i < c.results.size(); ++i) {
            if (i + 1 == c.results.size())
                started.go();
            EXPECT_EQ(started.nextResult(), c.results[i]) << c.script << " result " << i;
        }
        // Only a hand-over keeps the watch awaiting: its second stage still runs.
        EXPECT_EQ(started.watch->awaiting(), c.results.back() == kHandedOver) << c.script;
        EXPECT_EQ(started.watch->poll(), kNothingNew) << c.script;
        EXPECT_FALSE(signalReadyEvent(started.eventName)) << c.script; // the ready event is released
    }
}

TEST(MaintenanceWatch, AProgramThatEndsRightAfterSignallingIsNotConfirmedAfterwards) {
    // Exit code 0 with the confirmation never reported: a failure, not a finish.
    Started started("signal\nexit 0\n");
    started.waitUntilEnded();
    EXPECT_EQ(started.watch->poll(), kFailed);
}

TEST(MaintenanceWatch, TheConfirmationIsReportedOnce) {
    Started started("signal\nwait\nexit 0\n");
    EXPECT_EQ(started.confirmation(), kConfirmed);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(started.watch->poll(), kNothingNew);
    started.go();
    EXPECT_EQ(started.nextResult(), kFinished);
}

TEST(MaintenanceWatch, TheProgramGetsItsArgumentsAndFolderAndNoOtherDescriptors) {
    const int stray = ::open("/dev/null", O_RDONLY); // not close-on-exec
    Started started("exit 2\n");
    EXPECT_EQ(started.nextResult(), kCancelled);
    ::close(stray);
    std::ifstream seen(started.root.path() / "seen");
    std::vector<std::string> lines;
    for (std::string line; std::getline(seen, line);)
        lines.push_back(line);
    const std::vector<std::string> expected{"orvane-care",   "--uninstall",     started.root.path().string(),
                                            "--ready-event", started.eventName, started.root.path().string(),
                                            "inherited 0"};
    EXPECT_EQ(lines, expected);
}

TEST(MaintenanceWatch, DetachReleasesTheEventAndEndsTheWatch) {
    Started started("wait\nexit 0\n");
    while (!std::filesystem::exists(started.root.path() / "seen"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    started.watch->detach();
    EXPECT_EQ(started.watch->poll(), kNothingNew);
    EXPECT_FALSE(signalReadyEvent(started.eventName)); // the name is gone
    // The detached program still runs; release it before its folder goes.
    started.go();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST(ReadyEvent, IsCreatedOnlyFreshAndSignalledOnlyByItsExactName) {
    const std::string name = randomEventName();
    ReadyEvent event(name);
    EXPECT_FALSE(event.signalled());
    EXPECT_THROW(ReadyEvent{name}, std::runtime_error); // an existing name is never reused
    EXPECT_FALSE(signalReadyEvent(name.substr(0, name.size() - 1)));
    EXPECT_FALSE(signalReadyEvent("/OrvaneMaintenanceReady-../../etc"));
    EXPECT_FALSE(event.signalled());
    EXPECT_TRUE(signalReadyEvent(name));
    EXPECT_TRUE(event.signalled());
}

TEST(ReadyEvent, NamesCarryEveryRandomByteAsTwoLowercaseDigits) {
    uint8_t bytes[32];
    for (size_t i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>(i * 8 + 0x0F);
    const std::string name = readyEventName(bytes);
    EXPECT_EQ(name, "/OrvaneMaintenanceReady-0f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff07");
    EXPECT_TRUE(validReadyEventName(name));
    EXPECT_FALSE(validReadyEventName(
        "/OrvaneMaintenanceReady-0F171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff07"));
}

} // namespace
