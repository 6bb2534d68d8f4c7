// What the loaded module lends the web panel: the update-notice service, the maintenance launch
// with its message boxes, bound to the real launch, and the scheme key its build shipped.
#include "core_fixture.h"
#include "scoped_env.h"
#include "temp_folder.h"

#include "gates/notice_service.h"
#include "panel/maintenance_action.h"
#include "studio/schemes/protected_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(PanelServices, TheLoadedModuleSealsAndOpensSchemesWithTheKeyItsBuildShippedInAFreshHome) {
    loadPluginInProcess();
    const auto file = orvane::schemeKeyFile();
    ASSERT_TRUE(file.has_value());
    if (*file != std::filesystem::path(ORVANE_TEST_DATA_DIR) / "scheme.key")
        GTEST_SKIP() << "this build reads the scheme key from a file of its own";
    const TempFolder home("orvane-fresh-home");
    const ScopedEnv homeVariable("HOME", home.path().c_str());
    const ScopedEnv configVariable("XDG_CONFIG_HOME", (home.path() / ".config").c_str());
    std::string sealed, opened, error;
    ASSERT_TRUE(orvane::protectScheme("{\"name\":\"晚霞\"}", sealed, error)) << error;
    ASSERT_TRUE(orvane::openProtectedScheme(sealed, opened, error)) << error;
    EXPECT_EQ(opened, "{\"name\":\"晚霞\"}");
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "nothing made by hand or by the plug-in";
}
