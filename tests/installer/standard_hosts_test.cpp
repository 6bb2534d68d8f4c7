// Which hosts share the standard folder, and the notes about those that do not.
#include "installer/installer_notes.h"
#include "installer/standard_hosts.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_setup;

// Three candidates cover the three outcomes: the chosen host is returned and selected, the
// portable one is dropped with a note, and the untested one is returned with a note but not
// selected. The refusals further down reuse the same setup.
TEST(StandardHosts, PortableHostsAreLeftOutAndUntestedOnesStay) {
    orvane::test::ScratchFolder scratch;
    const fs::path chosen = scratch / "obs-a", portable = scratch / "obs-b", untested = scratch / "obs-c";
    for (const fs::path& root : {chosen, portable, untested})
        fs::create_directories(root);
    // The marker is written empty, so its presence alone has to make the host portable.
    orvane::test::writeText(portable / "portable_mode.txt", "");
    orvane_setup::Setup setup;
    // The order matters: the positions 0, 1 and 2 here are the indexes the returned hosts carry.
    setup.candidates = {{chosen, "29.0.2.0", true, ""}, {portable, "29.0.2.0", true, ""}, {untested, "30.5.1.0", false, ""}};
    // Stale text is planted on purpose. The exact comparison below holds only if the call replaces
    // the notes instead of appending to them.
    setup.otherHostNotes = "\r\nleft from the last computation";

    const std::vector<StandardHost> hosts = standardHosts(setup, chosen);
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].root, chosen);
    EXPECT_EQ(hosts[0].index, 0u);
    EXPECT_TRUE(hosts[0].selected);
    EXPECT_EQ(hosts[1].root, untested);
    // The portable host at position 1 is skipped but keeps its number, so the second returned host
    // has index 2 and not 1.
    EXPECT_EQ(hosts[1].index, 2u) << "counted over every candidate";
    EXPECT_FALSE(hosts[1].selected);
    // Notes follow candidate order, each led by its own line break; the chosen host adds none.
    EXPECT_EQ(setup.otherHostNotes, "\r\n" + installer_notes::portableHostNote(portable) + "\r\n" +
                                        installer_notes::otherHostNote(untested, "30.5.1.0"));

    try {
        // The same host that was left out quietly as a bystander is an error once it is the chosen
        // one.
        standardHosts(setup, portable);
        ADD_FAILURE() << "a portable host was accepted";
    } catch (const std::runtime_error& refusal) {
        EXPECT_STREQ(refusal.what(), "此 OBS 带有便携模式标记，便携模式不加载系统标准插件目录；本次未安装");
    }
    try {
        standardHosts(setup, scratch / "obs-gone");
        ADD_FAILURE() << "a host outside the discovery was accepted";
    } catch (const std::runtime_error& refusal) {
        EXPECT_STREQ(refusal.what(), "选中的OBS不在本次完整检测结果内，请重新检测");
    }
    setup.candidates.clear();
    // The chosen folder still exists on disk, yet with no candidates the call throws: being listed
    // is what counts.
    EXPECT_THROW(standardHosts(setup, chosen), std::runtime_error);
}

} // namespace

namespace {

// A made-up process table with one maintenance program running from `image`.
void runFrom(const fs::path& proc, const fs::path& image) {
    // Clearing the table first leaves one process per case, and create_symlink would fail if the
    // previous exe link were still there.
    fs::remove_all(proc);
    fs::create_directories(proc / "4242");
    // The image is never created, so the link dangles and the program has to be recognised from
    // the path the link holds.
    fs::create_symlink(image, proc / "4242/exe");
}

TEST(StandardHosts, MaintenanceProgramsOfThisInstallationOrItsHostsBlock) {
    orvane::test::ScratchFolder scratch;
    orvane_setup::Environment env;
    env.procRoot = scratch / "proc";
    const orvane_setup::Setup setup(env);
    const fs::path root = scratch / "plugins/orvane-prismo", host = scratch / "obs-a";
    const std::vector<StandardHost> hosts = {{host, 0, true}};
    struct Case {
        fs::path image;
        const char* refusal; // nullptr: allowed
    };
    // The table keeps only c_str() pointers, so this string must outlive the loop.
    const std::string oldLayout = "旧版维护或更新助手仍在运行，请正常关闭后重试：\r\n" + host.string();
    // Both the program name and its place decide. The same orvane-care outside the root and the
    // hosts is allowed, and so is another program inside the root.
    const Case cases[] = {
        {root / "data/orvane-care", "标准目录的维护或更新助手仍在运行，请正常关闭后重试。"},
        {root / "orvane-color-backup-20261216/orvane-renew", "标准目录的维护或更新助手仍在运行，请正常关闭后重试。"},
        {host / "share/obs/obs-plugins/orvane-prismo/orvane-care", oldLayout.c_str()},
        {host / "orvane-color-backup-1/orvane-care", oldLayout.c_str()},
        {scratch / "elsewhere/data/orvane-care", nullptr},
        {root / "data/other-program", nullptr},
    };
    for (const Case& c : cases) {
        runFrom(env.procRoot, c.image);
        try {
            requireInstallProcessesClosed(setup, hosts, root);
            // Reached only when nothing was thrown, so the case must be one marked nullptr.
            EXPECT_EQ(c.refusal, nullptr) << c.image;
        } catch (const std::exception& refusal) {
            ASSERT_NE(c.refusal, nullptr) << c.image << ": " << refusal.what();
            EXPECT_STREQ(refusal.what(), c.refusal) << c.image;
        }
    }
}

} // namespace
