// The installer window on the offscreen Qt platform with scripted questions: it runs discovery
// once shown, installs on the button, shows the finished view, refuses to close while working,
// and reports an export over an existing file; its "more" menu holds its drawn last item inside its
// border. Also what stops the program before its window.
#include "installer/drawn_controls.h"
#include "installer/owner_drawn.h"
#include "installer/paint_primitives.h"
#include "installer/setup_window.h"
#include "installer/single_instance.h"

#include "maintenance/group/stale_hand_overs.h"
#include "platform/system_error.h"
#include "shared/maintenance/installation_traces.h"
#include "private_config_home.h"
#include "setup_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;

QApplication& app() {
    static int argc = 1;
    static char name[] = "test_setup_window";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Processes window events until the condition holds (at most 60 s).
template <class Condition>
bool pumpUntil(Condition condition) {
    for (int i = 0; i < 30000 && !condition(); ++i) {
        app().processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

// The single-instance lock lives in the configuration folder: a folder of this program's own, so
// that test programs run side by side never meet each other's lock.
::testing::Environment* const kConfigHome = ::testing::AddGlobalTestEnvironment(new orvane::test::PrivateConfigHome);

TEST(SetupStart, RefusesASecondInstanceThenAnyArgument) {
    EXPECT_EQ(startRefusal(false, 0), "安装器已打开或无法取得安装锁，请关闭另一个安装窗口后重试。");
    EXPECT_EQ(startRefusal(true, 1), "安装停止。\r\n安装器只能由本人打开，用于安装或升级。");
    EXPECT_EQ(startRefusal(true, 0), "");
    // The installer and the maintenance program take one lock under one name.
    SingleInstance first;
    EXPECT_TRUE(first.held());
    EXPECT_FALSE(SingleInstance().held());
    platform_mutex::NamedMutex::Outcome outcome{};
    EXPECT_FALSE(platform_mutex::NamedMutex::take(orvane_maintenance::kSingleInstanceName, outcome).held());
    EXPECT_EQ(outcome, platform_mutex::NamedMutex::Outcome::HeldElsewhere);
}

// A fresh account without a configuration folder: the lock's folder is made (the user's own, 0700)
// and the installer starts instead of saying it is already open.
TEST(SetupStart, MakesTheLockFolderOfAFreshAccount) {
    const std::string kept = std::getenv("XDG_CONFIG_HOME");
    orvane::test::ScratchFolder home;
    const fs::path config = home.path() / "fresh/.config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    {
        SingleInstance first;
        EXPECT_TRUE(first.held());
        EXPECT_FALSE(SingleInstance().held());
        EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
}

// A hand-over folder of the maintenance program in `root`: its private copy (a program that runs
// until it is ended) and its approval record.
fs::path handOverFolder(const fs::path& root, const std::string& name) {
    const fs::path folder = root / ("orvane-color-backup-" + name);
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", folder / "orvane-care");
    std::ofstream(folder / "approved-roots.json") << "{}";
    return folder;
}

// Opening the window deletes the private copies that ended maintenance runs left in the plug-in
// folder, and the folder once nothing else is in it; a copy that still runs stays, whatever the
// window then does.
TEST(SetupWindow, OpeningItDeletesThePrivateCopiesOfEndedMaintenanceRuns) {
    app();
    SetupMachine machine;
    const fs::path root = machine.standardRoot;
    const fs::path ended = handOverFolder(root, "ended");
    const fs::path live = handOverFolder(root, "live");
    const pid_t running = fork();
    if (running == 0) {
        const std::string program = (live / "orvane-care").string();
        execl(program.c_str(), "orvane-care", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 500 && !orvane_install::programRunsFrom(live); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(orvane_install::programRunsFrom(live));
    ScriptedWindow unused;
    {
        auto setup = machine.setup(&unused);
        SetupWindow window(*setup);
        EXPECT_FALSE(fs::exists(ended));
        EXPECT_TRUE(fs::exists(live / "orvane-care"));
        EXPECT_TRUE(fs::exists(live / "approved-roots.json"));
    }
    ::kill(running, SIGKILL);
    int status = 0;
    ::waitpid(running, &status, 0);
    {
        auto setup = machine.setup(&unused);
        SetupWindow window(*setup);
        EXPECT_FALSE(fs::exists(root));
    }
}

// A run killed while it deleted a backup folder leaves it renamed for deletion. Opening the window
// finishes that delete and the plug-in folder it empties; with no installation left (an uninstall
// killed after its commit) the traces outside the folder go too and the streamer's data stays,
// while an installation that stands keeps its record and cache.
TEST(SetupWindow, OpeningItFinishesADeleteThatARunLeftCutOff) {
    app();
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "an installation stands" : "the uninstall had committed");
        SetupMachine machine;
        const fs::path root = machine.standardRoot;
        const fs::path cutOff = root / "orvane-color-backup-discarded-20261228-023440-485-19162-1";
        fs::create_directories(cutOff / "original/bin/64bit");
        writeText(cutOff / "TRANSACTION.json", "{}");
        writeText(cutOff / "original/bin/64bit/orvane-prismo.so", "module");
        if (installed)
            writeText(root / "data/install-receipt.json", "{}");
        const fs::path configHome = machine.scratch / "config";
        const fs::path index = orvane_traces::defaultIndexFile();
        fs::create_directories(index.parent_path());
        writeText(index, "{}");
        const auto [cache, ownData] = leaveUseLeftovers(configHome);
        ScriptedWindow unused;
        auto setup = machine.setup(&unused);
        { SetupWindow window(*setup); }
        EXPECT_FALSE(fs::exists(cutOff));
        EXPECT_EQ(fs::exists(root), installed);
        EXPECT_EQ(fs::exists(index), installed);
        EXPECT_EQ(fs::exists(cache), installed);
        EXPECT_TRUE(fs::exists(ownData));
    }
}

TEST(SetupWindow, InstallsFromTheButtonAndShowsTheFinishedView) {
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    app();
    SetupMachine machine;
    const fs::path obs = machine.addObs("obs-a");
    machine.env.systemFolders = {obs};
    ScriptedWindow unused;
    auto setup = machine.setup(&unused);
    SetupWindow window(*setup);
    std::vector<std::string> shown;
    window.inform = [&](const std::string& caption, const std::string& text) { shown.push_back(caption + "|" + text); };
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return !setup->selectedExe.empty(); })) << setup->statusText();
    window.refresh();
    EXPECT_EQ(window.phaseBox()->text().toStdString(), "Prismo与自然美肤，装进 OBS 就能用");
    EXPECT_TRUE(window.control(11)->isEnabled());

    window.command(11);
    EXPECT_FALSE(window.close()) << "closing is refused while the install runs";
    ASSERT_TRUE(pumpUntil([&] { return !setup->operationBusy.load(); }));
    window.refresh();
    EXPECT_EQ(window.screen().view.title, "安装完成");
    EXPECT_TRUE(window.screen().view.cardInstalled);
    EXPECT_FALSE(window.control(11)->isEnabled());

    window.command(19);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("安装详情|安装完成")) << shown[0];

    writeText(machine.scratch / "taken.json", "keep");
    window.chooseExportPath = [&](const std::string& name) {
        EXPECT_TRUE(name.starts_with("Orvane_安装诊断_")) << name;
        return machine.scratch / "taken.json";
    };
    window.command(18);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "诊断未保存|同名文件已存在，未覆盖。请重新导出并换一个文件名。\n错误码 17（" +
                            platform_errors::systemText(EEXIST) + "）");
    window.chooseExportPath = [](const std::string&) { return fs::path(); };
    window.command(18);
    EXPECT_EQ(setup->diagnostic.events().back().outcome, 3u);
    EXPECT_TRUE(window.close());
}

