/*
 * Checks the relay that carries message boxes from any thread to the UI thread. A post puts a box
 * in a queue and a UI task drains it through the installed presenter, then hands the button to the
 * callback; show goes to the presenter at once. The test thread plays the UI thread, so nothing
 * queued appears until a test calls runUiTasks. Relay, presenter and owner window are
 * process-wide, so each test has to leave them as it found them.
 */
#include "core_fixture.h"

#include "core/ui/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace orvane::test;

namespace {

// The presenter member is built before SetUp and destroyed after TearDown, so it is installed for
// the whole test. Presenters local to a test body are gone before it and restore it.
class DialogRelay : public ::testing::Test {
protected:
    void SetUp() override {
        // Loading comes first because it also marks this thread as the UI thread, without which
        // show would refuse to present a box here.
        loadPluginInProcess();
        orvane_dialog::start();
        orvane_dialog::setOwnerWindow(nullptr);
    }
    void TearDown() override {
        // Tasks left by the test run while its presenter is still installed, so none reaches the
        // next test.
        ObsHost::instance().runUiTasks();
        orvane_dialog::stop(); // drops boxes a closed relay kept, so the next test starts empty
        orvane_dialog::start();
    }
    RecordingPresenter presenter;
};

// Puts a presenter in front of the recording one for one test: `show` runs before the recorded
// one and may throw or post.
class PresenterInFront {
public:
    explicit PresenterInFront(std::function<void(const orvane_dialog::Box&)> before)
        : recording_(orvane_dialog::setPresenter({})) {
        orvane_dialog::setPresenter({[this, before](const orvane_dialog::Box& box, void* owner) {
                                         before(box);
                                         return recording_.show(box, owner);
                                     },
                                     recording_.closeAll, recording_.open});
    }
    // The callbacks use this object, so it has to be uninstalled before it goes.
    ~PresenterInFront() { orvane_dialog::setPresenter(recording_); }
    PresenterInFront(const PresenterInFront&) = delete;
    PresenterInFront& operator=(const PresenterInFront&) = delete;

private:
    orvane_dialog::Presenter recording_;
};

std::vector<std::string> textsOf(const std::vector<ShownBox>& shown) {
    std::vector<std::string> texts;
    for (const ShownBox& s : shown)
        texts.push_back(s.box.text);
    return texts;
}

} // namespace

TEST_F(DialogRelay, ABoxPostedFromAWorkerIsShownOnTheUiThreadWithItsAnswer) {
    presenter.answer(orvane_dialog::kIdYes);
    std::atomic<int> answered{0};
    std::thread worker([&] {
        // Zero is the answer when no box was shown; the presenter is not called.
        EXPECT_EQ(orvane_dialog::show("not here", "c", 0), 0) << "a worker never shows a box itself";
        EXPECT_TRUE(orvane_dialog::post("结果已保存", "Orvane", orvane_dialog::kYesNo, [&](int b) { answered = b; }));
    });
    worker.join();
    // The join proves that the post has happened, so an empty record means the box is waiting for
    // the UI thread rather than not yet posted.
    EXPECT_TRUE(presenter.shown().empty());
    ObsHost::instance().runUiTasks();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.text, "结果已保存");
    EXPECT_EQ(answered.load(), orvane_dialog::kIdYes);
}

TEST_F(DialogRelay, AfterOBSExitsNoBoxIsShownAndNoCallbackRuns) {
    bool called = false;
    ASSERT_TRUE(orvane_dialog::post("queued", "c", 0, [&](int) { called = true; }));
    // closeAll closes the relay as well as the boxes: the one already queued is dropped, and later
    // calls to post and show are refused. The UI task queued by the first post still runs below
    // and finds nothing to show.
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
    // Both boxes go without their callbacks being told. A stopped relay also refuses new ones
    // until start is called, which TearDown does.
    EXPECT_TRUE(orvane_dialog::stop());
    EXPECT_EQ(orvane_dialog::queued(), 0u);
    EXPECT_FALSE(orvane_dialog::post("three", "c", 0));
    ObsHost::instance().runUiTasks();
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_EQ(calls, 0);
}

TEST_F(DialogRelay, AnOwnedBoxDropsTopmostAnUnownedOneKeepsIt) {
    // With an owner the box stays above that window by itself, so kTopmost and kSystemModal are
    // both taken out and kIconWarning is what remains. Without an owner the flags arrive
    // untouched.
    const uint32_t flags = orvane_dialog::kTopmost | orvane_dialog::kSystemModal | orvane_dialog::kIconWarning;
    orvane_dialog::show("unowned", "c", flags);
    // Any address that is not null will do as a window, since the presenter records no more than
    // its presence. It is cleared again below before the local goes out of scope.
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
    // runUiTasks returns how many tasks it ran: the second post relies on the task the first one
    // queued.
    EXPECT_EQ(ObsHost::instance().runUiTasks(), 1u);
    const auto shown = presenter.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].box.text, "first");
    EXPECT_EQ(shown[1].box.text, "second");
}

