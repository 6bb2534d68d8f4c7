// The admission of OBS hosts: stable images, consistency of the three files, the version table,
// the verdict codes and the notices.
#include "shared/host/host_verdict.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace orvane_host;

// Baseline image that passes both identity and imageStable. The tests below spoil a copy of it, so
// that a refusal can be traced to the change they made.
ImageFacts official(Role role, Version4 version) {
    ImageFacts facts;
    facts.role = role;
    facts.fileVersion = version;
    facts.productVersion = version;
    facts.fileFlagsMask = 0x3F;
    facts.keptStrings = officialStrings(role, version);
    return facts;
}

// The order program, core library, frontend library is part of the contract: evaluate refuses the
// same three images when two of them trade places.
HostFacts officialHost(Version4 version) {
    return HostFacts{
        {official(kProgram, version), official(kCoreLibrary, version), official(kFrontendLibrary, version)}};
}

TEST(HostFacts, VersionTextShowsThreePartsAndPacksEachPartInItsBits) {
    EXPECT_EQ(versionText(Version4::of(30, 2, 3, 0)), "30.2.3");
    EXPECT_EQ(versionText(Version4::of(30, 2, 3, 7)), "30.2.3");
    // Each part takes 16 bits with the first part lowest: 1 lands in bits 0 to 15 and 4 in bits 48
    // to 63. Packed values therefore do not sort by major version when compared as plain numbers.
    EXPECT_EQ(Version4::of(1, 2, 3, 4).packed, 0x0004000300020001ull);
    // The fourth part is missing from the text but still counts for equality, so two versions that
    // print alike can differ.
    EXPECT_NE(Version4::of(30, 2, 3, 0), Version4::of(30, 2, 3, 1));
}

TEST(HostFacts, IdentityNeedsEveryStringOfTheRoleExactly) {
    for (Role role = 0; role < 3; ++role)
        EXPECT_TRUE(identity(official(role, Version4::of(30, 2, 3)))) << role;
    // Roles run from 0 to 2. Role 3 goes through officialStrings as well, so that lookup has to
    // cope with an unknown role, and whatever it yields must not pass as an identity.
    EXPECT_FALSE(identity(official(3, Version4::of(30, 2, 3))));

    // The strings are genuine but belong to the core library while the image claims to be the
    // frontend library. Identity has to compare against the claimed role, not against the strings
    // of just some role.
    ImageFacts swapped = official(kCoreLibrary, Version4::of(30, 2, 3));
    swapped.role = kFrontendLibrary;
    EXPECT_FALSE(identity(swapped));

    for (const char* key : {"CompanyName", "ProductName", "InternalName", "FileDescription", "OriginalFilename"}) {
        ImageFacts other = official(kCoreLibrary, Version4::of(30, 2, 3));
        // The same image is tested twice per key, first with a wrong value and then with the key
        // gone, so a missing string must not count as a match.
        other.keptStrings[key] += "x";
        EXPECT_FALSE(identity(other)) << key;
        other.keptStrings.erase(key);
        EXPECT_FALSE(identity(other)) << key;
    }
    ImageFacts lower = official(kProgram, Version4::of(30, 2, 3));
    lower.keptStrings["CompanyName"] = "obs";
    EXPECT_FALSE(identity(lower));
}

TEST(HostVerdict, StableImageIsAnOfficialReleaseBuildNamingItsOwnVersion) {
    const Version4 v = Version4::of(30, 2, 3);
    // Without this check the cases below would prove nothing, since an image that was refused from
    // the outset would satisfy all of them.
    EXPECT_TRUE(imageStable(official(kProgram, v)));
    struct Case {
        const char* name;
        std::function<void(ImageFacts&)> change;
    };
    const Case cases[] = {
        {"build part", [](ImageFacts& f) { f.fileVersion = Version4::of(30, 2, 3, 1); }},
        {"debug flag", [](ImageFacts& f) { f.fileFlags = 1; }},
        {"pre-release flag", [](ImageFacts& f) { f.fileFlags = 2; }},
        {"wide flags mask", [](ImageFacts& f) { f.fileFlagsMask = 0x40; }},
        {"four-part FileVersion", [](ImageFacts& f) { f.keptStrings["FileVersion"] = "30.2.3.0"; }},
        {"other ProductVersion", [](ImageFacts& f) { f.keptStrings["ProductVersion"] = "30.2.4"; }},
        {"missing FileVersion", [](ImageFacts& f) { f.keptStrings.erase("FileVersion"); }},
        {"other maker", [](ImageFacts& f) { f.keptStrings["CompanyName"] = "Someone"; }},
    };
    for (const Case& c : cases) {
        ImageFacts facts = official(kProgram, v);
        c.change(facts);
        EXPECT_FALSE(imageStable(facts)) << c.name;
    }
}

