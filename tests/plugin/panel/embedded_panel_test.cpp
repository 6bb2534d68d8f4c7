// The panel host in a real libobs with the real browser process under Xvfb: opening a filter's
// panel, the page's "ready" round trip, one panel per filter, the close button, a page that is
// live again each time it is reopened, a page that follows changes made outside the panel, a
// browser that dies, and shutting down with a panel open.
#include "core_fixture.h"

#include "core/module/module_files.h"
#include "core/session/session.h"
#include "core/session/session_panel.h"
#include "core/ui/dialog.h"
#include "panel/embedded_panel.h"
#include "platform/qt_message_box.h"
#include "temp_folder.h"
#include "x11_close_button.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <obs.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

// Waits up to `limit` for `done`, checking every 50 ms. The default leaves room for the panel's
// browser process to start and load its page on a loaded machine (a sanitizer build beside other
// tests took more than 20 s); a wait that is met returns at once.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 90s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

bool processRunning(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An asset folder whose page runs a script of the test's own in front of the page's script; the
// document is copied unchanged, so the page keeps its own security policy.
class ProbedAssets {
public:
    explicit ProbedAssets(const std::filesystem::path& probe) {
        const std::filesystem::path page = std::filesystem::path(ORVANE_TEST_DATA_DIR) / "app";
        std::filesystem::create_directories(folder_.path() / "app");
        std::filesystem::copy_file(page / "index.html", folder_.path() / "app" / "index.html");
        std::ofstream(folder_.path() / "app" / "app.js", std::ios::binary)
            << readText(probe) << "\n"
            << readText(page / "app.js");
    }
    std::string root() const { return folder_.path().string(); }

private:
    TempFolder folder_{"orvane-probed-assets"};
};

class EmbeddedPanel : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginInProcess();
        orvane::setDataDirectory(ORVANE_TEST_DATA_DIR);
        orvane::setBinaryDirectory(ORVANE_PANEL_VIEW_DIR);
        picture = std::make_unique<FilterOnPicture>();
        ASSERT_NE(picture->filter, nullptr);
        session = picture->object()->session;
        ASSERT_TRUE(session->bindParent());
        ObsHost::instance().runUiTasks();
    }

    orvane::EmbeddedPanelFacts facts() {
        const auto read = orvane::embeddedPanelFacts(session.get());
        return read.value_or(orvane::EmbeddedPanelFacts{});
    }
    bool hasPanel() { return orvane::embeddedPanelFacts(session.get()).has_value(); }
    // As a remote control (obs-websocket's filter settings request) or a profile switch changes
    // the filter: the given value laid over its settings.
    void setGlobalStrengthOutside(double value) {
        obs_data_t* change = obs_data_create();
        obs_data_set_double(change, "global_intensity", value);
        obs_source_update(picture->filter, change);
        obs_data_release(change);
    }
    // As the 默认值 button of the filter's properties in OBS does: every setting back to its default.
    void pressDefaults() {
        obs_data_t* settings = obs_source_get_settings(picture->filter);
        obs_data_clear(settings);
        obs_data_release(settings);
        obs_source_update(picture->filter, nullptr);
    }
    double globalStrength() {
        obs_data_t* settings = obs_source_get_settings(picture->filter);
        const double value = obs_data_get_double(settings, "global_intensity");
        obs_data_release(settings);
        return value;
    }

    // Opens the panel and waits for the page's "ready" to be answered.
    pid_t openReady() {
        EXPECT_TRUE(orvane::openEmbeddedPanel(orvane::panelSubjectOf(session)));
        EXPECT_TRUE(waitFor([&] { return facts().lastRequestId == 1 && facts().repliesPosted >= 1; }))
            << "status: " << facts().statusText;
        return facts().viewPid;
    }

    std::unique_ptr<FilterOnPicture> picture;
    std::shared_ptr<orvane::Session> session;
};

