// The retirement lease on an existing standard plug-in folder: what it may move aside, the
// rename in place and back, the epoch carried over from an unrecognised folder, and the refusals
// that leave the folder where it is.
#include "shared/legacy/retirement_lease.h"

#include "shared/ledger/install_epoch.h"
#include "shared/legacy/legacy_failure.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_retire;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane::test::writeText;

const std::string kEpochId = "0123456789abcdef0123456789abcdef";

// A standard folder holding an installation no catalog release matches.
fs::path unrecognisedFolder(const ScratchFolder& scratch, const std::string& epoch) {
    const fs::path folder = scratch / "plugins/orvane-prismo";
    writeText(folder / "data/install-receipt.json", "{}\n");
    if (!epoch.empty())
        writeText(folder / "data/installation-epoch.json", epoch);
    return folder;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RetirementLease, MissingFolderIsNothingInstalledAndCannotBeRetired) {
    const ScratchFolder scratch;
    fs::create_directories(scratch / "plugins");
    TreeLease lease;
    lease.mutationAllowed = [] { return true; };
    lease.prepare(scratch / "plugins/orvane-prismo", true, frozenReleases());
    EXPECT_EQ(lease.verdict().kind, nothing_installed);
    EXPECT_FALSE(lease.verdict().present);
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "旧版文件夹状态不允许此操作");
}

TEST(RetirementLease, UnrecognisedFolderMovesAsideOnlyOnTheCallersDecision) {
    const ScratchFolder scratch;
    const fs::path folder = unrecognisedFolder(scratch, orvane_install::epochText(kEpochId));
    {
        TreeLease lookOnly;
        lookOnly.mutationAllowed = [] { return true; };
        lookOnly.prepare(folder, false, frozenReleases());
        lookOnly.retireUnknown = true;
        EXPECT_EQ(lookOnly.verdict().kind, unrecognised);
        EXPECT_EQ(failureText([&] { lookOnly.retire({}, frozenReleases()); }), "旧版文件夹状态不允许此操作");
    }
    TreeLease lease;
    lease.mutationAllowed = [] { return true; };
    lease.prepare(folder, true, frozenReleases());
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "旧版文件夹状态不允许此操作");
    lease.retireUnknown = true;
    lease.mutationAllowed = [] { return false; };
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "系统目录防护未启用，旧版保持原状");
    EXPECT_EQ(failureText([&] { lease.retire([] { throw std::runtime_error("OBS is running"); }, frozenReleases()); }),
              "系统目录防护未启用，旧版保持原状");
    lease.mutationAllowed = [] { return true; };
    EXPECT_EQ(failureText([&] { lease.retire([] { throw std::runtime_error("OBS is running"); }, frozenReleases()); }),
              "OBS is running");
    EXPECT_EQ(namesIn(scratch / "plugins"), std::vector<std::string>{"orvane-prismo"});

    lease.retire({}, frozenReleases());
    lease.retire({}, frozenReleases()); // once only
    EXPECT_TRUE(lease.retired());
    EXPECT_EQ(lease.epochId(), kEpochId);
    EXPECT_TRUE(lease.originalAbsent());
    const auto names = namesIn(scratch / "plugins");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("orvane-prismo-norlite-disabled-"));
    EXPECT_EQ(orvane::test::readText(scratch / "plugins" / names[0] / "data/install-receipt.json"), "{}\n");

    EXPECT_TRUE(lease.restore({}));
    EXPECT_EQ(namesIn(scratch / "plugins"), std::vector<std::string>{"orvane-prismo"});
    EXPECT_NE(TreeLease::backupName(), TreeLease::backupName());
}

TEST(RetirementLease, UnreadableEpochIsNotCarriedOverButRetirementGoesOn) {
    for (const std::string& epoch :
         {std::string("{\"id\":\"") + std::string(31, 'a') + "\",\"schema\":1}\n",
          std::string("{\"id\":\"") + std::string(32, 'A') + "\",\"schema\":1}\n", std::string("not json")}) {
        const ScratchFolder scratch;
        TreeLease lease;
        lease.mutationAllowed = [] { return true; };
        lease.prepare(unrecognisedFolder(scratch, epoch), true, frozenReleases());
        lease.retireUnknown = true;
        lease.retire({}, frozenReleases());
        EXPECT_TRUE(lease.retired()) << epoch;
        EXPECT_TRUE(lease.epochId().empty()) << epoch;
    }
}

TEST(RetirementLease, OccupiedOriginalPlaceKeepsTheRetiredName) {
    const ScratchFolder scratch;
    TreeLease lease;
    lease.mutationAllowed = [] { return true; };
    lease.prepare(unrecognisedFolder(scratch, ""), true, frozenReleases());
    lease.retireUnknown = true;
    lease.retire({}, frozenReleases());
    fs::create_directories(scratch / "plugins/orvane-prismo");
    EXPECT_FALSE(lease.restore({}));
    EXPECT_TRUE(lease.retired());
    EXPECT_EQ(namesIn(scratch / "plugins").size(), 2u);
}

TEST(RetirementLease, ChangedFolderOrParentStopsTheRename) {
    const ScratchFolder scratch;
    TreeLease lease;
    lease.mutationAllowed = [] { return true; };
    lease.prepare(unrecognisedFolder(scratch, ""), true, frozenReleases());
    lease.retireUnknown = true;
    fs::rename(scratch / "plugins/orvane-prismo", scratch / "plugins/moved");
    fs::create_directories(scratch / "plugins/orvane-prismo");
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "旧版文件夹身份已变化，未继续修改");
    EXPECT_EQ(namesIn(scratch / "plugins"), (std::vector<std::string>{"moved", "orvane-prismo"}));
}

TEST(RetirementLease, LinkedFolderIsRefused) {
    const ScratchFolder scratch;
    unrecognisedFolder(scratch, "");
    fs::create_directories(scratch / "other");
    fs::create_directory_symlink(scratch / "plugins/orvane-prismo", scratch / "other/orvane-prismo");
    TreeLease lease;
    EXPECT_EQ(failureText([&] { lease.prepare(scratch / "other/orvane-prismo", true, frozenReleases()); }),
              "旧插件路径含有重解析点或文件类型不符，未修改");
}

} // namespace
