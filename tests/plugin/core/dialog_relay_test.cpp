#include "core_fixture.h"

#include "core/ui/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvane::test;

namespace {

class DialogRelay : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginInProcess();
        orvane_dialog::start();
        orvane_dialog::setOwnerWindow(nullptr);
    }
    void TearDown() override {
        ObsHost::instance().runUiTasks();
        orvane_dialog::start();
    }
    RecordingPresenter presenter;
};

} // namespace

TEST_F(DialogRelay, ABoxPostedFromAWorkerIsShownOnTheUiThreadWithItsAnswer) {
    presenter.answer(orvane_dialog::kIdYes);
    std::atomic<int> answered{0};
    std::thread worker([&] {
        EXPECT_EQ(orvane_dialog::show("not here", "c", 0), 0) << "a worker never shows a box itself";
        EXPECT_TRUE(orvane_dialog::post("结果已保存", "Orvane", orvane_dialog::kYesNo, [&](int b) { answered = b; }));
    });
    worker.join();
    EXPECT_TRUE(presenter.shown().empty());
    ObsHost::instance().runUiTasks();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.text, "结果已保存");
    EXPECT_EQ(answered.load(), orvane_dialog::kIdYes);
}

TEST_F(DialogRelay, AfterOBSExitsNoBoxIsShownAndNoCallbackRuns) {
    bool called = false;
    ASSERT_TRUE(orvane_dialog::post("queued", "c", 0, [&](int) { called = true; }));
    orvane_dialog::closeAll();
    EXPECT_EQ(presenter.closeAllCalls(), 1u);
    EXPECT_FALSE(orvane_dialog::post("late", "c", 0, [&](int) { called = true; }));
    EXPECT_EQ(orvane_dialog::show("late", "c", 0), 0);
    ObsHost::instance().runUiTasks();
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(called);
}

TEST_F(DialogRelay, StoppingDropsQueuedBoxesSilently) {
    int calls = 0;
    ASSERT_TRUE(orvane_dialog::post("one", "c", 0, [&](int) { ++calls; }));
    ASSERT_TRUE(orvane_dialog::post("two", "c", 0, [&](int) { ++calls; }));
    EXPECT_EQ(orvane_dialog::queued(), 2u);
    EXPECT_TRUE(orvane_dialog::stop());
    EXPECT_EQ(orvane_dialog::queued(), 0u);
    EXPECT_FALSE(orvane_dialog::post("three", "c", 0));
    ObsHost::instance().runUiTasks();
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(DialogRelay, AnOwnedBoxDropsTopmostAnUnownedOneKeepsIt) {
    const uint32_t flags = orvane_dialog::kTopmost | orvane_dialog::kSystemModal | orvane_dialog::kIconWarning;
    orvane_dialog::show("unowned", "c", flags);
    int window = 0;
    orvane_dialog::setOwnerWindow(&window);
    orvane_dialog::show("owned", "c", flags);
    orvane_dialog::setOwnerWindow(nullptr);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[0].owned);
    EXPECT_EQ(shown[0].box.flags, flags);
    EXPECT_TRUE(shown[1].owned);
    EXPECT_EQ(shown[1].box.flags, orvane_dialog::kIconWarning);
}

TEST_F(DialogRelay, BoxesPostedTogetherAreShownInOrderByOneTask) {
    ASSERT_TRUE(orvane_dialog::post("first", "c", 0));
    ASSERT_TRUE(orvane_dialog::post("second", "c", 0));
    EXPECT_EQ(ObsHost::instance().runUiTasks(), 1u);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].box.text, "first");
    EXPECT_EQ(shown[1].box.text, "second");
}