TEST_F(DialogRelay, APresenterOrCallbackThatThrowsLosesOnlyItsOwnBox) {
    // In the first round the front presenter throws before the recording one is reached, so "bad"
    // is neither recorded nor answered. In the second round it is recorded and its callback
    // throws. Either way "good" must still be shown and answered.
    for (const bool presenterThrows : {true, false}) {
        SCOPED_TRACE(presenterThrows ? "presenter throws" : "callback throws");
        PresenterInFront front([&](const orvane_dialog::Box& box) {
            if (presenterThrows && box.text == "bad")
                throw std::runtime_error("presenter failed");
        });
        // Otherwise the message logged in the first round would satisfy the check in the second.
        ObsHost::instance().clearLog();
        // The recording presenter lives through both rounds. The first leaves two boxes, "good"
        // and "later", so the second compares from index 2 on.
        const size_t before = presenter.shown().size();
        int answered = 0;
        ASSERT_TRUE(orvane_dialog::post("bad", "c", 0, [](int) { throw std::runtime_error("callback failed"); }));
        ASSERT_TRUE(orvane_dialog::post("good", "c", 0, [&](int b) { answered = b; }));
        ObsHost::instance().runUiTasks();
        EXPECT_EQ(answered, orvane_dialog::kIdOk);
        EXPECT_EQ(orvane_dialog::queued(), 0u);
        EXPECT_TRUE(
            ObsHost::instance().logContains("[orvane native] message box failed; no exception crossed OBS ABI"));

        // The relay keeps working: a later box is shown, not just accepted.
        ASSERT_TRUE(orvane_dialog::post("later", "c", 0));
        ObsHost::instance().runUiTasks();
        EXPECT_EQ(orvane_dialog::queued(), 0u);
        std::vector<std::string> texts = textsOf(presenter.shown());
        texts.erase(texts.begin(), texts.begin() + std::ptrdiff_t(before));
        const std::vector<std::string> expected = presenterThrows ? std::vector<std::string>{"good", "later"}
                                                                  : std::vector<std::string>{"bad", "good", "later"};
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(DialogRelay, ADrainTaskOBSDroppedIsReplacedByTheNextPost) {
    // With no grace a pending task counts as lost as soon as the next post comes. The old value is
    // put back afterwards because the setting outlives the test.
    const auto grace = orvane_dialog::setDrainGrace(std::chrono::milliseconds(0));
    ASSERT_TRUE(orvane_dialog::post("lost task", "c", 0));
    // The task is gone but its box stays queued, so the task queued by the next post shows both,
    // oldest first.
    EXPECT_EQ(ObsHost::instance().dropUiTasks(), 1u);
    ASSERT_TRUE(orvane_dialog::post("next", "c", 0));
    ObsHost::instance().runUiTasks();
    orvane_dialog::setDrainGrace(grace);
    EXPECT_EQ(textsOf(presenter.shown()), (std::vector<std::string>{"lost task", "next"}));
    EXPECT_EQ(orvane_dialog::queued(), 0u);
}

TEST_F(DialogRelay, ABoxPostedWhileOneIsShownIsShownByTheSameTask) {
    // The post happens inside show, while the drain is in progress. The running task must look at
    // the queue again after each box, or the second one would need another task.
    PresenterInFront front([](const orvane_dialog::Box& box) {
        if (box.text == "first") {
            EXPECT_TRUE(orvane_dialog::post("posted meanwhile", "c", 0));
        }
    });
    ASSERT_TRUE(orvane_dialog::post("first", "c", 0));
    EXPECT_EQ(ObsHost::instance().runUiTasks(), 1u);
    EXPECT_EQ(textsOf(presenter.shown()), (std::vector<std::string>{"first", "posted meanwhile"}));
}

TEST_F(DialogRelay, BoxesPostedFromManyThreadsAreEachShownOnce) {
    constexpr int kThreads = 4;
    constexpr int kBoxesEach = 50;
    std::atomic<int> answered{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kBoxesEach; ++i)
                EXPECT_TRUE(orvane_dialog::post("box", "c", 0, [&](int) { ++answered; }));
            // Counted after a thread's last post, so once the loop ends all boxes are queued or
            // shown.
            ++finished;
        });
    while (finished.load() < kThreads) {
        ObsHost::instance().runUiTasks();
        std::this_thread::yield();
    }
    for (std::thread& worker : workers)
        worker.join();
    // Picks up boxes posted after the loop's last drain. The total is 4 times 50, so 200 answers
    // and 200 records; a lost box or one shown twice would change it.
    ObsHost::instance().runUiTasks();
    EXPECT_EQ(answered.load(), kThreads * kBoxesEach);
    EXPECT_EQ(presenter.shown().size(), size_t(kThreads * kBoxesEach));
    EXPECT_EQ(orvane_dialog::queued(), 0u);
}