TEST(HostVerdict, EvaluationAdmitsOnlyConsistentFilesOfATableVersionUnderPolicyOne) {
    struct Case {
        const char* name;
        HostFacts facts;
        Policy policy;
        bool admitted;
        const char* code;
    };
    HostFacts mixed = officialHost(Version4::of(30, 2, 3));
    // The replacement is an official 30.2.4 image in its own right. The expected code is
    // identityMismatch, not versionNotListed, so disagreement between the files is reported ahead
    // of the table lookup.
    mixed.images[1] = official(kCoreLibrary, Version4::of(30, 2, 4));
    HostFacts debugLibrary = officialHost(Version4::of(30, 2, 3));
    debugLibrary.images[2].fileFlags = 1;
    HostFacts outOfOrder = officialHost(Version4::of(30, 2, 3));
    // Each image keeps its role and stays valid by itself; only its position no longer matches
    // that role.
    std::swap(outOfOrder.images[1], outOfOrder.images[2]);
    const Case cases[] = {
        {"30.2.3", officialHost(Version4::of(30, 2, 3)), Policy::Candidates, true, code::admittedCandidate},
        {"Debian 29.0.2", officialHost(Version4::of(29, 0, 2)), Policy::Candidates, true, code::admittedCandidate},
        {"33.0.3", officialHost(Version4::of(33, 0, 3)), Policy::Candidates, true, code::admittedCandidate},
        {"30.2.4", officialHost(Version4::of(30, 2, 4)), Policy::Candidates, false, code::versionNotListed},
        {"other policy", officialHost(Version4::of(30, 2, 3)), Policy::None, false, code::versionNotListed},
        {"mixed versions", mixed, Policy::Candidates, false, code::identityMismatch},
        {"debug library", debugLibrary, Policy::Candidates, false, code::identityMismatch},
        {"roles out of order", outOfOrder, Policy::Candidates, false, code::identityMismatch},
    };
    for (const Case& c : cases) {
        const Evaluation e = evaluate(c.facts, c.policy);
        EXPECT_EQ(e.admitted, c.admitted) << c.name;
        // The version is filled in for refused hosts too, because the notice for an unlisted
        // version has to name it.
        EXPECT_EQ(e.version, c.facts.images[0].fileVersion) << c.name;
        EXPECT_STREQ(verdictCode(c.facts, e), c.code) << c.name;
    }
}

TEST(HostVerdict, SupportedVersionsAreListedInTableOrder) {
    // 29.0.2 stands last although it is among the lowest versions: the text follows the table and
    // is not sorted. The notices below embed this text, so reordering the table changes what users
    // read.
    EXPECT_EQ(supportedVersionsText(), "29.1.3 / 30.0.2 / 30.1.2 / 30.2.3 / 31.0.4 / 31.1.2 / 32.0.4 / 32.1.2 / "
                                       "32.2.2 / 33.0.0 / 33.0.1 / 33.0.2 / 33.0.3 / 29.0.2");
}

TEST(HostVerdict, NoticeNamesTheVersionAndTheTestedListForEachRefusal) {
    const std::string list = supportedVersionsText();
    EXPECT_EQ(rejectionNotice({true, true, code::admittedCandidate, Version4::of(30, 2, 3)}), "");
    // The code decides here, not the flag: an admitted code gives no notice even when rendering is
    // not allowed.
    EXPECT_EQ(rejectionNotice({true, false, code::admittedCandidate, Version4::of(30, 2, 3)}), "");
    EXPECT_EQ(rejectionNotice({true, false, code::installerContext, Version4{}}), "");
    EXPECT_EQ(
        rejectionNotice({true, false, code::versionNotListed, Version4::of(30, 2, 4)}),
        "当前 OBS 版本未经验证：30.2.4 这个版本我们还没有测试，调色暂时保持原图，正在适配。下一步：建议在 OBS「设置 → "
        "通用」关闭自动检查更新，并换回已测试通过的版本（" +
            list + "）；或等待Orvane更新。");
    // An empty version is shown as 未知 rather than as 0.0.0.
    EXPECT_EQ(rejectionNotice({true, false, code::identityMismatch, Version4{}}),
              "当前 OBS 版本未经验证：未知 的程序文件不是完整的官方版本，调色保持原图。下一步：建议用 OBS "
              "官方安装包重装支持的版本（" +
                  list + "），并在「设置 → 通用」关闭自动检查更新；或等待插件更新。");
    const std::string restart = "OBS 版本核对未完成，调色保持原图。请重启 OBS；仍不行时请导出运行诊断。";
    // The version is known here but left out, because a check that did not finish says nothing
    // about it. The not-checked code and a null code share this text, so rejectionNotice must test
    // for null before comparing.
    EXPECT_EQ(rejectionNotice({true, false, code::checkFailed, Version4::of(30, 2, 3)}), restart);
    EXPECT_EQ(rejectionNotice({false, false, code::notChecked, Version4{}}), restart);
    EXPECT_EQ(rejectionNotice({false, false, nullptr, Version4{}}), restart);
    // Codes are compared by content, not by address.
    const std::string copy = code::versionNotListed;
    // Equal string literals may share one address, so the calls above could pass even with a
    // pointer comparison. The std::string copy has storage of its own and rules that out.
    EXPECT_NE(rejectionNotice({true, false, copy.c_str(), Version4::of(30, 2, 4)}).find("30.2.4 这个版本"),
              std::string::npos);
}

} // namespace
