// The maintenance program's stages in process, over a recorded installation of the stand-in
// payload: the second stage's comparison with the approval record and its group uninstall, the
// copy's location rule and the identity check of the program's own bytes.
#include "maintenance/care/care_lease.h"
#include "maintenance/care/hand_over.h"
#include "maintenance/care/own_identity.h"
#include "maintenance/care/parent_check.h"

#include "maintenance/group/account_removal.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include "standard_install.h"

#include "failure_text.h"
#include "installed_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::StandardInstall;
using namespace orvane_care;

// Holds the state a second stage starts from: a recorded installation, the leases over it and a
// context that points at both. The context keeps raw pointers to `main` and `leases`, and its
// presenter captures `this`, so an Approval must stay where it was built. Members are destroyed in
// reverse order, so the leases are gone before the installation they cover.
struct Approval {
    StandardInstall install;
    std::vector<orvane_helper::BoxRequest> shown;
    std::unique_ptr<Lease> main;
    Leases leases;
    StageContext context;

    Approval() {
        // Every box is recorded and answered Ok, so a test can count what was shown as well as
        // read it.
        context.presenter = [this](const orvane_helper::BoxRequest& box) {
            shown.push_back(box);
            return platform_qt::BoxAnswer::Ok;
        };
        // The presenter has to be set by now, because both this lease and the ones from
        // inspectRoots are given it.
        main = std::make_unique<Lease>(install.root, context.presenter);
        leases = inspectRoots(install.root, context.presenter);
        context.main = main.get();
        context.leases = &leases;
        context.roots = {install.root};
        // The path has the shape requireBackupLocation accepts. Only its folder is created; no
        // program is copied there, since the stage runs inside this test process.
        context.ownPath = install.root / "orvane-color-backup-20261216-101010-000-1-1" / "orvane-care";
        fs::create_directories(context.ownPath.parent_path());
    }
    // Each call replaces the earlier record. Binary mode keeps the bytes exact, which matters
    // where a single added space must count as a difference.
    void writeRecord(const std::string& text) const {
        std::ofstream(context.ownPath.parent_path() / "approved-roots.json", std::ios::binary) << text;
    }
    // The receipt alone stands for the installation here: it must survive a refusal and be gone
    // after the uninstall.
    bool installed() const { return fs::exists(install.root / std::string(orvane_install::receiptTarget)); }
};

TEST(CareSecondStage, RemovesTheInstallationOnlyWhenTheRecordIsExactlyWhatIsSeenNow) {
    Approval approval;
    const std::string record = approvedRoots(approval.leases);
    std::string changed = record;
    // The offset 11 skips `"present":[`, so the first `true` becomes `frue`. The length stays the
    // same and one byte differs.
    changed[changed.find("\"present\":[true") + 11] = 'f';
    // The three records differ in one byte, in one trailing space and in size. The last is 64 KiB
    // plus one byte and gets its own message, not the one for a changed installation.
    for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
             {changed, "发现的安装集合或文件在确认后发生变化，请重新打开维护助手确认；未移除插件"},
             {record + " ", "发现的安装集合或文件在确认后发生变化，请重新打开维护助手确认；未移除插件"},
             {std::string(65537, ' '), "维护确认记录过大"},
         }) {
        approval.writeRecord(text);
        EXPECT_EQ(failureText([&] { uninstallApproved(approval.context); }), message);
        EXPECT_TRUE(approval.installed());
    }
    // The same leases and context serve again after three refusals, so a refusal must leave them
    // usable.
    approval.writeRecord(record);
    EXPECT_EQ(uninstallApproved(approval.context), kExitUninstalled);
    EXPECT_FALSE(approval.installed());
    // One box in total means the refused attempts threw without showing any; the only box is the
    // final result.
    ASSERT_EQ(approval.shown.size(), 1u);
    EXPECT_TRUE(approval.shown[0].text.starts_with("插件卸载完成，安装代次已失效")) << approval.shown[0].text;
    EXPECT_EQ(approval.shown[0].style.icon, platform_qt::BoxIcon::Information);
}

