// The update window driven by its worker loops with a fake gate and clock: the screens' buttons,
// close requests, the live checks, the download's progress, cancel and outcomes, and the painting.
#include "gates/gate_window.h"
#include "gates/gate_window_paint.h"
#include "gates/gate_window_run.h"
#include "platform/qt_popup_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace ov::gate;
using namespace std::chrono_literals;

// Built on the first call and handed out again afterwards. The argument count and array are static
// because QApplication keeps referring to them for as long as it lives. The platform variable has
// to be set before the constructor reads it, which lets the tests run without a display. The
// instance is deliberately never deleted, so no Qt teardown runs among the static destructors.
QApplication& app() {
    static int argc = 1;
    static char name[] = "gate_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// The version comes back in the expected "enforcing 4.10.0" log line, and the size of 1000 is the
// total that the fake downloads count their bytes towards.
Manifest requiredUpdate() {
    Manifest manifest;
    manifest.version = "4.10.0";
    manifest.size = 1000;
    manifest.notes = "修复了美颜闪烁。";
    return manifest;
}

// The gate around the window: atomics the worker reads, a clock that moves only when the worker
// pauses, and everything it released or logged.
class FakeGate {
public:
    std::atomic<uint32_t> outputs{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::atomic<bool> blocked{false};
    std::atomic<bool> liveTool{false};
    // Counts the worker's rounds. settle() and start() watch it to learn that the loop has moved
    // on, so anything that keeps the worker busy without calling the pause hook has to raise it
    // itself.
    std::atomic<int> pauses{0};
    std::atomic<int64_t> clockMs{0};
    // Returning normally means the transfer succeeded; failure and cancelling are reported by
    // throwing. This and launch are plain functions without a lock, so a test sets them before
    // start() creates the worker.
    std::function<void(const std::function<bool(int64_t)>&)> download = [](const auto&) {};
    std::function<LaunchOutcome()> launch = [] { return LaunchOutcome{true, {}}; };

    // Every hook captures this gate by pointer, so the gate must outlive the worker that calls
    // them.
    WindowHooks hooks() {
        WindowHooks made;
        made.now = [this] { return WindowHooks::Clock::time_point(std::chrono::milliseconds(clockMs.load())); };
        // Moves the fake clock by the whole requested step but sleeps only one real millisecond,
        // so a two-second wait costs the test about a millisecond. The false result tells the
        // loops that the gate is stopping.
        made.pause = [this](std::chrono::milliseconds step) {
            clockMs += step.count();
            ++pauses;
            std::this_thread::sleep_for(1ms);
            return !stopping.load();
        };
        made.stopping = [this] { return stopping.load(); };
        made.releasedForSession = [this] { return released.load(); };
        made.release = [this](const char* reason) { releaseFor(reason); };
        made.setBlocked = [this](bool value) { blocked = value; };
        made.note = [this](const std::string& text) { record(text); };
        made.outputs = [this] { return outputs.load(); };
        made.liveToolRunning = [this] { return liveTool.load(); };
        made.download = [this](const Manifest&, const std::function<bool(int64_t)>& progress) { download(progress); };
        made.verifyAndLaunch = [this](const Manifest&) { return launch(); };
        return made;
    }

    // What the gate's own release does: the first reason is the one logged, and the block ends.
    void releaseFor(const char* reason) {
        // Both the test thread and the worker can release, and the exchange lets just one of them
        // log its reason. The block is lifted on each call, whoever came first.
        if (!released.exchange(true))
            record(std::string("released: ") + reason);
        blocked = false;
    }

    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // A fresh gate for the next case of a table.
    void reset() {
        // Call it only after the previous worker was joined, or that worker would see its stop or
        // release flag taken back. The download and launch functions are left as they were, so a
        // table that changes them sets them again for each case.
        outputs = 0;
        stopping = false;
        released = false;
        blocked = false;
        liveTool = false;
        pauses = 0;
        clockMs = 0;
        std::lock_guard lock(mutex_);
        log_.clear();
    }

private:
    void record(const std::string& line) {
        // Lines arrive from the worker and, when a test releases the gate itself, from the Qt
        // thread too.
        std::lock_guard lock(mutex_);
        log_.push_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// Runs the window on a worker thread while this (the Qt) thread keeps OBS's UI loop turning.
class GateWindow : public ::testing::Test {
protected:
    // Declared ahead of the worker thread because the worker's hooks point into it.
    FakeGate gate;
    std::thread worker;
    std::atomic<bool> done{false};

    void SetUp() override { app(); }
    // Also covers tests that stopped early at a failed assertion: the stop flag makes the loops
    // return, and the event loop is pumped until they have, since a bare join would freeze the Qt
    // thread the window lives on.
    void TearDown() override {
        gate.stopping = true;
        if (worker.joinable()) {
            pumpUntil([&] { return done.load(); });
            worker.join();
        }
        QApplication::processEvents();
        // processEvents does not carry out deleteLater requests when no event loop is running, so
        // they are delivered explicitly; otherwise a closed window could linger into the next
        // test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Returns once the window is visible and the worker has paused at least once, so that the loop
    // is known to be taking messages. The pause count must start from zero for this to mean
    // anything, hence the reset between table cases.
    void start() {
        done = false;
        worker = std::thread([this] {
            runWindow(requiredUpdate(), gate.hooks());
            done = true;
        });
        pumpUntil([&] { return window() != nullptr && gate.pauses.load() > 0; });
        ASSERT_NE(window(), nullptr);
    }

    // The condition is tested before the deadline, so one that already holds succeeds without
    // pumping. False means that 30 real seconds went by; the fake clock plays no part here.
    bool pumpUntil(const std::function<bool()>& reached) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!reached()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Found by its title, since runWindow hands out no pointer. Hidden widgets are skipped, so a
    // window that is closed but not yet deleted counts as gone.
    static QWidget* window() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Orvane调色 · 更新"))
                return widget;
        return nullptr;
    }

    static double scale() { return platform_qt::PopupWindow::screenScale(); }

    // Waits until the worker has been round its loop twice, so the message was taken.
    void settle() {
        // One more pause is not enough: with 5 seen, pause 6 may end a round that had looked for
        // clicks before this one arrived. The round between 6 and 7 began after it. A loop that
        // ends instead never reaches 7, so done ends the wait as well.
        const int seen = gate.pauses.load();
        pumpUntil([&] { return gate.pauses.load() >= seen + 2 || done.load(); });
    }

    // Takes positions in unscaled layout units and multiplies them by the screen scale, so (260,
    // 311) becomes (390, 466.5) at 1.5. The events are sent synchronously to the widget, and
    // settle() then gives the worker time to act on them.
    void clickAt(double x, double y) {
        QWidget* target = window();
        ASSERT_NE(target, nullptr);
        const QPointF at(x * scale(), y * scale());
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        settle();
    }
    // The middle of the button at (36, 288) sized 448 by 46: 36 + 224 = 260 and 288 + 23 = 311.
    // The secondary button at (110, 344) sized 300 by 32 gives 260 and 360 in the same way.
    void primary() { clickAt(260, 311); }
    void secondary() { clickAt(260, 360); }
    void closeRequest() {
        ASSERT_NE(window(), nullptr);
        window()->close();
        settle();
    }
    // Joining here leaves the worker unjoinable, which lets TearDown skip it and lets a table's
    // next start() assign a new thread; assigning over a joinable std::thread terminates the
    // program.
    void waitForEnd() {
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
        worker.join();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pumpUntil([&] { return window() == nullptr; });
        EXPECT_EQ(window(), nullptr) << "the window is taken down when its loops end";
    }
};

// Walks from the asking screen to the confirm screen, back, and to the confirm screen again by way
// of a close request. Only the final primary click may release the gate.
TEST_F(GateWindow, TheStreamerCanGoBackFromTheConfirmScreenThenSayTheyAreLive) {
    start();
    EXPECT_TRUE(gate.blocked.load()) << "the effect is held back while the window shows";
    secondary();      // "我正在直播，下播后再更新"
    secondary();      // "返回"
    clickAt(20, 200); // outside both buttons
    closeRequest();   // acts as the secondary button: to the confirm screen
    EXPECT_FALSE(gate.released.load());
    EXPECT_FALSE(done.load());
    primary(); // "确认，本次先照常使用"
    waitForEnd();
    EXPECT_FALSE(gate.blocked.load());
    // The whole log is compared, so a release or note caused by any of the earlier clicks would
    // show up here.
    const std::vector<std::string> expected{"enforcing 4.10.0", "released: user_says_live"};
    EXPECT_EQ(gate.log(), expected);
}

TEST_F(GateWindow, AClickOnTheDraggedStripDoesNothing) {
    start();
    // The strip is 144 pixels high at scale 1.5, which is 96 layout units, so y = 40 lies well
    // inside it.
    clickAt(260, 40); // the caption strip: a drag, never a click
    primary();        // screen 0's primary starts the update
    // The default download and launch succeed at once, so the release comes without further input.
    // The window stays on its result screen until the next click dismisses it.
    ASSERT_TRUE(pumpUntil([&] { return gate.released.load(); }));
    primary(); // "知道了"
    waitForEnd();
    EXPECT_EQ(gate.log().back(), "released: installer_opened");
}

// In the first case the test releases the gate itself, as a front-end event would, and the window
// only has to notice. The other two merely change what the live check reads, so the window must
// detect it and release with its own reason.
TEST_F(GateWindow, GoingLiveElsewhereClosesTheAskingScreens) {
    struct Case {
        const char* name;
        std::function<void(FakeGate&)> happen;
        const char* reason;
    };
    const Case cases[] = {
        {"an output starts (frontend event)", [](FakeGate& g) { g.outputs = 1, g.releaseFor("output_started"); },
         "released: output_started"},
        {"an output bit seen by the two-second check", [](FakeGate& g) { g.outputs = 4; }, "released: live_detected"},
        {"a live-streaming tool starts", [](FakeGate& g) { g.liveTool = true; }, "released: live_detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.reset();
        start();
        c.happen(gate);
        waitForEnd();
        EXPECT_EQ(gate.log().back(), c.reason);
        EXPECT_FALSE(gate.blocked.load());
        // Measured on the fake clock, which reset() put back to zero: 60000 ms leaves room for
        // thirty two-second checks.
        EXPECT_LE(gate.clockMs.load(), 60000) << "closed within a few checks";
    }
}

// The worker is started by hand because start() insists on seeing a window. The expected log has
// no "enforcing" line, so the release must come before the window begins to enforce the update.
TEST_F(GateWindow, AnOutputAlreadyActiveReleasesAtOnce) {
    gate.outputs = 1;
    done = false;
    worker = std::thread([this] {
        runWindow(requiredUpdate(), gate.hooks());
        done = true;
    });
    waitForEnd();
    const std::vector<std::string> expected{"released: output_started"};
    EXPECT_EQ(gate.log(), expected);
    EXPECT_FALSE(gate.blocked.load());
}

TEST_F(GateWindow, TheDownloadEndsOnEveryOutcome) {
    struct Case {
        const char* name;
        std::function<LaunchOutcome()> launch;
        bool throwsTransport;
        // The last log lines in order; whatever was logged before them, such as the "enforcing"
        // line, is not compared.
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"installer opened",
         [] {
             return LaunchOutcome{true, {}};
         },
         false,
         {"released: installer_opened"}},
        {"start declined",
         [] {
             return LaunchOutcome{false, "你在确认框里点了取消。"};
         },
         false,
         {"released: update_failed"}},
        {"no server",
         [] {
             return LaunchOutcome{true, {}};
         },
         true,
         {"update failed: 连不上更新服务器", "released: update_failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.reset();
        std::vector<int64_t> seen;
        gate.download = [&](const std::function<bool(int64_t)>& progress) {
            // None of these values may be taken as a cancel, including the -1 between 400 and
            // 1000. Were progress to return false for one, the throw would skip the push_back
            // below and the final count would be 0.
            for (const int64_t bytes : {int64_t{0}, int64_t{400}, int64_t{-1}, int64_t{1000}})
                if (!progress(bytes))
                    throw std::runtime_error("cancelled");
            // One entry for each transfer that got through all its progress calls, so a size of 1
            // shows the download ran exactly once. It is read only after the worker was joined.
            seen.push_back(1);
            if (c.throwsTransport)
                throw std::runtime_error("连不上更新服务器");
        };
        gate.launch = c.launch;
        start();
        primary(); // "立即更新"
        // The release is due as soon as the outcome is known, not when the user dismisses the
        // result, so the effect is already back while the window still shows.
        ASSERT_TRUE(pumpUntil([&] { return gate.released.load(); }));
        EXPECT_FALSE(gate.blocked.load()) << "the effect returns with the result screen";
        EXPECT_FALSE(done.load()) << "the result screen stays until dismissed";
        if (std::string(c.name) == "no server")
            closeRequest(); // dismisses like "知道了"
        else
            primary(); // "知道了"
        waitForEnd();
        const std::vector<std::string> log = gate.log();
        // Guards the iterator arithmetic below, which would step before the beginning of a shorter
        // log.
        ASSERT_GE(log.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(c.tail.size()), log.end()), c.tail);
        EXPECT_EQ(seen.size(), 1u);
    }
}

// The fake transfer never finishes by itself, so each case ends only if its interruption makes
// progress return false. The launch function must then stay uncalled.
TEST_F(GateWindow, TheDownloadStopsForCancelCloseAndGoingLive) {
    struct Case {
        const char* name;
        std::function<void()> interrupt;
        const char* reason;
    };
    const Case cases[] = {
        {"cancel button", [this] { secondary(); }, "released: cancelled"},
        {"close request", [this] { closeRequest(); }, "released: cancelled"},
        {"an output starts", [this] { gate.outputs = 2; }, "released: output_started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gate.reset();
        // Set by the worker while the Qt thread polls it, hence atomic; launched is read only
        // after the join and can be a plain bool.
        std::atomic<bool> downloading{false};
        bool launched = false;
        gate.download = [&](const std::function<bool(int64_t)>& progress) {
            downloading = true;
            // The remainder keeps the reported bytes between 0 and 999, so the manifest's full
            // size of 1000 is never reached however long the loop runs.
            for (int64_t bytes = 0; progress(bytes % 1000); ++bytes) {
                // While the transfer holds the worker, the window loops do not pause, and settle()
                // would otherwise wait for two rounds that never come.
                ++gate.pauses; // a round of the transfer, as the loops' pauses are
                std::this_thread::sleep_for(1ms);
            }
            throw std::runtime_error("cancelled");
        };
        gate.launch = [&] {
            launched = true;
            return LaunchOutcome{true, {}};
        };
        start();
        primary();
        ASSERT_TRUE(pumpUntil([&] { return downloading.load(); }));
        c.interrupt();
        waitForEnd();
        EXPECT_FALSE(launched);
        const std::vector<std::string> log = gate.log();
        EXPECT_EQ(log.back(), c.reason) << "the first reason is the one logged";
        // Cancelling and the unwinding of the transfer might each release the gate; exactly one
        // release line may remain.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& line) { return line.rfind("released: ", 0) == 0; }),
                  1);
    }
}

// Stopping is not a release: the window goes away from its first screen, and no "released" line
// joins the log.
TEST_F(GateWindow, StoppingTheGateClosesEveryScreen) {
    start();
    gate.stopping = true;
    waitForEnd();
    const std::vector<std::string> expected{"enforcing 4.10.0"};
    EXPECT_EQ(gate.log(), expected);
}

// All measures scale from a 520 by 396 layout: 520 * 1.5 = 780, 396 * 1.5 = 594, and the strip's
// 96 * 1.5 = 144.
TEST(GateWindowPaint, SizesAndTheCaptionStripFollowTheScreenScale) {
    EXPECT_EQ(ui::windowSize(1.0f), QSize(520, 396));
    EXPECT_EQ(ui::windowSize(1.5f), QSize(780, 594)); // 144 dots per inch
    EXPECT_EQ(ui::captionStrip(1.5f), 144);
}

// Painting also writes the button rectangles that clicks are later tested against. A screen
// without a button must reset its rectangle to empty, or a click could hit a button that is no
// longer drawn.
TEST(GateWindowPaint, EachScreenDrawsItsButtons) {
    app();
    struct Case {
        uint32_t screen;
        bool primary;
        bool secondary;
    };
    for (const Case c : {Case{0, true, true}, Case{1, true, true}, Case{2, false, true}, Case{3, true, false},
                         Case{4, true, false}, Case{5, false, false}}) {
        SCOPED_TRACE(c.screen);
        ui::State state;
        state.screen = c.screen;
        state.scale = 1.5f;
        state.primaryRect = state.secondaryRect = QRect(1, 1, 5, 5); // left from an earlier screen
        const QImage picture = ui::paint(state);
        EXPECT_EQ(picture.size(), QSize(780, 594));
        // The layout rectangle (36, 288, 448, 46) times 1.5; the secondary one below is (110, 344,
        // 300, 32) times 1.5.
        EXPECT_EQ(state.primaryRect, c.primary ? QRect(54, 432, 672, 69) : QRect());
        EXPECT_EQ(state.secondaryRect, c.secondary ? QRect(165, 516, 450, 48) : QRect());
    }
}

TEST(GateWindowPaint, TheNotesPanelShowsOnlyWithNotes) {
    app();
    ui::State state;
    const QPoint inPanel(60, 268); // inside the panel's rounded rectangle, below its text
    state.notesText = QStringLiteral("修复");
    EXPECT_EQ(ui::paint(state).pixelColor(inPanel), QColor(0xF6, 0xF7, 0xFC));
    state.notesText.clear();
    // The same pixel is sampled again without notes, so the difference can come only from the
    // panel.
    const QColor background = ui::paint(state).pixelColor(inPanel);
    EXPECT_NE(background, QColor(0xF6, 0xF7, 0xFC));
    EXPECT_GT(background.blue(), background.red()) << "the background gradient";
}

TEST(GateWindowPaint, TheProgressFillFollowsTheFraction) {
    app();
    ui::State state;
    state.screen = ui::kScreenDownloading;
    // Measures the bar from its pixels: walks right along row 211 from the track's left end at 36
    // and stops before the first light pixel, or at the right end, 484.
    const auto filledTo = [&](double progress) {
        state.progress = progress;
        const QImage picture = ui::paint(state);
        int x = 36;
        while (x < 484 && picture.pixelColor(x + 1, 211).red() < 0xC0) // the fill is far darker than the track
            ++x;
        return x;
    };
    // The track is 484 - 36 = 448 wide, so half of it is 224. The tolerances leave room for
    // smoothed edges.
    EXPECT_NEAR(filledTo(0.5), 36 + 224, 2);
    EXPECT_NEAR(filledTo(0.0), 36 + 10, 3) << "never narrower than its own rounding";
    EXPECT_NEAR(filledTo(7.0), 484, 2) << "clamped";
}

TEST(GateWindowPaint, LongTextsWrapAndEndWithAnEllipsisAtAWord) {
    app();
    QFont font(QStringLiteral("Microsoft YaHei UI"));
    font.setPixelSize(14);
    // The named font may be replaced by another on the test machine, so the limits are checked
    // with that font's own metrics rather than a fixed number of lines.
    const QFontMetricsF metrics(font);
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("download failed again ");
    const QStringList lines = ui::wrapText(longText, font, 448, 66);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size() * metrics.lineSpacing(), 66);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
    EXPECT_FALSE(lines.back().endsWith(QStringLiteral(" …")));
    // Drops the one-character ellipsis, so that what remains must end in a whole word of the
    // repeated text.
    const QString beforeEllipsis = lines.back().chopped(1);
    EXPECT_TRUE(beforeEllipsis.endsWith(QStringLiteral("download")) ||
                beforeEllipsis.endsWith(QStringLiteral("failed")) || beforeEllipsis.endsWith(QStringLiteral("again")))
        << beforeEllipsis.toStdString();
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 448.0);

    // A line break in the text forces a new line, and text that fits gets no ellipsis.
    const QStringList twoLines = ui::wrapText(QStringLiteral("连不上更新服务器\n本次照常使用"), font, 448, 66);
    EXPECT_EQ(twoLines, (QStringList{QStringLiteral("连不上更新服务器"), QStringLiteral("本次照常使用")}));
}

TEST(GateWindowPaint, RoundedPathIsOneClosedFigureInsideItsRectangle) {
    const QPainterPath path = ui::roundedPath(QRectF(10, 20, 100, 40), 10);
    EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 100, 40));
    EXPECT_TRUE(path.contains(QPointF(60, 40)));
    // The corner's arc is centred on (20, 30) with radius 10, and (11, 21) is about 12.7 away from
    // it, so outside. The point (11, 40) is equally near the left edge but beside its straight
    // part, so inside.
    EXPECT_FALSE(path.contains(QPointF(11, 21))) << "the corner is cut";
    EXPECT_TRUE(path.contains(QPointF(11, 40)));
}

// The procedure only leaves a mark in the state for the window's loop to act on. A close request
// leaves the same mark as the secondary button, which is why closing can cancel, go back or
// dismiss depending on the screen.
TEST(GateWindowProcedure, ClicksAndCloseRequestsOnlyRecordWhatWasClicked) {
    struct Case {
        platform_qt::PopupMessage message;
        int32_t clicked;
    };
    ui::State state;
    state.primaryRect = QRect(36, 288, 448, 46);
    state.secondaryRect = QRect(110, 344, 300, 32);
    for (const Case c : {Case{{platform_qt::PopupMessage::LeftButtonUp, 40, 300}, ui::kClickedPrimary},
                         Case{{platform_qt::PopupMessage::LeftButtonUp, 200, 350}, ui::kClickedSecondary},
                         Case{{platform_qt::PopupMessage::LeftButtonUp, 20, 300}, ui::kClickedNothing},
                         Case{{platform_qt::PopupMessage::CloseRequest, 0, 0}, ui::kClickedSecondary}}) {
        // Without this, the click outside both buttons would still show the secondary mark of the
        // case before it.
        state.clicked = ui::kClickedNothing;
        ui::procedure(state, c.message);
        EXPECT_EQ(state.clicked, c.clicked);
    }
}

} // namespace
