// The installer's notices: exact texts, and the cases that give no text.
#include "installer/installer_notes.h"
#include "shared/install_tree/link_refusal.h"

#include <gtest/gtest.h>

namespace {

using namespace installer_notes;

// Calls the notice builders with literal values and compares the returned text, in full where the
// wording is fixed and by fragment where one detail matters. The builders are plain functions of
// their arguments here, so the tests share no state and can run in any order. Where a case calls
// for no notice, the expected result is the empty string. The link test chains three functions: a
// refusal is built, rewritten for the installer, then parsed again for its path.
TEST(InstallerNotes, HostVersionNoticeByIdentity) {
    EXPECT_EQ(hostVersionNotice(true, "30.5.1", "29.1.3、29.0.2"),
              "这套 OBS 是 30.5.1 版：这个 OBS 版本还没有测试，暂不能安装，正在适配（已测试通过：29.1.3、29.0.2）。\r\n"
              "下一步：把 OBS 换成上面已测试通过的版本再安装；或者等Orvane新版（适配好了会在官网更新），到时下载最新版"
              "Orvane再安装。");
    EXPECT_EQ(hostVersionNotice(false, "29.0.2", "29.0.2"),
              "这套 OBS 的核心程序文件不是完整的官方正式版（版本 29.0.2），Orvane不能装到它上面。\r\n下一步：用 OBS "
              "官网的安装包重新安装 OBS（已支持：29.0.2），再回来安装。")
        << "program files that disagree are refused even when the program's version is tested";
    // An empty version is shown as 未知 inside the parentheses. A fragment is enough, as the full
    // wording is pinned just above.
    EXPECT_NE(hostVersionNotice(false, "", "29.0.2").find("（版本 未知）"), std::string::npos);
}

TEST(InstallerNotes, ArchitectureNoticeOnlyForArmAnd32Bit) {
    EXPECT_EQ(archNotice(183, "/opt/obs"),
              "发现一套 ARM64 版 OBS（/opt/obs）：Orvane目前只支持 x64（64 位英特尔 / AMD）版 OBS，ARM "
              "版不支持，不能自动安装。");
    EXPECT_EQ(archNotice(3, "/opt/obs"),
              "发现一套 32 位 OBS（/opt/obs）：Orvane只支持 64 位 OBS，32 位不支持。请到 OBS 官网下载 64 位安装版。");
    // Machine codes other than the two above give an empty string, so nothing is said about an
    // architecture the notice has no wording for.
    for (uint16_t machine : {uint16_t{62}, uint16_t{0}, uint16_t{40}})
        EXPECT_EQ(archNotice(machine, "/opt/obs"), "") << machine;
}

TEST(InstallerNotes, OtherHostsAndManyHosts) {
    EXPECT_EQ(portableHostNote("/opt/obs-portable"),
              "发现一套便携版 OBS（/opt/obs-portable）：便携版只读它自己文件夹里的插件，本安装器不支持装进便携版，Orvane"
              "不会出现在它里面；需要的话请手动安装，或改用 OBS 官网的安装版。不影响这次安装。");
    EXPECT_EQ(otherHostNote("/opt/obs-30", "30.1.0"),
              "另外发现一套 OBS 30.1.0 （/opt/obs-30）：这个 OBS 版本还没有测试，在那套 OBS 里Orvane会显示“当前 OBS "
              "版本未经验证”并保持原图。不影响这次安装。");
    // The space after the version belongs to the version: "OBS 30.1.0 （" becomes "OBS （" when it
    // is empty, not "OBS  （".
    EXPECT_TRUE(otherHostNote("/opt/obs-30", "").starts_with("另外发现一套 OBS （/opt/obs-30）"))
        << "no version, and no extra space";
    EXPECT_EQ(multiHostNote(3), "本机发现 3 套 OBS：装一次，你打开的这些 OBS 都会从你的 OBS 插件文件夹加载Orvane，"
                                "不用逐个选、逐个装。上面选中的那套只用来核对版本。");
}

TEST(InstallerNotes, VersionsShowWithoutAZeroFourthPart) {
    // A trailing zero goes just when it is the fourth of exactly four parts. 30.1.0 ends in its
    // third part, 1.2.3.4.0 has five, and 0-rc is not a plain zero, so these stay whole.
    const std::pair<const char*, const char*> cases[] = {
        {"29.0.2.0", "29.0.2"}, {"5.15.13.0", "5.15.13"},   {"29.0.2.1", "29.0.2.1"},       {"30.1.0", "30.1.0"},
        {"30.0", "30.0"},       {"1.2.3.4.0", "1.2.3.4.0"}, {"29.0.2.0-rc", "29.0.2.0-rc"}, {"", ""},
    };
    for (const auto& [version, shown] : cases)
        EXPECT_EQ(shownVersion(version), shown) << version;
}

TEST(InstallerNotes, OnlyAnOlderVersionIsCalledOld) {
    // Parts compare as numbers against 4.9.10: 4.9.2 is older because 2 is below 10, though as
    // text it would sort later, and 4.10.0 is newer. An equal version is not called old, and an
    // empty one drops the V as well.
    const std::pair<const char*, const char*> cases[] = {
        {"4.9.2", "旧版Orvane V4.9.2"},        {"4.8.10", "旧版Orvane V4.8.10"}, {"4.9.10", "原来的Orvane V4.9.10"},
        {"4.10.0", "原来的Orvane V4.10.0"}, {"", "原来的Orvane"},
    };
    for (const auto& [version, name] : cases)
        EXPECT_EQ(earlierInstallName(version, "4.9.10"), name) << version;
}

TEST(InstallerNotes, ALinkInsideTheInstallationIsNamedWithItsRepair) {
    const std::string refusal =
        orvane_win_security::linkRefusal("/h/.config/obs-studio/plugins/orvane-prismo/data/orvane.effect");
    const std::string text = linkInsideInstallation(refusal);
    // Everything before the general repair line must survive unchanged. Were that line absent,
    // find would give npos and the whole refusal would be the expected prefix.
    ASSERT_TRUE(text.starts_with(refusal.substr(0, refusal.find(orvane_win_security::kLinkRepairLine)))) << text;
    EXPECT_EQ(text.find(orvane_win_security::kLinkRepairLine), std::string::npos) << "one repair, this one";
    // The path must still be extractable after the rewrite, so the rewrite has to keep the wording
    // that refusedLinkIn looks for.
    EXPECT_EQ(orvane_win_security::refusedLinkIn(text),
              "/h/.config/obs-studio/plugins/orvane-prismo/data/orvane.effect");
    EXPECT_NE(text.find("删掉这个链接"), std::string::npos) << text;
    EXPECT_NE(text.find("重新安装"), std::string::npos) << text;
    EXPECT_EQ(text.find("旧版"), std::string::npos) << text;
    EXPECT_EQ(linkInsideInstallation("文件已修改或混装，不能按同名删除"), "") << "a failure that names no link";
}

TEST(InstallerNotes, LinkProtectionAdviceNamesWhatIsOff) {
    // The first argument stands for symlinks and the second for hardlinks; false means off, and
    // just the setting that is off is named.
    EXPECT_NE(linkProtectionAdvice(false, true).find("系统设置 fs.protected_symlinks 没有开启"), std::string::npos);
    EXPECT_NE(linkProtectionAdvice(true, false).find("系统设置 fs.protected_hardlinks 没有开启"), std::string::npos);
    EXPECT_NE(linkProtectionAdvice(false, false).find("fs.protected_symlinks 和 fs.protected_hardlinks 没有开启"),
              std::string::npos);
    EXPECT_EQ(linkProtectionAdvice(false, false).find("管理员"), std::string::npos);
}

TEST(InstallerNotes, RuntimeNoticeFromVersion14_40) {
    struct Case {
        bool present;
        uint32_t major, minor;
        const char* version;
        const char* middle; // nullptr: no notice
    };
    // Major decides before minor: 15.0 passes although 0 is below 40, and 13.99 is old although 99
    // is above it. An absent runtime gets its notice even with 14.40 passed in.
    const Case cases[] = {
        {true, 14, 40, "14.40.33810", nullptr},  {true, 15, 0, "15.0.1", nullptr},
        {true, 14, 39, "14.39.1", "版本较旧（14.39.1）"}, {true, 13, 99, "13.99.0", "版本较旧（13.99.0）"},
        {false, 14, 40, "", "没有装"},           {false, 0, 0, "", "没有装"},
    };
    for (const Case& c : cases) {
        const std::string text = vcRuntimeNotice(c.present, c.major, c.minor, c.version);
        // The continue also keeps a null middle out of the string concatenation below, which would
        // be undefined behaviour.
        if (!c.middle) {
            EXPECT_EQ(text, "") << c.version;
            continue;
        }
        EXPECT_EQ(text, std::string("注意：这台电脑的微软 VC++ 运行库") + c.middle +
                            "，打开美颜时 OBS 可能闪退。\r\n下一步：到微软官网下载安装最新的“Visual C++ "
                            "可再发行程序包（x64）”，装好后再打开 OBS。调色不受影响。");
    }
}

} // namespace