// The uninstall's backup copies, made through the maintenance program's protected tree, have the
// modes of the files they stand for: the key's copy is readable by its owner alone, the programs'
// copies stay programs, the rest is data.
TEST(CareSecondStage, TheUninstallsCopiesKeepTheModesOfTheFilesTheyStandFor) {
    Approval approval;
    const fs::path root = approval.install.root;
    const fs::path key = root / orvane_install::targetPath(orvane_install::schemeKeyRow);
    // Read before the copies are made. Without a key file it stays empty, and the last check of
    // this test then passes without looking at the copies.
    const std::string secret = fs::exists(key) ? orvane::test::readText(key) : std::string();
    const Lease& lease = *approval.main;
    orvane_install::prepareAccountRemoval(root, root / "orvane-color-backup-20261216-101010-000-1-2", lease.guard(),
                                          lease.ops(), lease.flush(), lease.proof());
    // Keeps only the lines for files below an `original` folder, so the installed files' own modes
    // do not enter the comparison.
    const auto copies = [](std::vector<std::string> lines) {
        std::erase_if(lines, [](const std::string& line) { return line.find("/original/") == std::string::npos; });
        return lines;
    };
    const std::vector<std::string> listed = copies(orvane::test::modeListing(root));
    // Naming one expected entry first keeps the comparison below from passing on two empty lists.
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        "orvane-color-backup-20261216-101010-000-1-2/original/data/orvane-care 755"),
              listed.end());
    EXPECT_EQ(listed, copies(orvane::test::expectedModeListing(root)));
    // The installed key of this fixture was written by a plain writer; only the copies are looked at.
    const std::vector<std::string> exposed = orvane::test::secretsReadableByOthers(root, secret);
    const bool copiesHidden = std::none_of(exposed.begin(), exposed.end(), [](const std::string& path) {
        return path.find("/original/") != std::string::npos;
    });
    EXPECT_TRUE(secret.empty() || copiesHidden) << (exposed.empty() ? "" : exposed.front());
}

TEST(CareSecondStage, CopyRunsOnlyFromABackupFolderDirectlyInsideTheRoot) {
    const fs::path root = "/home/u/.config/obs-studio/plugins/orvane-prismo";
    // The prefix with nothing after it is enough, but it needs its final hyphen. The file name
    // must match exactly, and a folder one level deeper or beside the root is refused.
    const struct {
        fs::path own;
        bool accepted;
    } cases[] = {
        {root / "orvane-color-backup-1" / "orvane-care", true},
        {root / "orvane-color-backup-" / "orvane-care", true},
        {root / "orvane-color-backup" / "orvane-care", false},
        {root / "orvane-color-backup-1" / "orvane-care-2", false},
        {root / "data" / "orvane-care", false},
        {root / "x" / "orvane-color-backup-1" / "orvane-care", false},
        {root.parent_path() / "orvane-color-backup-1" / "orvane-care", false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(failureText([&] { requireBackupLocation(item.own, root); }),
                  item.accepted ? "" : "维护副本位置不受支持")
            << item.own;
}

TEST(CareIdentity, OwnBytesMustBeTheRecordedProgramOfThisRelease) {
    const orvane_install::Bytes own = ownImage();
    orvane_install::Ownership good;
    good.verified = good.receiptPresent = true;
    good.version = "4.9.10";
    good.present.assign(orvane_install::targets.size(), true);
    // Every other row gets a well-formed digest that matches no real file, so acceptance shows
    // that only the maintenance row's digest is compared with the bytes.
    good.presentDigests.assign(orvane_install::targets.size(), std::string(64, 'a'));
    good.presentDigests[orvane_install::maintenanceRow] = orvane_install::sha256(own);
    EXPECT_EQ(failureText([&] { requireOwnIdentity(good, own); }), "");

    const std::string refused = "维护助手与受保护的本版安装记录不匹配";
    // Each case below starts again from the accepted record and breaks one condition, so a refusal
    // can be traced to that condition alone.
    orvane_install::Ownership other = good;
    other.version = "4.9.9";
    EXPECT_EQ(failureText([&] { requireOwnIdentity(other, own); }), refused);
    other = good;
    other.receiptPresent = false;
    EXPECT_EQ(failureText([&] { requireOwnIdentity(other, own); }), refused);
    other = good;
    // The digest still matches here; the row being marked absent is enough to refuse.
    other.present[orvane_install::maintenanceRow] = false;
    EXPECT_EQ(failureText([&] { requireOwnIdentity(other, own); }), refused);
    orvane_install::Bytes changed = own;
    changed.push_back(0);
    EXPECT_EQ(failureText([&] { requireOwnIdentity(good, changed); }), refused);
    // Recorded, but not a program: a text file with its own digest.
    const orvane_install::Bytes text = orvane_install::bytesOf("#!/bin/sh\nexit 0\n");
    // The digest now agrees with the bytes, so the refusal can only come from what the bytes are.
    other = good;
    other.presentDigests[orvane_install::maintenanceRow] = orvane_install::sha256(text);
    EXPECT_EQ(failureText([&] { requireOwnIdentity(other, text); }), refused);
}

} // namespace
