// The window's phase line, progress texts and view record, from state snapshots alone.
#include "installer/view_state.h"

#include "installer/interrupted_work.h"
#include "shared/install_tree/link_refusal.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane_setup;

// The inputs not named here keep their defaults, so each test sets just the fields its case
// depends on.
ViewInputs at(int32_t stage, int32_t outcome) {
    ViewInputs in;
    in.stage = stage;
    in.outcome = outcome;
    return in;
}

// Stage and outcome alone do not settle the line. The pair 1/4 gives three texts, depending on
// whether there are no candidates, two candidates or an architecture note, and 2/1 gives three,
// depending on wantInstall and legacyReadyCount.
TEST(PhaseLine, FollowsTheLastStageAndOutcome) {
    ViewInputs several = at(1, 4);
    several.candidates = 2;
    ViewInputs arch = at(1, 4);
    arch.archNotes = "\r\nnote";
    ViewInputs ready = at(2, 1);
    ready.wantInstall = true;
    // Copied from ready, so the count of old modules is the only difference between the two lines
    // expected for them.
    ViewInputs legacy = ready;
    legacy.legacyReadyCount = 1;
    const struct {
        ViewInputs in;
        const char* line;
    } cases[] = {
        {at(16, 2), "旧版检查未通过，请查看详情"},
        {at(17, 0), "正在备份并停用旧版插件…"},
        {at(18, 1), "正在恢复旧版插件…"},
        {at(6, 2), "目录检查未通过，请导出诊断"},
        {at(9, 2), "操作未完成，请查看详情或导出诊断"},
        {at(14, 1), "操作完成"},
        {at(14, 3), "已取消"},
        {at(1, 4), "请正常打开你常用的 OBS 一次，再重新检测"},
        {arch, "Orvane只支持 64 位 x64 版 OBS"},
        {several, "本机有多套 OBS，点下面的卡片选一套"},
        {ready, "Prismo与自然美肤，装进 OBS 就能用"},
        {legacy, "发现旧版，会先备份再安装，保留你的方案"},
        {at(2, 1), "已找到 OBS，请查看安装详情"},
        {at(1, 0), "正在查找 OBS…"},
        {at(7, 0), "正在检查安装文件…"},
        {at(13, 0), "正在恢复文件，请稍候…"},
        {at(10, 0), "正在处理，请稍候…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phaseLine(c.in), c.line) << c.in.stage << "/" << c.in.outcome;
}

// One Progress object is carried through the phases, and the second argument of progressTexts
// tells an uninstall (true) from an install (false).
TEST(ProgressTexts, CountItemsAndFollowTheOperation) {
    Progress p;
    p.phase = 7;
    p.done = 3;
    p.total = 7;
    EXPECT_EQ(progressTexts(p, false).caption, "已写入 3 / 7 项");
    // The counts still read 3 of 7 here, so the 100% caption for an install comes from the phase
    // and not from a division.
    p.phase = 11;
    EXPECT_EQ(progressTexts(p, true).lead, "卸载完成，客户方案已保留");
    EXPECT_EQ(progressTexts(p, false).caption, "安装完成 · 100%");
    p.phase = 13;
    EXPECT_EQ(progressTexts(p, false).caption, "准备好后可再次点击安装");
    // A phase with nothing to report gives an empty lead instead of a leftover text.
    p.phase = 0;
    EXPECT_EQ(progressTexts(p, false).lead, "");
}

// The same inputs are taken from waiting for OBS to the removal itself. The close button is the
// point to watch: it cancels the wait, and it is disabled once files are being worked on.
TEST(Screen, ShowsTheWaitForObsAndTheWork) {
    ViewInputs in = at(4, 4);
    in.busy = in.waiting = true;
    in.progress = {2, 0, 0, 0, true};
    Screen screen = buildScreen(in);
    EXPECT_EQ(screen.view.phase, 2);
    EXPECT_EQ(screen.view.secondary, 13);
    EXPECT_EQ(screen.view.title, "请先退出 OBS");
    EXPECT_EQ(screen.installText, "等待 OBS 退出");
    EXPECT_EQ(screen.closeText, "取消等待");
    EXPECT_TRUE(screen.closeEnabled);
    EXPECT_EQ(screen.phase, "退出 OBS 后自动安装");
    EXPECT_TRUE(screen.marquee);

    // busy stays true, so dropping waiting is what moves the screen from the wait to the running
    // work.
    in.waiting = false;
    in.removing = true;
    in.progress = {9, 0, 0, 0, true};
    screen = buildScreen(in);
    EXPECT_EQ(screen.view.phase, 1);
    EXPECT_EQ(screen.view.title, "正在卸载…");
    EXPECT_EQ(screen.installText, "正在卸载…");
    EXPECT_FALSE(screen.closeEnabled);
}

// The first screen has no status text and therefore gets the general failure wording. The table
// then shows that phase and caption are picked from what the status text says.
TEST(Screen, AFailedInstallSaysWhetherTheFilesWereRestored) {
    ViewInputs in = at(14, 2);
    in.progress.phase = 12;
    in.wantInstall = true;
    Screen screen = buildScreen(in);
    EXPECT_EQ(screen.view.phase, 5);
    EXPECT_EQ(screen.view.primary, 18);
    EXPECT_EQ(screen.view.links, (std::vector<int>{19, 11}));
    EXPECT_EQ(screen.phase, "安装没有做完，点“查看详情”看原因");
    EXPECT_EQ(screen.caption, "点“导出诊断”把文件发给我们，我们帮你看。");
    EXPECT_EQ(screen.installText, "重试安装");
    EXPECT_EQ(screen.barState, 1);
    struct Case {
        const char* status;
        const char* phase;
        const char* caption;
    };
    const char* const askForDetails = "点“导出诊断”把文件发给我们，我们帮你看。";
    // Two differently worded statuses both confirm the restore and must give one phase line. The
    // disk-full status gives its own phase, and its caption keeps the needed 184 MB while leaving
    // out the breakdown into 92 and 91 and the 20 MB that remain.
    const Case cases[] = {
        {"安装未完成。\r\nx\r\n\r\n事务记录确认已恢复原文件。", "原文件已恢复，OBS 和你的方案都没受影响",
         askForDetails},
        {"安装未完成。\r\nx\r\n\r\n原有文件保持原样（改动过的已恢复原文件）；这次暂存和备份的文件已删除，没有留下。",
         "原文件已恢复，OBS 和你的方案都没受影响", askForDetails},
        {"磁盘已满：这一步需要约 184 MB 可用空间（新文件 92 MB，原文件的备份 91 MB），插件文件夹所在的磁盘只剩 20 "
         "MB。没有写入任何文件，原有文件保持原样；请腾出空间后再试。",
         "磁盘已满，原有文件没有改动", "这一步需要约 184 MB 可用空间：腾出空间后再试。"},
    };
    // An earlier version is set so that the disk-full line can speak of existing files left
    // unchanged; clearing it after the loop changes that line.
    in.installedBefore = "4.9.10";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        in.status = c.status;
        const Screen shown = buildScreen(in);
        EXPECT_EQ(shown.phase, c.phase);
        EXPECT_EQ(shown.caption, c.caption);
    }
    // Where nothing was installed there were no files to leave unchanged.
    in.installedBefore.clear();
    // in.status still holds the disk-full text of the last table row, so only the missing earlier
    // version makes the difference.
    EXPECT_EQ(buildScreen(in).phase, "磁盘已满，没有写入任何文件");
}

// The window learns of a refused link or a recovery from the status text alone, so these cases
// place linkRefusal and recoveredNotice inside longer statuses and check the short line drawn from
// them. A change to the wording on either side has to keep both in step.
TEST(Screen, ARefusedLinkIsNamedAndARecoveryIsTold) {
    const std::string refusal = orvane_win_security::linkRefusal("/h/.config/obs-studio/plugins/orvane-prismo");
    const std::string named = "不跟随符号链接，没有改动：/h/.config/obs-studio/plugins/orvane-prismo";
    // Refused when the folder is looked at, and during an install or an uninstall.
    ViewInputs looked = at(6, 2);
    // The refusal sits between a version line and the request for diagnostics, so it must be found
    // in the middle of the status.
    looked.status = "OBS 32.0 / AMD64\r\n" + refusal + "\r\n\r\n请点击“导出诊断”，将诊断文件发给开发者。";
    EXPECT_EQ(phaseLine(looked), named);
    EXPECT_EQ(buildScreen(looked).phase, named);
    for (const bool removing : {false, true}) {
        ViewInputs failed = at(14, 2);
        failed.progress.phase = 12;
        failed.removing = removing;
        // This status also confirms that the files were restored. Naming the link takes precedence
        // over the restored-files line seen in the previous test.
        failed.status = "安装未完成。\r\n" + refusal + "\r\n\r\n事务记录确认已恢复原文件。";
        EXPECT_EQ(buildScreen(failed).phase, named);
        // Here the link is the plug-in folder itself, so there is no inner part to shorten the
        // path to.
        failed.pluginFolder = "/h/.config/obs-studio/plugins/orvane-prismo";
        EXPECT_EQ(buildScreen(failed).phase, named) << "the plug-in folder itself keeps its whole path";
    }
    // A link inside the plug-in folder is named from that folder on, and the caption says what to do.
    ViewInputs inside = at(14, 2);
    inside.progress.phase = 12;
    inside.wantInstall = true;
    inside.pluginFolder = "/h/.config/obs-studio/plugins/orvane-prismo";
    // With the folder prefix removed, the path ending in /data/orvane.effect is shown as
    // data/orvane.effect inside the plug-in folder.
    inside.status = orvane_win_security::linkRefusal(inside.pluginFolder + "/data/orvane.effect");
    const Screen insideShown = buildScreen(inside);
    EXPECT_EQ(insideShown.phase, "不跟随符号链接，没有改动：插件文件夹里的 data/orvane.effect");
    EXPECT_EQ(insideShown.caption, "删掉这个链接后重新检测 OBS 再试；“查看详情”里有它指向哪里。");

    // A run that first rolled back what an earlier one left unfinished says so on its result page,
    // and says whether its own work then succeeded, never the opposite of its result.
    InterruptedWork cut;
    // One interrupted install and no interrupted uninstall; the notice words itself by which of
    // the two counts are set.
    cut.installs = 1;
    for (const bool removing : {false, true}) {
        ViewInputs done = at(14, 1);
        done.progress.phase = 11;
        done.removing = removing;
        // The notice follows the result after a blank line. Its arguments are the interrupted
        // work, whether this run removes, and whether this run succeeded.
        done.status = std::string(removing ? "已移除自有插件" : "安装完成") + "\r\n\r\n" +
                      recoveredNotice(cut, removing, true);
        EXPECT_EQ(buildScreen(done).phase, removing ? "上一次安装在中途被打断，已先撤回，这次已卸载"
                                                    : "上一次安装在中途被打断，已先撤回，这次已装好");
    }
    // The completed page that follows an install.
    ViewInputs completed = at(14, 1);
    completed.completedView = true;
    completed.status = "安装完成\r\n\r\n" + recoveredNotice(cut, false, true);
    EXPECT_EQ(buildScreen(completed).view.title, "安装完成");
    EXPECT_EQ(buildScreen(completed).phase, "上一次安装在中途被打断，已先撤回，这次已装好");
    // Without the notice the completed page must not claim a rollback, which shows that the line
    // comes from the status and not from completedView.
    completed.status = "安装完成";
    EXPECT_NE(buildScreen(completed).phase, "上一次安装在中途被打断，已先撤回，这次已装好");

    // The full text is pinned for success and then for failure. Both tell the same rollback and
    // differ only from the point where this run's own result begins.
    EXPECT_EQ(recoveredNotice(cut, false, true),
              "上一次安装在中途被打断，没有做完：这次已先撤回它做到一半的改动，用它留下的备份把插件文件夹恢复成了那次开始"
              "前的样子，用完的备份已删除；然后做了这次的安装。");
    EXPECT_EQ(recoveredNotice(cut, false, false),
              "上一次安装在中途被打断，没有做完：这次已先撤回它做到一半的改动，用它留下的备份把插件文件夹恢复成了那次开始"
              "前的样子，用完的备份已删除；这次的安装没有做成（原因见上），插件文件夹保持恢复后的样子。");
    // The notice is found behind the failure reason as well, and the short line repeats that this
    // run did not succeed.
    EXPECT_EQ(recoveredLine("安装未完成。\r\n磁盘已满\r\n\r\n" + recoveredNotice(cut, false, false), false),
              "上一次安装在中途被打断，已先撤回，这次没有做成");
    // installs is still 1, so both kinds of interrupted work are now set and one sentence has to
    // name them together.
    cut.uninstalls = 1;
    EXPECT_TRUE(recoveredNotice(cut, true, true).starts_with("上一次安装和卸载都在中途被打断，没有做完"))
        << recoveredNotice(cut, true, true);
    EXPECT_EQ(recoveredLine(recoveredNotice(cut, true, true), true), "上一次安装和卸载都在中途被打断，已先撤回，这次已卸载");
}

// The ready page is built up from a first install to a reinstall and an upgrade, by changing the
// earlier version, the old modules and the notes about other hosts.
TEST(Screen, ReadyViewsNameAnEarlierInstallAndTheNotices) {
    ViewInputs in = at(2, 1);
    in.wantInstall = true;
    in.candidates = 1;
    Screen screen = buildScreen(in);
    EXPECT_EQ(screen.view.title, "安装Orvane");
    EXPECT_EQ(screen.view.cardAction, "更换");
    EXPECT_TRUE(screen.view.showCaption);
    EXPECT_EQ(screen.caption, "只装进你的 OBS 插件文件夹，不动 OBS 的场景和其他插件。") << "nothing old to back up";
    // 4.9.10 counts as a reinstall and 4.9.2 as an older version, although plain text order would
    // put 4.9.10 first. An old module with no recorded version gets the same caption as the older
    // version.
    const struct {
        const char* before;
        uint32_t oldModules;
        const char* caption;
    } captions[] = {
        {"4.9.10", 0, "会先备份现有的插件文件，保留你的方案、场景和其他插件。"},
        {"4.9.2", 0, "会自动备份旧版，保留你的方案、场景和其他插件。"},
        {"", 1, "会自动备份旧版，保留你的方案、场景和其他插件。"},
    };
    for (const auto& c : captions) {
        // Each row starts from a fresh copy, so no version or count carries over to the next one.
        ViewInputs earlier = in;
        earlier.installedBefore = c.before;
        earlier.legacyReadyCount = c.oldModules;
        EXPECT_EQ(buildScreen(earlier).caption, c.caption) << c.before << " " << c.oldModules;
    }

    in.installedBefore = "4.9.10";
    in.candidates = 2;
    // A summary about other hosts takes the caption's place, so the backup sentence is not shown
    // on this screen.
    in.hostNoteSummary = "summary";
    screen = buildScreen(in);
    EXPECT_EQ(screen.view.title, "重新安装Orvane");
    EXPECT_EQ(screen.phase, "已装过 V4.9.10，重新安装会保留你的滤镜和参数");
    EXPECT_EQ(screen.installText, "重新安装");
    EXPECT_EQ(screen.view.cardAction, "查看");
    EXPECT_TRUE(screen.view.notice);
    EXPECT_EQ(screen.detailsText, "详情");
    EXPECT_EQ(screen.caption, "summary");

    // Only the earlier version changes, and that alone turns the reinstall title into the upgrade
    // title.
    in.installedBefore = "4.9.2";
    EXPECT_EQ(buildScreen(in).view.title, "升级Orvane");
}

// A failed scan, an empty result and an unadapted version are three different dead ends. They
// share one view phase and the same links in the same order, and only the wording tells the user
// which one applies.
TEST(Screen, ExplainsWhyNothingCanBeInstalled) {
    ViewInputs failedScan = at(1, 2);
    ViewInputs none = at(1, 4);
    ViewInputs untested = at(2, 1);
    untested.candidates = 1;
    // Stage 2 with outcome 1 is otherwise the ready state; this flag turns it into a screen that
    // offers no install.
    untested.selectedUntested = true;
    untested.selectedLabel = "OBS 30.5.1.0 · 64 位";
    const struct {
        ViewInputs in;
        const char* title;
    } cases[] = {
        {failedScan, "暂时无法检查 OBS"},
        {none, "没有找到 OBS"},
        {untested, "这个 OBS 版本还没适配"},
    };
    for (const auto& c : cases) {
        const Screen screen = buildScreen(c.in);
        EXPECT_EQ(screen.view.phase, 4);
        EXPECT_EQ(screen.view.title, c.title);
        EXPECT_EQ(screen.view.links, (std::vector<int>{19, 18, 13}));
    }
    EXPECT_EQ(buildScreen(untested).phase, "找到 OBS 30.5.1.0 · 64 位，正在适配中");
}

// Two default views are equal, and a difference in the links alone is enough to make them unequal,
// so the comparison has to look into the list.
TEST(Screen, ViewsCompareEveryField) {
    installer_ui::View a, b;
    EXPECT_EQ(a, b);
    b.links = {13};
    EXPECT_NE(a, b);
}

} // namespace