namespace {

// A presenter that can also show a box without waiting: such a box stays open until the test
// answers it, as a box on the screen stays until the user does.
class OpenBoxes {
public:
    struct Open {
        orvane_dialog::Box box;
        void* owner;
        std::function<void(int)> answered;
    };
    // Boxes from show land in `waited` and are answered with OK at once. Those offered through
    // `open` are kept with their callback, and returning true tells the relay that the box was
    // taken.
    OpenBoxes()
        : previous_(orvane_dialog::setPresenter(
              {[this](const orvane_dialog::Box& box, void* owner) {
                   waited.push_back({box, owner, {}});
                   return orvane_dialog::kIdOk;
               },
               [] { return size_t{0}; },
               [this](const orvane_dialog::Box& box, void* owner, std::function<void(int)> answered) {
                   open.push_back({box, owner, std::move(answered)});
                   return true;
               }})) {}
    ~OpenBoxes() { orvane_dialog::setPresenter(previous_); }
    OpenBoxes(const OpenBoxes&) = delete;
    OpenBoxes& operator=(const OpenBoxes&) = delete;

    std::vector<Open> waited;
    std::vector<Open> open;

private:
    orvane_dialog::Presenter previous_;
};

} // namespace

// A posted box comes whenever its work is done (a self-test result half a minute after the start),
// maybe while the user works in another window: it is shown without waiting for its answer, so no
// window of OBS is held until the box is found. A box answering a button press waits, over the
// window the button was pressed in.
TEST_F(DialogRelay, PostedBoxesAreShownWithoutWaitingAndAnswerLater) {
    OpenBoxes boxes;
    int mainWindow = 0;
    int properties = 0;
    orvane_dialog::setOwnerWindow(&mainWindow);
    std::vector<int> answers;
    ASSERT_TRUE(orvane_dialog::post("回放自测完成", "Orvane · 回放自测",
                                    orvane_dialog::kYesNo | orvane_dialog::kTopmost | orvane_dialog::kIconInformation,
                                    [&](int b) { answers.push_back(b); }));
    ASSERT_TRUE(orvane_dialog::post("second", "c", 0, [&](int b) { answers.push_back(b); }));
    EXPECT_EQ(ObsHost::instance().runUiTasks(), 1u);
    ASSERT_EQ(boxes.open.size(), 2u) << "both shown by one task, neither waited for";
    EXPECT_TRUE(boxes.waited.empty());
    EXPECT_EQ(boxes.open[0].owner, &mainWindow);
    // The main window owns this box, so kTopmost is gone while the buttons and the icon stay.
    EXPECT_EQ(boxes.open[0].box.flags, orvane_dialog::kYesNo | orvane_dialog::kIconInformation);
    EXPECT_TRUE(answers.empty()) << "no answer before the user gives one";

    // A window passed to show takes precedence over the one set with setOwnerWindow, which serves
    // as the fallback in the call below.
    EXPECT_EQ(orvane_dialog::show("按钮的回答", "c", 0, &properties), orvane_dialog::kIdOk)
        << "a box after a button press is shown while the posted ones stay open";
    ASSERT_EQ(boxes.waited.size(), 1u);
    EXPECT_EQ(boxes.waited[0].owner, &properties);
    orvane_dialog::show("按钮的回答", "c", 0);
    ASSERT_EQ(boxes.waited.size(), 2u);
    EXPECT_EQ(boxes.waited[1].owner, &mainWindow) << "the main window when the window pressed in is not known";

    // Answered in reverse order on purpose: OK followed by Yes in `answers` shows that each
    // callback belongs to its own box.
    boxes.open[1].answered(orvane_dialog::kIdOk);
    boxes.open[0].answered(orvane_dialog::kIdYes);
    EXPECT_EQ(answers, (std::vector<int>{orvane_dialog::kIdOk, orvane_dialog::kIdYes}));

    // A box still open when OBS exits answers no one.
    ASSERT_TRUE(orvane_dialog::post("late result", "c", 0, [&](int b) { answers.push_back(b); }));
    ObsHost::instance().runUiTasks();
    ASSERT_EQ(boxes.open.size(), 3u);
    // The box is already on the screen here, so it is not the queue that drops it. The relay
    // itself must ignore an answer that comes after closing, and the count stays at two.
    orvane_dialog::closeAll();
    boxes.open[2].answered(orvane_dialog::kIdOk);
    EXPECT_EQ(answers.size(), 2u);
    orvane_dialog::setOwnerWindow(nullptr);
}
