#include "obs_host.h"

#include <gtest/gtest.h>
#include <obs-module.h>

#include <cstring>
#include <string>

using orvane::test::ObsHost;

TEST(ModuleLoad, HeadlessObsLoadsTheModuleAndSeesItsExports) {
    ObsHost& host = ObsHost::instance();
    obs_module_t* module = host.loadProjectModule();
    ASSERT_NE(module, nullptr);

    EXPECT_STREQ(obs_get_module_description(module), "Orvane-Merrow调试 · 原生Prismo · 候选，待实机验证");
    EXPECT_STREQ(obs_get_module_file_name(module), "orvane-prismo.so");
    EXPECT_TRUE(host.logContains("[orvane native] module loaded"));
}

TEST(ModuleLoad, TestSourceIsDrawnByteExact) {
    ObsHost& host = ObsHost::instance();
    orvane::test::Picture picture = orvane::test::Picture::filled(8, 4, 10, 128, 250);
    *picture.at(3, 2) = 200;
    obs_source_t* source = host.createPictureSource(picture);
    ASSERT_NE(source, nullptr);
    const orvane::test::Picture drawn = host.render(source, 8, 4);
    obs_source_release(source);
    EXPECT_EQ(drawn.rgba, picture.rgba);
}
