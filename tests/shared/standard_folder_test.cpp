// The standard plug-in folder, the exact maintenance-target check and the markers of an OBS
// program folder.
#include "shared/ledger/standard_folder.h"

#include "failure_text.h"
#include "scoped_env.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace orvane_standard;
using orvane::test::failureText;
using orvane::test::ScopedEnv;
using orvane::test::ScratchFolder;

const std::string kMarkersFailed = "无法核对旧插件或便携模式标记，已停止安装（符号连接的层数过多，错误码 ";

TEST(StandardFolder, BelowTheConfigurationFolder) {
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/srv/cfg/./x/..");
        EXPECT_EQ(installRoot(), fs::path("/srv/cfg/obs-studio/plugins/orvane-prismo"));
    }
    {
        const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        const ScopedEnv home("HOME", "/home/streamer");
        EXPECT_EQ(installRoot(), fs::path("/home/streamer/.config/obs-studio/plugins/orvane-prismo"));
    }
    {
        // A relative setting is ignored, as the folder rules say.
        const ScopedEnv config("XDG_CONFIG_HOME", "cfg");
        const ScopedEnv home("HOME", "/home/streamer");
        EXPECT_EQ(installRoot(), fs::path("/home/streamer/.config/obs-studio/plugins/orvane-prismo"));
    }
    const ScopedEnv bare("XDG_CONFIG_HOME", "/");
    EXPECT_EQ(failureText([] { installRoot(); }), "系统标准插件目录无效");
}

TEST(StandardFolder, RequireRootAcceptsOnlyThatFolder) {
    const ScopedEnv config("XDG_CONFIG_HOME", "/srv/cfg");
    const std::string mismatch = "标准插件维护目标不匹配，未修改文件";
    const std::pair<const char*, bool> cases[] = {
        {"/srv/cfg/obs-studio/plugins/orvane-prismo", true},
        {"/srv/cfg/./obs-studio/plugins/x/../orvane-prismo", true},
        {"/srv/cfg/obs-studio/plugins/orvane-prismo/", false},
        {"/srv/cfg/obs-studio/plugins/Orvane-Prismo", false},
        {"/srv/cfg/obs-studio/plugins", false},
        {"srv/cfg/obs-studio/plugins/orvane-prismo", false},
        {"", false},
    };
    for (const auto& [path, accepted] : cases)
        EXPECT_EQ(failureText([&] { requireRoot(path); }), accepted ? "" : mismatch) << path;
}

TEST(StandardFolder, ExistenceFailsClosed) {
    const ScratchFolder scratch;
    orvane::test::writeText(scratch / "file", "x");
    fs::create_directory(scratch / "folder");
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    fs::create_symlink(scratch / "loop", scratch / "loop");
    EXPECT_TRUE(existsForGuard(scratch / "file"));
    EXPECT_TRUE(existsForGuard(scratch / "folder"));
    EXPECT_TRUE(existsForGuard(scratch / "dangling"));
    EXPECT_FALSE(existsForGuard(scratch / "missing"));
    EXPECT_FALSE(existsForGuard(scratch / "file/below"));
    // A link loop on the way cannot be decided: 40 is the system's code for it.
    EXPECT_EQ(failureText([&] { existsForGuard(scratch / "loop/x"); }), kMarkersFailed + "40）");
}

TEST(StandardFolder, PortableMarkers) {
    const ScratchFolder scratch;
    EXPECT_FALSE(hasPortableMarker(scratch.path()));
    fs::create_directory(scratch / "portable_mode.txt");
    EXPECT_TRUE(hasPortableMarker(scratch.path()));
    fs::create_symlink(scratch / "loop", scratch / "loop");
    EXPECT_EQ(failureText([&] { hasPortableMarker(scratch / "loop"); }), kMarkersFailed + "40）");
}

TEST(StandardFolder, LegacyMarkers) {
    const ScratchFolder scratch;
    uint32_t undecidable = 99;
    EXPECT_EQ(legacyMarkers(scratch.path(), &undecidable), 0u);
    EXPECT_EQ(undecidable, 0u);

    orvane::test::writeText(scratch / "share/obs/obs-plugins/orvane-prismo/install-receipt.json", "{}");
    orvane::test::writeText(scratch / "share/obs/obs-plugins/orvane-prismo/orvane-care", "x");
    EXPECT_EQ(legacyMarkers(scratch.path()), kLegacyReceipt | kLegacyCare);
    orvane::test::writeText(scratch / legacyDllTarget(), "x");
    EXPECT_EQ(legacyMarkers(scratch.path(), &undecidable), kLegacyDll | kLegacyReceipt | kLegacyCare);
    EXPECT_EQ(undecidable, 0u);

    // The old data folder cannot be examined: its four records are undecidable, the module is not.
    fs::remove_all(scratch / "share/obs/obs-plugins/orvane-prismo");
    fs::create_symlink(scratch / "share/obs/obs-plugins/orvane-prismo", scratch / "share/obs/obs-plugins/orvane-prismo");
    EXPECT_EQ(legacyMarkers(scratch.path(), &undecidable), kLegacyDll);
    EXPECT_EQ(undecidable, kLegacyReceipt | kLegacyEpoch | kLegacyCare | kLegacyRenew);

    // An undecidable module throws.
    fs::remove_all(scratch / legacyModuleFolder());
    fs::create_symlink(scratch / legacyModuleFolder(), scratch / legacyModuleFolder());
    EXPECT_EQ(failureText([&] { legacyMarkers(scratch.path(), &undecidable); }), kMarkersFailed + "40）");
}

} // namespace