// A left click on a control where the window shows it, delivered to the window as the display
// server delivers one (the window finds the control under the pointer).
void clickAt(SetupWindow& window, int id) {
    QPushButton* button = window.control(id);
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "control " << id << " cannot be clicked";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(&window, button->rect().center()));
}

// Answers the installer's own confirmation window, once it shows, with a click on its cancel or
// confirm button; counts the windows answered.
struct ConfirmClicker {
    bool confirm = false;
    int answered = 0;
    void arm() {
        QTimer::singleShot(20, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* button = modal ? modal->findChild<QPushButton*>(QString::number(confirm ? 1 : 2)) : nullptr;
            if (!button || !modal->windowHandle() || !modal->isVisible()) {
                arm();
                return;
            }
            ++answered;
            QTest::mouseClick(modal->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              button->mapTo(modal, button->rect().center()));
        });
    }
};

// After a finished, a cancelled and a finished uninstall run the controls of the view shown take
// clicks as before the run: the close link closes the window, the install button starts the next
// run, with the real confirmation window between.
TEST(SetupWindow, ClicksReachTheControlsOfEveryViewAfterARun) {
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    app();
    SetupMachine machine;
    machine.env.systemFolders = {machine.addObs("obs-a")};
    ScriptedWindow unused;
    struct OpenWindow {
        std::unique_ptr<orvane_setup::Setup> setup;
        std::unique_ptr<SetupWindow> window;
    };
    // A window on the machine, shown, once discovery offers the install.
    const auto opened = [&] {
        OpenWindow open{machine.setup(&unused), nullptr};
        open.window = std::make_unique<SetupWindow>(*open.setup);
        open.window->show();
        orvane_setup::Setup& setup = *open.setup;
        EXPECT_TRUE(pumpUntil([&] { return !setup.selectedExe.empty() && setup.wantInstall.load(); }))
            << setup.statusText();
        return open;
    };
    // The run has ended and the window shows its result.
    const auto settled = [](orvane_setup::Setup& setup, const SetupWindow& window) {
        return pumpUntil([&] {
            return !setup.operationBusy.load() && setup.progress().phase >= 11 && !window.screen().showBar;
        });
    };
    {
        SCOPED_TRACE("a fresh install, then its finished view");
        auto [setup, window] = opened();
        clickAt(*window, 11);
        ASSERT_TRUE(settled(*setup, *window)) << setup->statusText();
        EXPECT_EQ(setup->progress().phase, 11) << setup->statusText();
        EXPECT_EQ(window->screen().view.title, "安装完成");
        EXPECT_FALSE(window->control(11)->isVisible()) << "the finished view offers no second install";
        clickAt(*window, 13);
        EXPECT_FALSE(window->isVisible()) << "关闭 on the finished view closes the window";
    }
    {
        SCOPED_TRACE("a reinstall cancelled in its confirmation, twice, then closed");
        auto [setup, window] = opened();
        EXPECT_EQ(window->control(11)->text().toStdString(), "重新安装");
        ConfirmClicker clicker;
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            clicker.arm();
            clickAt(*window, 11);
            ASSERT_TRUE(settled(*setup, *window)) << setup->statusText();
            EXPECT_EQ(clicker.answered, round) << "the click started a run that asked again";
            EXPECT_EQ(window->screen().view.title, "已取消安装");
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no modal window is left over the installer";
        }
        clickAt(*window, 13);
        EXPECT_FALSE(window->isVisible()) << "关闭 on the cancelled view closes the window";
    }
    {
        SCOPED_TRACE("an uninstall, then the install its finished view offers");
        auto [setup, window] = opened();
        ConfirmClicker clicker;
        clicker.confirm = true;
        clicker.arm();
        window->command(16); // the "more" menu's last item
        ASSERT_TRUE(settled(*setup, *window)) << setup->statusText();
        EXPECT_EQ(setup->progress().phase, 11) << setup->statusText();
        EXPECT_EQ(window->screen().view.title, "卸载完成");
        EXPECT_EQ(window->control(11)->text().toStdString(), "安装到 OBS");
        clickAt(*window, 11);
        ASSERT_TRUE(pumpUntil([&] { return setup->operationBusy.load() || setup->progress().phase == 1; }));
        ASSERT_TRUE(settled(*setup, *window)) << setup->statusText();
        EXPECT_EQ(setup->progress().phase, 11) << setup->statusText();
        EXPECT_EQ(window->screen().view.title, "安装完成");
        clickAt(*window, 13);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST(SetupWindow, ASavedExportOffersToOpenItsFolder) {
    app();
    SetupMachine machine;
    ScriptedWindow unused;
    auto setup = machine.setup(&unused);
    SetupWindow window(*setup);
    std::vector<std::string> asked, shown;
    std::vector<fs::path> opened;
    bool answer = true, opens = true;
    window.askYesNo = [&](const std::string& caption, const std::string& text) {
        asked.push_back(caption + "|" + text);
        return answer;
    };
    window.revealFile = [&](const fs::path& file) {
        opened.push_back(file);
        return opens;
    };
    window.inform = [&](const std::string& caption, const std::string& text) { shown.push_back(caption + "|" + text); };
    const struct {
        bool answer, opens;
        std::vector<std::string> shown; // besides the question
    } cases[] = {
        {true, true, {}},
        {true, false, {"诊断已保存|文件已保存，但无法打开所在文件夹。请在刚才选择的位置查找。"}},
        {false, true, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        asked.clear();
        shown.clear();
        opened.clear();
        answer = cases[i].answer;
        opens = cases[i].opens;
        const fs::path path = machine.scratch / ("export-" + std::to_string(i) + ".json");
        window.chooseExportPath = [&](const std::string&) { return path; };
        window.command(18);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(asked, std::vector<std::string>{"诊断已保存|诊断文件已保存并核对完整。可将此文件发给售后排查。\n\n"
                                                  "是否打开文件所在文件夹？"});
        EXPECT_EQ(opened, cases[i].answer ? std::vector<fs::path>{path} : std::vector<fs::path>{});
        EXPECT_EQ(shown, cases[i].shown);
        EXPECT_EQ(setup->diagnostic.events().back().outcome, 1u);
    }
}

TEST(SetupWindow, ControlsSitWhereTheCardLayoutPutsThemAndScroll) {
    app();
    SetupMachine machine;
    machine.env.systemFolders = {machine.addObs("obs-a")};
    ScriptedWindow unused;
    auto setup = machine.setup(&unused);
    SetupWindow window(*setup);
    window.resize(488, 300); // shorter than the design: the column scrolls
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return !setup->selectedExe.empty(); })) << setup->statusText();
    window.refresh();
    const installer_ui::Layout& layout = window.cardLayout();
    for (int id : {11, 20, 24, 27, 28}) {
        const installer_ui::Placement& placement = layout.controls.at(id);
        const QRect geometry = window.control(id)->geometry();
        EXPECT_EQ(geometry,
                  QRect(placement.rect.left, placement.rect.top, placement.rect.width(), placement.rect.height()))
            << id;
        EXPECT_TRUE(window.control(id)->isVisible()) << id;
    }
    for (int id : {10, 16})
        EXPECT_FALSE(window.control(id)->isVisible()) << "never shown by the design: " << id;
    const int cardTop = window.control(20)->geometry().top();

    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &down);
    EXPECT_EQ(window.control(20)->geometry().top(), cardTop - installer_ui::scaled(32, installer_ui::drawState().dpi))
        << "one line down moves the content up";
    const QImage picture = window.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(488, 300));
    if (const char* out = std::getenv("ORVANE_SAVE_WINDOW"))
        picture.save(QString::fromLocal8Bit(out));
    EXPECT_TRUE(window.close());
}