TEST_F(EmbeddedPanel, OpensOnePanelPerFilterThatAnswersReadyAndHidesOnClose) {
    const pid_t view = openReady();
    ASSERT_TRUE(processRunning(view));
    EXPECT_TRUE(facts().pageStarted);
    EXPECT_TRUE(facts().statusText.empty());
    EXPECT_TRUE(facts().shown);

    // A second open and a pre-warm show the same panel: no second browser.
    EXPECT_TRUE(orvane::openEmbeddedPanel(orvane::panelSubjectOf(session)));
    orvane::prewarmEmbeddedPanel(orvane::panelSubjectOf(session));
    EXPECT_EQ(facts().viewPid, view);
    EXPECT_EQ(orvane::embeddedPanelCounts().first, 1u);

    // The close button hides a loaded panel; its page and browser stay for the next open.
    ASSERT_TRUE(waitFor([&] { return closeWindowsOf(view) > 0; }, 5s));
    ASSERT_TRUE(waitFor([&] { return !facts().shown; }, 5s));
    EXPECT_TRUE(processRunning(view));
    EXPECT_EQ(session->panelLease.load(), 0u);
    EXPECT_TRUE(orvane::openEmbeddedPanel(orvane::panelSubjectOf(session)));
    EXPECT_TRUE(facts().shown);
    EXPECT_EQ(facts().viewPid, view);
    EXPECT_EQ(facts().lastRequestId, 1u) << "the hidden page was kept, not reloaded";

    orvane::closeEmbeddedPanels();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(view); }, 5s));
}

// Each time the panel is shown, the page's script (reopen_probe.js) moves the global strength to
// the next of 90, 75, 60 as soon as the controls take input, then presses the page's close button
// once the native side confirmed it. The page of a reopened panel must be live at once: an edit
// made right after the open reaches the filter, on every open.
TEST_F(EmbeddedPanel, AReopenedPanelIsLiveAtOnceAndEveryOpenEditsTheFilter) {
    const ProbedAssets assets(ORVANE_REOPEN_PROBE);
    orvane::PanelSubject subject = orvane::panelSubjectOf(session);
    subject.dataFolder = assets.root();
    pid_t view = -1;
    for (const double value : {90.0, 75.0, 60.0}) {
        ASSERT_TRUE(orvane::openEmbeddedPanel(subject)) << value;
        if (view < 0)
            view = facts().viewPid;
        EXPECT_TRUE(waitFor([&] { return globalStrength() == value; }))
            << "the edit after this open reached the filter: " << value << " (now " << globalStrength() << ")";
        EXPECT_TRUE(waitFor([&] { return !facts().shown; })) << "the page's close button hid the panel";
        EXPECT_EQ(facts().viewPid, view) << "the same page is shown again, not a new one";
        EXPECT_TRUE(facts().statusText.empty()) << facts().statusText;
    }
    orvane::closeEmbeddedPanels();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(view); }, 5s));
}

// The filter changes behind the panel: OBS's 默认值 while the panel is closed, then a remote
// control while it is open. The page's script (follow_probe.js) answers each outside value it is
// shown, together with the page's word that it took over an outside change, with one click of its
// own: 100 (the default) with 75, 30 with 45. The filter reaching each answer shows that the page
// showed the filter's value and that the click made right after edited the filter at once.
TEST_F(EmbeddedPanel, APanelFollowsOutsideChangesAndTheNextClickEditsAtOnce) {
    const ProbedAssets assets(ORVANE_FOLLOW_PROBE);
    orvane::PanelSubject subject = orvane::panelSubjectOf(session);
    subject.dataFolder = assets.root();
    setGlobalStrengthOutside(60);
    ASSERT_TRUE(orvane::openEmbeddedPanel(subject));
    ASSERT_TRUE(waitFor([&] { return facts().lastRequestId >= 1; })) << "status: " << facts().statusText;
    const pid_t view = facts().viewPid;

    ASSERT_TRUE(waitFor([&] { return closeWindowsOf(view) > 0; }, 5s));
    ASSERT_TRUE(waitFor([&] { return !facts().shown; }, 5s));
    pressDefaults();
    ASSERT_EQ(globalStrength(), 100.0);
    ASSERT_TRUE(orvane::openEmbeddedPanel(subject));
    EXPECT_EQ(facts().viewPid, view) << "the hidden page is shown again";
    EXPECT_TRUE(waitFor([&] { return globalStrength() == 75.0; }))
        << "the reopened page showed the default and its click edited (now " << globalStrength() << ")";

    const auto changed = std::chrono::steady_clock::now();
    setGlobalStrengthOutside(30);
    EXPECT_TRUE(waitFor([&] { return globalStrength() == 45.0; }))
        << "the open page showed the remote change and its click edited (now " << globalStrength() << ")";
    std::printf("outside change to the page's answer in the filter: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - changed)
                                           .count()));
    EXPECT_TRUE(facts().statusText.empty()) << facts().statusText;

    orvane::closeEmbeddedPanels();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(view); }, 5s));
}

