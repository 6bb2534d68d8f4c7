// Unload runs once per process: this executable holds only the unload test.
#include "core_fixture.h"

#include "core/module/collection.h"
#include "core/module/module.h"
#include "core/session/session.h"
#include "diagnostics/providers.h"
#include "gates/host_check.h"

#include <gtest/gtest.h>

using namespace orvane::test;

TEST(ModuleUnload, RetiresEverySessionDropsQueuedBoxesAndClearsTheProviders) {
    loadPluginInProcess();
    RecordingPresenter presenter;
    // These two hold before the unload, so the opposite results afterwards show that the unload
    // changed them.
    EXPECT_TRUE(orvane_host::renderAllowed());
    EXPECT_NE(orvane_diagnostic::systemFactsProvider().load(), nullptr);

    FilterOnPicture f;
    // Taken before the unload so its valid flag can be read afterwards.
    auto session = f.object()->session;
    ASSERT_TRUE(session->bindParent());
    bool called = false;
    // The box is only queued, since no UI task has run yet; the unload has to drop it without
    // calling back.
    ASSERT_TRUE(orvane_dialog::post("queued at unload", "c", 0, [&](int) { called = true; }));
    const uint64_t epoch = orvane::collectionEpoch.load();

    orvane::moduleUnload();

    EXPECT_EQ(orvane::collectionEpoch.load(), epoch + 1);
    EXPECT_FALSE(session->valid.load());
    EXPECT_TRUE(orvane::liveSessions().empty());
    EXPECT_EQ(orvane_diagnostic::systemFactsProvider().load(), nullptr);
    EXPECT_EQ(orvane_diagnostic::renderNoticeProvider().load(), nullptr);
    EXPECT_FALSE(orvane_host::renderAllowed());
    EXPECT_STREQ(orvane_host::verdict().code, "not_checked");
    EXPECT_EQ(orvane_dialog::queued(), 0u);
    EXPECT_FALSE(orvane_dialog::post("after unload", "c", 0));
    // Running the UI tasks gives any leftover box its chance to appear; without this the next two
    // checks would prove nothing.
    ObsHost::instance().runUiTasks();
    EXPECT_TRUE(presenter.shown().empty());
    EXPECT_FALSE(called);
    EXPECT_TRUE(ObsHost::instance().logContains("[orvane native] module unloaded"));
}