TEST(SetupWindow, OpensAtItsDesignSizeAndItsMoreMenuHoldsTheDrawnItem) {
    app();
    SetupMachine machine;
    ScriptedWindow unused;
    auto setup = machine.setup(&unused);
    SetupWindow window(*setup);
    const int dpi = installer_ui::drawState().dpi;
    EXPECT_EQ(window.size(), QSize(installer_ui::scaled(540, dpi), installer_ui::scaled(488, dpi)));
    window.show();

    // The destructive last item's label, drawn after the check-mark column, ends inside the item,
    // and the item lies inside the menu's border (at least a pixel, which the style draws).
    QRect menuInside, item;
    int labelEnd = 0;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const int frame = std::max(1, menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu));
        menuInside = menu->rect().adjusted(frame, frame, -frame, -frame);
        if (const auto* drawn = menu->findChild<installer_ui::DrawnMenuItem*>()) {
            item = drawn->geometry();
            labelEnd = installer_ui::menuCheckColumn() + installer_ui::scaled(18, dpi) +
                       QFontMetrics(drawn->font()).horizontalAdvance(QString::fromUtf8("卸载插件"));
        }
        if (const char* out = std::getenv("ORVANE_SAVE_MENU")) {
            EXPECT_TRUE(menu->grab().toImage().save(QString::fromLocal8Bit(out))) << out;
        }
        menu->close();
    });
    window.command(installer_ui::control::menu);
    ASSERT_FALSE(item.isEmpty()) << "the menu did not open with its drawn item";
    EXPECT_TRUE(menuInside.contains(item)) << "item " << item.x() << "," << item.y() << " " << item.width() << "x"
                                           << item.height();
    EXPECT_LE(labelEnd, item.width());
    EXPECT_TRUE(window.close());
}

} // namespace