TEST_F(EmbeddedPanel, ABrowserThatDiesClosesOnlyItsPanel) {
    const pid_t view = openReady();
    ASSERT_TRUE(processRunning(view));
    ::kill(view, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !hasPanel(); }, 5s));
    // OBS (this process) goes on, and the next open starts a fresh browser.
    EXPECT_EQ(ObsHost::instance().render(picture->source, 8, 4).width, 8u);
    const pid_t next = openReady();
    EXPECT_NE(next, view);
    orvane::closeEmbeddedPanels();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(next); }, 5s));
}

// The boxes the panel host raised, as the dialog layer would show them (any thread).
class ToldBoxes {
public:
    void tell(orvane::PanelSubject& subject) {
        subject.box = [this](const std::string& text, const std::string& caption, uint32_t,
                             std::function<void(int)>) {
            std::lock_guard lock(mutex_);
            texts_.push_back(caption + "|" + text);
        };
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

// The page's process of the browser `browser`: Qt WebEngine forks it from its zygote (a child of
// the browser), under the zygote's own command line. -1 when none is found.
pid_t pageProcessOf(pid_t browser) {
    const auto parentOf = [](pid_t pid) {
        std::istringstream stat(readText("/proc/" + std::to_string(pid) + "/stat"));
        std::string skip;
        pid_t parent = -1;
        // pid (comm) state ppid: the command name may hold spaces, so read past its ")".
        std::getline(stat, skip, ')');
        stat >> skip >> parent;
        return parent;
    };
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        const pid_t parent = parentOf(pid);
        if (parent > 1 && parentOf(parent) == browser &&
            readText(entry.path() / "cmdline").find("QtWebEngineProcess") != std::string::npos)
            return pid;
    }
    return -1;
}

// The kernel ends the browser of an open panel, or the page's process inside it (as when memory
// runs out, with SIGKILL). The streamer is told in a box why the panel went, the edit made in it
// stays in the filter, and the next open starts a new page that shows the filter's value and
// edits it (revive_probe.js answers 100% with 80 on the first page and 80% with 85 on the next).
TEST_F(EmbeddedPanel, AnEndedBrowserIsToldAndTheNextOpenShowsAndEditsTheFiltersValues) {
    struct Case {
        const char* what;
        std::function<pid_t(pid_t browser)> victim;
        const char* told;
    };
    const Case cases[] = {
        {"the browser process", [](pid_t browser) { return browser; }, "它的浏览器进程被系统强制结束了"},
        {"the page's process", pageProcessOf, "面板页面的进程被系统强制结束了"},
    };
    const ProbedAssets assets(ORVANE_REVIVE_PROBE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pressDefaults();
        ToldBoxes boxes;
        orvane::PanelSubject subject = orvane::panelSubjectOf(session);
        subject.dataFolder = assets.root();
        boxes.tell(subject);
        ASSERT_TRUE(orvane::openEmbeddedPanel(subject));
        ASSERT_TRUE(waitFor([&] { return globalStrength() == 80.0; })) << "status: " << facts().statusText;
        const pid_t view = facts().viewPid;
        const pid_t victim = c.victim(view);
        ASSERT_GT(victim, 0);

        ::kill(victim, SIGKILL);
        ASSERT_TRUE(waitFor([&] { return !hasPanel(); }, 10s));
        ASSERT_TRUE(waitFor([&] { return !boxes.texts().empty(); }, 5s)) << "the streamer was told";
        const std::vector<std::string> told = boxes.texts();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_THAT(told[0], ::testing::HasSubstr("调色面板意外关闭了"));
        EXPECT_THAT(told[0], ::testing::HasSubstr(c.told));
        EXPECT_THAT(told[0], ::testing::HasSubstr("“打开调色面板”"));
        EXPECT_EQ(globalStrength(), 80.0) << "the edit stays in the filter";
        EXPECT_TRUE(waitFor([&] { return !processRunning(view); }, 5s));

        ASSERT_TRUE(orvane::openEmbeddedPanel(subject));
        EXPECT_TRUE(waitFor([&] { return globalStrength() == 85.0; }))
            << "the new page showed 80% and its click edited (now " << globalStrength() << ")";
        const pid_t next = facts().viewPid;
        EXPECT_NE(next, view);
        EXPECT_TRUE(facts().statusText.empty()) << facts().statusText;
        orvane::closeEmbeddedPanels();
        EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(next); }, 5s));
        EXPECT_EQ(boxes.texts().size(), 1u) << "a panel closed on purpose raises no box";
    }
}

