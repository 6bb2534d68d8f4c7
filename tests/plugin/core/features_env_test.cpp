// The process-wide switches as a tester sets them: the environment is fixed before main, so the
// first query of every list happens with these values.
#include "core/filter/features.h"
#include "core/render/decisions/bust_guard.h"

#include <gtest/gtest.h>
#include <obs-data.h>

#include <cstdlib>

using namespace ov::base;

namespace {

// The lambda runs while this file's namespace-scope objects are initialised, so the variables are
// in place before main and before a test body can ask for a switch. The last argument of setenv
// overwrites whatever the shell had set.
const bool kEnvironmentSet = [] {
    setenv("OV_FEATURES", "line_b_pair; line_c_hip", 1);
    setenv("OV_FAULT", "  body_model_missing  ,other", 1);
    setenv("OV_BUST_GUARD_TUNE", "0.9,3,5,0,2", 1);
    return true;
}();

// Owns one settings object for the length of a scope, so a test that leaves early still releases
// it.
struct Data {
    obs_data_t* data = obs_data_create();
    ~Data() { obs_data_release(data); }
};

} // namespace

TEST(FeatureEnvironment, ListedSwitchesWinOverEverything) {
    ASSERT_TRUE(kEnvironmentSet);
    // The setting says off while OV_FEATURES lists the name, so a true answer shows that the list
    // outranks the setting.
    setFeatureFromSettings("line_b_pair", false);
    EXPECT_TRUE(featureEnabled("line_b_pair"));
    EXPECT_TRUE(featureEnabled("line_c_hip"));
    EXPECT_FALSE(featureEnabled("line_d_bust_guard"));
    // Overrides are process-wide; left in place, this one would reach tests that run later in the
    // same process.
    clearFeatureOverride("line_b_pair");
}

TEST(FeatureEnvironment, VariablesAreReadOnce) {
    // These queries make sure the variables have been read before they are changed below, also
    // when this test runs alone.
    EXPECT_FALSE(featureEnabled("line_d_bust_guard"));
    EXPECT_TRUE(ov::line_d::faultInjected("body_model_missing"));
    const ov::line_d::BustGuardTune first = ov::line_d::bustGuardTune();
    // If read again, "all" would switch the guard on, the empty fault list would drop the fault
    // and the shorter tuning would no longer equal the first.
    setenv("OV_FEATURES", "all", 1);
    setenv("OV_FAULT", "", 1);
    setenv("OV_BUST_GUARD_TUNE", "0.3,1.2,1", 1);
    EXPECT_FALSE(featureEnabled("line_d_bust_guard"));
    EXPECT_TRUE(ov::line_d::faultInjected("body_model_missing"));
    EXPECT_EQ(ov::line_d::bustGuardTune(), first);
    EXPECT_EQ(first, ov::line_d::parseBustGuardTune("0.9,3,5,0,2"));
}

TEST(FeatureEnvironment, FaultsMatchWholeTrimmedNames) {
    EXPECT_TRUE(ov::line_d::faultInjected("other"));
    EXPECT_FALSE(ov::line_d::faultInjected("body_model"));
    EXPECT_FALSE(ov::line_d::faultInjected(""));
}

TEST(FeatureEnvironment, FilterSettingsOverrideUntilTheKeyIsGone) {
    // On without being in OV_FEATURES: the list adds to the default switches and does not replace
    // them.
    EXPECT_TRUE(featureEnabled("line_e_slim"));
    Data off;
    obs_data_set_bool(off.data, "ov_feature_line_e_slim", false);
    obs_data_set_bool(off.data, "ov_feature_line_d_bust_guard", true); // not a synced switch
    syncFeaturesFromObs(off.data);
    EXPECT_FALSE(featureEnabled("line_e_slim"));
    EXPECT_FALSE(featureEnabled("line_d_bust_guard"));
    EXPECT_TRUE(featureEnabled("line_b_pair"));

    syncFeaturesFromObs(nullptr); // nothing happens
    EXPECT_FALSE(featureEnabled("line_e_slim"));

    // A default value is not the filter's own value: the override goes.
    Data defaulted;
    obs_data_set_default_bool(defaulted.data, "ov_feature_line_e_slim", false);
    syncFeaturesFromObs(defaulted.data);
    EXPECT_TRUE(featureEnabled("line_e_slim"));
}

TEST(FeatureEnvironment, BustGuardNeedsBothSwitches) {
    EXPECT_TRUE(ov::line_d::bustGenderFree());
    EXPECT_FALSE(ov::line_d::bustGuardEnabled());
    // line_d_bust is on by default, so the guard's own switch completes the pair. Switching
    // line_d_bust off below ends the guard although its own switch is still on.
    setFeatureFromSettings("line_d_bust_guard", true);
    EXPECT_TRUE(ov::line_d::bustGuardEnabled());
    setFeatureFromSettings("line_d_bust", false);
    EXPECT_FALSE(ov::line_d::bustGuardEnabled());
    EXPECT_FALSE(ov::line_d::bustGenderFree());
    clearFeatureOverride("line_d_bust");
    clearFeatureOverride("line_d_bust_guard");
}
