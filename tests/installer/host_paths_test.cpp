// The checks of an OBS installation folder as an install target, on fake installations.
#include "installer/host_paths.h"
#include "shared/install_tree/link_refusal.h"

#include "failure_text.h"
#include "setup_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;

// These tests fix which program paths count as an OBS install target and what a refused one is
// told. SetUp makes one fake installation, and the later tests change its version, the path to it
// or its program. With false, validateTarget checks the place, the layout and the program files;
// with true it also demands a tested version. It returns the installation's root or throws a text,
// which failureText catches and probeHint hands back as its note.
class HostPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (!systemObsInstalled())
            GTEST_SKIP() << "OBS is not installed on this machine";
        obs = machine.addObs("obs-a");
    }
    SetupMachine machine;
    fs::path obs;
};

TEST_F(HostPaths, AnAdmittedInstallationGivesItsFolderInBothModes) {
    EXPECT_EQ(validateTarget(obs / "bin/obs", false, machine.env), obs);
    EXPECT_EQ(validateTarget(obs / "bin/obs", true, machine.env), obs);
    EXPECT_EQ(validateVersion(obs / "bin/obs", machine.env).text, "29.0.2.0");
    // The hint may be the root, as here, or the program's path, as in the next test.
    const ProbedHost host = probeHint(obs, machine.env);
    EXPECT_EQ(host.root, obs);
    EXPECT_EQ(host.version, "29.0.2");
    EXPECT_TRUE(host.admitted);
    EXPECT_EQ(host.note, "已支持的 OBS 版本");
}

TEST_F(HostPaths, AnUntestedVersionPassesOnlyTheLayoutCheck) {
    // The version changes after SetUp has made the installation, so it must be looked up at the
    // time of the check.
    machine.setObsVersion("30.5.1+dfsg-1");
    EXPECT_EQ(validateTarget(obs / "bin/obs", false, machine.env), obs);
    const std::string refusal = failureText([&] { validateTarget(obs / "bin/obs", true, machine.env); });
    EXPECT_TRUE(refusal.starts_with("这套 OBS 是 30.5.1 版：这个 OBS 版本还没有测试")) << refusal;
    // Only the two ends of the list of tested versions are pinned; what stands between them may
    // change.
    EXPECT_NE(refusal.find("（已测试通过：29.1.3、30.0.2、"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("、33.0.3、29.0.2）"), std::string::npos) << refusal;
    const ProbedHost host = probeHint(obs / "bin/obs", machine.env);
    EXPECT_FALSE(host.admitted);
    EXPECT_EQ(host.note, refusal);
}

TEST_F(HostPaths, RefusesPathsOfTheWrongPlaceOrLayout) {
    const std::string place = "请选择本机磁盘内的 OBS；此预览版不支持网络位置或过长的安装路径。";
    const std::string layout = "请选择 OBS 安装目录下 bin/obs。";
    // One slash, 172 letters and the 8 characters of "/bin/obs" make 181, one more than the rule
    // allows.
    const std::string deep = "/" + std::string(172, 'd') + "/bin/obs";
    // A relative path, a double slash as in a network path and an overlong path fail on their
    // place. A wrong program name, a wrong folder and a ".." fail on the layout; the last names
    // the right file, so the path is judged as written.
    const struct {
        fs::path program;
        std::string text;
    } cases[] = {
        {"obs-a/bin/obs", place},    {"//server/share/bin/obs", place}, {deep, place},
        {obs / "bin/obs64", layout}, {obs / "lib/obs", layout},         {obs / "bin/../bin/obs", layout},
    };
    ASSERT_EQ(deep.size(), 181u);
    for (const auto& c : cases)
        EXPECT_EQ(failureText([&] { validateTarget(c.program, false, machine.env); }), c.text) << c.program;
    // 180 characters pass the length rule and fail later, at the missing file.
    EXPECT_NE(failureText([&] { validateTarget("/" + std::string(171, 'd') + "/bin/obs", false, machine.env); }),
              place);
    // The layout rule ignores letter case, so this path may fail only for some other reason.
    EXPECT_TRUE(failureText([&] { validateTarget(obs / "BIN/OBS", false, machine.env); }) != layout);
}

TEST_F(HostPaths, RefusesALinkOnTheWayAndAProgramOfAnotherKind) {
    fs::create_directory_symlink(obs, machine.scratch / "linked");
    EXPECT_EQ(failureText([&] { validateTarget(machine.scratch / "linked/bin/obs", false, machine.env); }),
              orvane_win_security::linkRefusal(machine.scratch / "linked"));

    fs::remove(obs / "bin/obs");
    // libobs has the right architecture but is a library, so its kind is what gets it refused. The
    // old program is removed first because copy_file without options fails on an existing target.
    fs::copy_file(fs::canonical(obs / "lib/x86_64-linux-gnu/libobs.so.0"), obs / "bin/obs");
    EXPECT_EQ(failureText([&] { validateTarget(obs / "bin/obs", false, machine.env); }),
              "obs 与 libobs 必须是有效的 x86-64（64 位）程序文件。架构不符或文件缺失，未安装。");
}

TEST_F(HostPaths, AProgramThePackageDatabaseDoesNotVouchForHasNoVersion) {
    // One byte more leaves the program's code as it was but breaks the match with the package
    // database.
    writeText(obs / "bin/obs", readText(obs / "bin/obs") + "x");
    EXPECT_EQ(failureText([&] { validateVersion(obs / "bin/obs", machine.env); }),
              "此程序没有可核对的 OBS 版本信息，请选择官方 OBS 的 obs 程序。");
}

} // namespace