// A click whose panel cannot start its window (its browser program is not where the module looks)
// tells the streamer in a box instead of only the log; a hidden open asks no one.
TEST_F(EmbeddedPanel, APanelWhoseWindowCannotStartIsToldInABox) {
    const TempFolder empty("orvane-no-panel-view");
    ToldBoxes boxes;
    orvane::PanelSubject subject = orvane::panelSubjectOf(session);
    subject.programFolder = empty.path().string();
    boxes.tell(subject);
    orvane::openEmbeddedPanel(subject);
    ASSERT_TRUE(waitFor([&] { return !boxes.texts().empty(); }, 10s)) << "the streamer was told";
    const std::vector<std::string> told = boxes.texts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_THAT(told[0], ::testing::StartsWith("Orvane · 调色面板|调色面板没能打开"));
    EXPECT_THAT(told[0], ::testing::HasSubstr("“打开调色面板”"));
    EXPECT_FALSE(hasPanel());

    // With its program where it belongs, the next click opens the panel.
    openReady();
    EXPECT_TRUE(hasPanel());
    EXPECT_EQ(boxes.texts().size(), 1u);
    orvane::closeEmbeddedPanels();
}

// The panel thread is busy when the streamer clicks: the panel's close made it wait for a task it
// queued on OBS's UI thread (as the panel's reads of OBS's scenes do), and the click runs on that
// very UI thread. The click returns without waiting for the panel thread, and once the UI thread
// runs its tasks the panel comes up: no click is lost.
TEST_F(EmbeddedPanel, AClickWhileThePanelThreadWaitsForTheUiThreadStillOpens) {
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false;
        bool ran = false;
    };
    auto held = std::make_shared<Held>();
    orvane::PanelSubject subject = orvane::panelSubjectOf(session);
    subject.released = [held] {
        std::unique_lock lock(held->mutex);
        if (held->ran)
            return;
        held->waiting = true;
        held->changed.notify_all();
        obs_queue_task(
            OBS_TASK_UI,
            [](void* param) {
                auto* state = static_cast<Held*>(param);
                std::lock_guard inner(state->mutex);
                state->ran = true;
                state->changed.notify_all();
            },
            held.get(), false);
        held->changed.wait_for(lock, 60s, [&] { return held->ran; });
    };
    ASSERT_TRUE(orvane::openEmbeddedPanel(subject));
    ASSERT_TRUE(waitFor([&] { return facts().lastRequestId >= 1; })) << "status: " << facts().statusText;
    const pid_t view = facts().viewPid;
    ASSERT_TRUE(waitFor([&] { return closeWindowsOf(view) > 0; }, 5s));
    {
        std::unique_lock lock(held->mutex);
        ASSERT_TRUE(held->changed.wait_for(lock, 10s, [&] { return held->waiting; })) << "the close reached the host";
    }

    EXPECT_TRUE(orvane::openEmbeddedPanel(subject)) << "the click while the panel thread waits";
    EXPECT_TRUE(waitFor([&] {
        ObsHost::instance().runUiTasks();
        return facts().shown;
    })) << "the panel came up once the UI thread was free";
    EXPECT_TRUE(held->ran);
    EXPECT_EQ(facts().viewPid, view) << "the same panel, shown again";
    orvane::closeEmbeddedPanels();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(view); }, 5s));
}

TEST_F(EmbeddedPanel, ADeadFilterClosesItsPanelAndIsRefused) {
    const pid_t view = openReady();
    session->invalidate();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(view); }, 5s));
    EXPECT_FALSE(orvane::openEmbeddedPanel(orvane::panelSubjectOf(session)));
    EXPECT_FALSE(hasPanel());
}

TEST_F(EmbeddedPanel, RefusesNoFilterAndOtherThreads) {
    EXPECT_FALSE(orvane::openEmbeddedPanel(orvane::PanelSubject{}));
    bool offThread = true;
    std::thread([&] { offThread = orvane::openEmbeddedPanel(orvane::panelSubjectOf(session)); }).join();
    EXPECT_FALSE(offThread);
    EXPECT_FALSE(hasPanel());
}

