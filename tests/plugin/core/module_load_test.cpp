/*
 * Loads the built plugin into a headless OBS and checks it from outside, through the libobs calls
 * a host would use: module lookup, filter type, defaults, properties and a rendered picture. The
 * tests share one ObsHost instance, so each test that needs the filter asks for the module itself
 * and does not rely on an earlier test. The last test draws a picture with no filter attached,
 * which is the baseline that gives the pass-through comparison its meaning.
 */
#include "obs_host.h"

#include <gtest/gtest.h>
#include <obs-module.h>

#include <cstring>
#include <set>
#include <string>

using orvane::test::ObsHost;

namespace {

constexpr const char* kFilterId = "orvane_prismo_native_filter";
constexpr const char* kHostCheckFailed = "OBS 版本核对未完成，调色保持原图。请重启 OBS；仍不行时请导出运行诊断。";

// Collects names into a set, so the comparisons below ignore the order in which properties are
// shown. The strings are copies and stay valid after the caller destroys props, which this
// function does not do.
std::set<std::string> propertyNames(obs_properties_t* props) {
    std::set<std::string> names;
    for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p))
        names.insert(obs_property_name(p));
    return names;
}

} // namespace

TEST(ModuleLoad, HeadlessObsLoadsTheModuleAndSeesItsExports) {
    ObsHost& host = ObsHost::instance();
    obs_module_t* module = host.loadProjectModule();
    ASSERT_NE(module, nullptr);

    EXPECT_STREQ(obs_get_module_description(module), "Orvane-Merrow调试 · 原生Prismo · 候选，待实机验证");
    EXPECT_STREQ(obs_get_module_file_name(module), "orvane-prismo.so");
    EXPECT_TRUE(host.logContains("[orvane native] module loaded"));
}

TEST(ModuleLoad, RegistersTheOneVideoFilterWithSrgbSupport) {
    ObsHost::instance().loadProjectModule();
    // Compared for equality, so an extra capability flag fails the test just as a missing one
    // does.
    EXPECT_EQ(obs_get_source_output_flags(kFilterId), uint32_t(OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB));
    EXPECT_STREQ(obs_source_get_display_name(kFilterId), "Orvane-Merrow调试 · Prismo");

    bool listed = false;
    const char* id = nullptr;
    // The enumeration returns false once the index passes the last registered filter type, which
    // ends the loop.
    for (size_t i = 0; obs_enum_filter_types(i, &id); ++i)
        listed = listed || std::strcmp(id, kFilterId) == 0;
    EXPECT_TRUE(listed);
}

TEST(ModuleLoad, DefaultsCoverTheFilterKeys) {
    ObsHost::instance().loadProjectModule();
    // The caller receives its own reference to the defaults and has to release it, as done at the
    // end.
    obs_data_t* defaults = obs_get_source_defaults(kFilterId);
    ASSERT_NE(defaults, nullptr);
    EXPECT_STREQ(obs_data_get_default_string(defaults, "ov_live_mode"), "group");
    EXPECT_TRUE(obs_data_has_default_value(defaults, "native_custom4_occupied"));
    EXPECT_TRUE(obs_data_has_default_value(defaults, "global_intensity"));
    obs_data_release(defaults);
}

TEST(ModuleLoad, FilterLoadsItsEffectsPassesThePictureAndShowsItsProperties) {
    ObsHost& host = ObsHost::instance();
    host.loadProjectModule();
    // Cleared after loading and before the filter is created, so the two log checks below see only
    // messages from this filter's creation.
    host.clearLog();
    // The fill is uniform, so the single changed byte at (5, 1) is what makes a shifted or flipped
    // draw differ from the input.
    orvane::test::Picture picture = orvane::test::Picture::filled(8, 4, 30, 140, 220);
    *picture.at(5, 1) = 7;
    obs_source_t* source = host.createPictureSource(picture);
    obs_source_t* filter = host.attachFilter(source, kFilterId);
    ASSERT_NE(filter, nullptr);
    EXPECT_FALSE(host.logContains("Cannot load orvane.effect"));
    EXPECT_FALSE(host.logContains("missing uniforms"));

    EXPECT_EQ(host.render(source, 8, 4).rgba, picture.rgba);

    obs_properties_t* props = obs_source_properties(filter);
    ASSERT_NE(props, nullptr);
    // OBS's module loader runs the module's own host check on this test program, which is not the
    // OBS program: the filter passes the picture through (above) and says why.
    const std::set<std::string> names = propertyNames(props);
    // The whole set is compared, so adding or removing a property in this state means updating
    // this list too.
    EXPECT_EQ(names, (std::set<std::string>{"native_help", "open_panel", "host_state", "export_runtime_diagnostics",
                                            "diagnostic_help", "replay_self_test", "replay_help"}));
    EXPECT_STREQ(obs_property_description(obs_properties_get(props, "host_state")), kHostCheckFailed);
    EXPECT_EQ(obs_property_get_type(obs_properties_get(props, "open_panel")), OBS_PROPERTY_BUTTON);
    EXPECT_STREQ(obs_property_description(obs_properties_get(props, "open_panel")), "打开调色面板");
    obs_properties_destroy(props);

    // The filter is detached from its source first, then the references held by this test are
    // released.
    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    obs_source_release(source);
}

TEST(ModuleLoad, PropertiesWithoutAFilterShowTheEngineNote) {
    ObsHost::instance().loadProjectModule();
    // Asks by type id with no filter instance, so the entries that need one, open_panel and the
    // two replay ones, are absent from the set.
    obs_properties_t* props = obs_get_source_properties(kFilterId);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(propertyNames(props),
              (std::set<std::string>{"native_help", "host_state", "export_runtime_diagnostics", "diagnostic_help"}));
    EXPECT_STREQ(obs_property_description(obs_properties_get(props, "native_help")),
                 "原生调色引擎未加载。请检查插件数据目录中的 orvane.effect，并查看 OBS 日志。");
    obs_properties_destroy(props);
}

TEST(ModuleLoad, TestSourceIsDrawnByteExact) {
    ObsHost& host = ObsHost::instance();
    orvane::test::Picture picture = orvane::test::Picture::filled(8, 4, 10, 128, 250);
    *picture.at(3, 2) = 200;
    obs_source_t* source = host.createPictureSource(picture);
    ASSERT_NE(source, nullptr);
    // Rendered without a filter, so a mismatch here points at the test source or the readback and
    // not at the plugin.
    const orvane::test::Picture drawn = host.render(source, 8, 4);
    obs_source_release(source);
    EXPECT_EQ(drawn.rgba, picture.rgba);
}
