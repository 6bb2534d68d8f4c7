/*
 * Checks how a person's profile is laid over the full settings. pickPerson keeps the keys that
 * belong to a scope, mergeProfile copies the profile's values for the selected scopes, and
 * neutralProfile supplies a ready profile with the same number of keys.
 */
#include "profiles/profile_merge.h"

#include "profile_samples.h"
#include "profiles/scopes.h"

#include <gtest/gtest.h>

namespace {

using namespace orvane::anchor;
using orvane::Values;

TEST(Merge, PickPersonKeepsOnlyPersonKeys) {
    const Values picked = pickPerson(orvane::defaults());
    EXPECT_EQ(picked.size(), 122u);
    // Scope 0 means the key belongs to no scope. The size check above keeps this loop from passing
    // on an empty result.
    for (const auto& [key, value] : picked)
        EXPECT_NE(scopeOfKey(key), 0u) << key;
    EXPECT_TRUE(pickPerson({{"global_intensity", 1}, {"enabled", 1}}).empty());
}

TEST(Merge, OnlySelectedScopesAndExistingKeysChange) {
    const Values settings = orvane::defaults();
    Profile p = orvane::test::sampleProfile("p", 55);
    p.settings["global_intensity"] = 1; // never a profile key; must not leak into the grade
    p.faceRefine = "not touched";

    EXPECT_EQ(mergeProfile(settings, p, 0), settings);

    const Values faceOnly = mergeProfile(settings, p, kScopeFace);
    // Walks every setting, so a change that leaks out of the face scope is caught as well as a
    // missing one.
    for (const auto& [key, value] : settings) {
        if (scopeOfKey(key) == kScopeFace && p.settings.contains(key))
            EXPECT_EQ(faceOnly.at(key), p.settings.at(key)) << key;
        else
            EXPECT_EQ(faceOnly.at(key), value) << key;
    }

    const Values all = mergeProfile(settings, p, kAllScopes);
    EXPECT_EQ(all.at("makeup_lip"), 12.25);
    EXPECT_EQ(all.at("face_shape_bust"), 10);
    EXPECT_EQ(all.at("global_intensity"), settings.at("global_intensity"));

    // A merge replaces values but adds no keys: of the whole profile only makeup_lip comes
    // through.
    const Values partial = {{"makeup_lip", 0}};
    EXPECT_EQ(mergeProfile(partial, p, kAllScopes), (Values{{"makeup_lip", 12.25}}));
}

TEST(Merge, NeutralProfile) {
    const Profile neutral = neutralProfile();
    EXPECT_EQ(neutral.id, kNeutralProfileId);
    EXPECT_STREQ(neutralName(), "通用");
    EXPECT_EQ(neutral.name, "通用");
    EXPECT_EQ(neutral.sourceApp, kSourceOwnApp);
    EXPECT_EQ(neutral.settings.size(), 122u);
    EXPECT_EQ(neutral.settings.at("look_enabled"), 1);
    EXPECT_TRUE(neutral.faceRefine.empty());
    EXPECT_EQ(neutral.faceCount, 0);
    EXPECT_FALSE(neutral.isDefault);
}

} // namespace
