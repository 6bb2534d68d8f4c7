// What the loaded module lends the web panel: the update-notice service and the maintenance
// launch with its message boxes, bound to the real launch.
#include "core_fixture.h"

#include "gates/notice_service.h"
#include "panel/maintenance_action.h"

#include <gtest/gtest.h>

using namespace orvane::test;

TEST(PanelServices, TheLoadedModuleLendsThePanelItsNoticeServiceAndTheMaintenanceLaunch) {
    loadPluginInProcess();
    RecordingPresenter presenter;

    ASSERT_NE(ov::account::noticeService(), nullptr);
    const std::optional<ov::account::Json> page = ov::account::noticePageJson();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->at("notice").is_null()); // nothing offered before a check

    const orvane::MaintenanceServices services = orvane::maintenanceServices();
    ASSERT_TRUE(services.launch);
    ASSERT_TRUE(services.tell);
    // This test program is not OBS's program: the launch refuses before it opens anything.
    const orvane_maintenance::LaunchResult refused = services.launch("/usr");
    EXPECT_FALSE(refused.started);
    EXPECT_FALSE(refused.cancelled);
    EXPECT_FALSE(refused.watch);
    EXPECT_EQ(refused.message, "维护根与当前 OBS 宿主不一致");

    services.tell({false, "维护助手没有完成操作。", true});
    ObsHost::instance().runUiTasks();
    ASSERT_EQ(presenter.shown().size(), 1u);
    EXPECT_EQ(presenter.shown()[0].box.text, "维护助手没有完成操作。");
    EXPECT_EQ(presenter.shown()[0].box.caption, orvane::kMaintenanceCaption);
    EXPECT_EQ(presenter.shown()[0].box.flags, orvane_dialog::kIconWarning);
}
