// Checks on ownership records: receipt generations, uninstallable releases, snapshot equality and
// the old state a transaction is about to back up.
#include "shared/ledger/payload_targets.h"
#include "shared/ownership/recognition.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::failureText;
using orvane::test::ScratchFolder;

// Checks the decisions drawn from an Ownership record: whether a receipt belongs to an early
// release range, whether an installation may be removed, whether two records describe the same
// state, and whether a transaction's entries match the confirmed one. Apart from the version
// checks, the tests start from verifiedInstall, a complete record made without touching the disk,
// and alter it to show what counts. The last test also needs a root path, which stays missing
// until its final check.
TEST(Recognition, ReceiptBeforeDirectMLVersions) {
    // Parts are expected to compare as numbers, so 4.05.1 counts as 4.5.1 and 4.7.0002 as 4.7.2,
    // and text after the third number does not matter.
    for (const char* version : {"4.5.0", "4.6.3", "4.7.2", "4.6.1-beta", "4.6.1 x", "4.05.1", "4.7.0002"})
        EXPECT_TRUE(receiptBeforeDirectML(version)) << version;
    // 4.7.10 would sort before 4.7.2 as text but lies past it as a number. A missing third number,
    // a leading space or a letter in place of a number also rules a version out.
    for (const char* version :
         {"4.7.3", "4.8.0", "4.10.0", "4.4.9", "4.6", "4.6.", "5.6.0", "4.1000.0", "4.7.10", " 4.5.0", "", "4.x.1"})
        EXPECT_FALSE(receiptBeforeDirectML(version)) << version;
}

// The digests are fillers of SHA-256 length, with a letter of its own for payload, receipt and
// epoch so that a mix-up shows.
Ownership verifiedInstall(const std::string& version) {
    Ownership o;
    o.verified = o.receiptPresent = o.epochPresent = true;
    o.version = version;
    o.recordedCount = targets.size();
    o.present.assign(targets.size(), true);
    o.presentDigests.assign(targets.size(), std::string(64, 'a'));
    o.receiptDigest = std::string(64, 'b');
    o.epochDigest = std::string(64, 'c');
    return o;
}

TEST(Recognition, UninstallableReleases) {
    EXPECT_TRUE(canRemoveReplayAccount(verifiedInstall("4.9.10")));
    EXPECT_TRUE(canRemoveReplayAccount(verifiedInstall("4.8.2")));
    // Releases match by exact text here: a trailing space or a leading zero is enough to refuse,
    // unlike in receiptBeforeDirectML.
    for (const char* version : {"4.8.0", "4.8.1", "4.8.3", "4.9.10 ", "4.9.010"})
        EXPECT_FALSE(canRemoveReplayAccount(verifiedInstall(version))) << version;
    Ownership noEpoch = verifiedInstall("4.9.9");
    noEpoch.epochPresent = false;
    EXPECT_FALSE(canRemoveReplayAccount(noEpoch));
    Ownership refused = verifiedInstall("4.9.9");
    refused.verified = false;
    EXPECT_FALSE(canRemoveReplayAccount(refused));
}

TEST(Recognition, SnapshotsCompareTheFilesNotTheReason) {
    const Ownership base = verifiedInstall("4.9.9");
    const struct {
        const char* name;
        std::function<void(Ownership&)> edit;
        bool same;
    } cases[] = {
        // Moved in from a string: assigning the literal, inlined at -O3, made GCC 12 raise a false
        // -Wrestrict.
        {"reason", [](Ownership& o) { o.reason = std::string("x"); }, true},
        {"epoch id", [](Ownership& o) { o.epochId = std::string("x"); }, true},
        {"recorded digests", [](Ownership& o) { o.recordedDigests = {"x"}; }, true},
        {"one present digest", [](Ownership& o) { o.presentDigests[1] = std::string(64, 'd'); }, false},
        {"present flag", [](Ownership& o) { o.present[0] = false; }, false},
        {"receipt digest", [](Ownership& o) { o.receiptDigest = ""; }, false},
        {"epoch digest", [](Ownership& o) { o.epochDigest = ""; }, false},
        {"version", [](Ownership& o) { o.version = "4.9.8"; }, false},
        {"count", [](Ownership& o) { o.recordedCount = 1; }, false},
        {"not verified", [](Ownership& o) { o.verified = false; }, false},
    };
    for (const auto& c : cases) {
        Ownership changed = base;
        c.edit(changed);
        EXPECT_EQ(sameReplaySnapshot(base, changed), c.same) << c.name;
        // Asked both ways round, since a comparison that looked at one side's fields alone could
        // pass in one direction.
        EXPECT_EQ(sameReplaySnapshot(changed, base), c.same) << c.name;
    }
}

TEST(Recognition, BackupInputsMustBeTheConfirmedOldState) {
    ScratchFolder scratch;
    const fs::path root = scratch / "missing-root";
    const TrustedReceiptProof proof{[](const fs::path&) {}};
    Ownership confirmed = verifiedInstall("4.9.9");
    // Only the digest is cleared; entriesFor derives existed from it, so this row becomes a file
    // that was not there.
    confirmed.presentDigests[1] = ""; // row 1 absent
    const auto entriesFor = [&](const Ownership& o) {
        nlohmann::json entries = nlohmann::json::array();
        for (size_t row = 0; row < targets.size(); ++row)
            entries.push_back({{"path", targets[row].path},
                               {"existed", !o.presentDigests[row].empty()},
                               {"old_sha256", o.presentDigests[row]},
                               {"new_sha256", ""}});
        entries.push_back(
            {{"path", epochTarget}, {"existed", true}, {"old_sha256", o.epochDigest}, {"new_sha256", ""}});
        entries.push_back(
            {{"path", receiptTarget}, {"existed", true}, {"old_sha256", o.receiptDigest}, {"new_sha256", ""}});
        return entries;
    };
    const auto check = [&](const nlohmann::json& entries) {
        return failureText([&] { checkReplayBackupInputs(root, proof, confirmed, entries); });
    };
    EXPECT_EQ(check(entriesFor(confirmed)), "");

    const std::string differs = "安装事务读到的原文件与本次确认不符，请重新检测。";
    nlohmann::json twice = entriesFor(confirmed);
    // Entry 2 becomes a faithful copy of entry 0. The count still fits and the entry is right by
    // itself, so it takes a check for repeated paths or for the missing row to catch it.
    twice[2]["path"] = twice[0]["path"];
    twice[2]["old_sha256"] = twice[0]["old_sha256"];
    EXPECT_EQ(check(twice), differs);
    nlohmann::json existedWrong = entriesFor(confirmed);
    existedWrong[1]["existed"] = true;
    EXPECT_EQ(check(existedWrong), differs);
    nlohmann::json digestWrong = entriesFor(confirmed);
    digestWrong[0]["old_sha256"] = std::string(64, 'e');
    EXPECT_EQ(check(digestWrong), differs);
    nlohmann::json shorter = entriesFor(confirmed);
    shorter.erase(0);
    EXPECT_EQ(check(shorter), "安装事务的目标数量发生变化。");
    nlohmann::json missingMember = entriesFor(confirmed);
    missingMember[0].erase("existed");
    EXPECT_FALSE(check(missingMember).empty());

    // A root holding something unknown fails first.
    orvane::test::writeText(root / "stray", "x");
    // The same entries passed above, so the refusal can only come from the root's content.
    EXPECT_NE(check(entriesFor(confirmed)).find("认不出"), std::string::npos);
}

} // namespace