TEST_F(EmbeddedPanel, ShutdownWithAPanelOpenEndsItsBrowserAndRefusesLaterOpens) {
    const pid_t view = openReady();
    const auto started = std::chrono::steady_clock::now();
    orvane::shutdownEmbeddedPanels();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2600ms);
    EXPECT_TRUE(waitFor([&] { return !processRunning(view); }, 3s));
    EXPECT_TRUE(orvane::embeddedPanelsStopping());
    EXPECT_FALSE(orvane::openEmbeddedPanel(orvane::panelSubjectOf(session)));
    int ran = 0;
    EXPECT_FALSE(orvane::runEmbeddedFrontendTask([](void* count) { ++*static_cast<int*>(count); }, &ran));
    EXPECT_EQ(ran, 0);
}

// OBS's own windows in this process, as the plug-in meets them: a Qt application (offscreen; the
// panel's browser process keeps the X server), the main window that owns the plug-in's boxes, and
// the filter's properties, a window of its own belonging to the main window, with the filter's
// button. Only for the test that makes it: later tests in the process see no Qt application.
class ObsWindows {
public:
    explicit ObsWindows(obs_source_t* filter) {
        static int argc = 1;
        static char name[] = "test_panel_host";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QApplication>(argc, argv);
        ::unsetenv("QT_QPA_PLATFORM"); // the browser process the panel starts shows on the X server
        main_ = std::make_unique<QWidget>();
        main_->resize(800, 600);
        main_->show();
        properties = new QWidget(main_.get(), Qt::Window);
        properties->resize(400, 300);
        openButton = new QPushButton(QStringLiteral("打开调色面板"), properties);
        openButton->setGeometry(20, 20, 160, 40);
        // As OBS's properties view runs a button property when its button is clicked.
        QObject::connect(openButton, &QPushButton::clicked, [filter] {
            obs_properties_t* props = obs_source_properties(filter);
            obs_property_button_clicked(obs_properties_get(props, "open_panel"), filter);
            obs_properties_destroy(props);
        });
        properties->show();
        orvane_dialog::setOwnerWindow(main_.get());
    }
    ~ObsWindows() {
        orvane_dialog::setOwnerWindow(nullptr);
        platform_qt::closeMessageBoxes();
        main_.reset();
        app_.reset();
    }
    ObsWindows(const ObsWindows&) = delete;
    ObsWindows& operator=(const ObsWindows&) = delete;

    // Clicks the filter's button as the window system delivers a click (a window held by a modal
    // box never passes it on).
    void clickOpen() {
        QTest::mouseClick(properties->windowHandle(), Qt::LeftButton, {}, openButton->geometry().center());
    }

    QWidget* properties = nullptr;
    QPushButton* openButton = nullptr;

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QWidget> main_;
};

// The streamer started the replay self-test and went on in the panel; its result box came half a
// minute later, while the panel was in front (it may stand behind the panel, unseen). The panel
// is closed, and the first click on the filter's button opens it again: a box that came on its
// own holds no window of OBS.
TEST_F(EmbeddedPanel, AfterThePanelClosesTheFirstClickOnTheFiltersButtonActs) {
    ObsWindows obs(picture->filter);
    orvane_dialog::start();
    const pid_t view = openReady();
    std::thread([] {
        EXPECT_TRUE(orvane_dialog::post("回放自测完成，结果已保存。\n\n是否打开这个文件夹？", "Orvane · 回放自测",
                                        orvane_dialog::kYesNo | orvane_dialog::kIconInformation));
    }).join();
    bool clicked = false;
    // Runs from OBS's event loop: that of the box when the box waits for its answer there.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(waitFor([&] { return closeWindowsOf(view) > 0; }, 5s));
        EXPECT_TRUE(waitFor([&] { return !facts().shown; }, 5s)) << "the panel closed";
        obs.clickOpen();
        EXPECT_TRUE(facts().shown) << "the first click after the panel closed opened it again";
        clicked = true;
        platform_qt::closeMessageBoxes();
    });
    ObsHost::instance().runUiTasks(); // the relay shows the result box
    EXPECT_TRUE(waitFor(
        [&] {
            QApplication::processEvents();
            return clicked;
        },
        30s));
    EXPECT_EQ(facts().viewPid, view) << "the same panel, shown again";
    orvane::closeEmbeddedPanels();
    EXPECT_TRUE(waitFor([&] { return !hasPanel() && !processRunning(view); }, 5s));
}

} // namespace
