// The recorded install and uninstall: fresh installs, reinstalls that keep the epoch, the update
// binding, the confirmation rules, removal with its backups kept, and a crash at every file
// mutation of an install, an upgrade and an uninstall recovered to one proved installation.
#include "shared/ownership/recorded_account.h"

#include "shared/journal/recovery.h"
#include "shared/ledger/payload_manifest.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/sha256.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recognition.h"
#include "shared/release/payload_identity.h"

#include "ownership_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::kEpochId;
using orvane::test::OwnershipFixture;
using orvane::test::readText;
using orvane::test::writeText;
using json = nlohmann::json;

// Runs recorded installs and uninstalls on scratch roots and compares what is on disk before and
// after. OwnershipFixture supplies the root, payload, guard, mutation operations and proof, and
// counts mutations, so a refusal can be shown to write nothing. A change takes the Ownership state
// confirmed beforehand and keeps its journal in a new backup folder; journalOf reads that journal
// back, and rootFiles gives the root's content in a form that compares between fixtures.
// recordedCrashMatrix stops a change at each mutation in turn and recovers it.
const std::string kUpdateManifest(64, '7');

json journalOf(const fs::path& backup) {
    return json::parse(readText(backup / std::string(journal::fileName)));
}

// The text with every spelling of the root replaced by "<root>", so that two scratch roots compare.
std::string rootless(std::string text, const fs::path& root) {
    // The resolved spelling differs from the plain one when a link lies on the way, so both are
    // replaced by the same mark. The search resumes at the spot just replaced, where the mark
    // holds no slash and so cannot match an absolute path.
    for (const std::string& spelling : {fs::weakly_canonical(root).string(), root.string()})
        for (size_t at = text.find(spelling); at != std::string::npos; at = text.find(spelling, at))
            text.replace(at, spelling.size(), "<root>");
    return text;
}

// Every file of the root: relative path to content, backup folders left out.
std::map<std::string, std::string> rootFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    // A missing root gives the same empty map as an empty one, and folders are not recorded, so
    // the comparisons cannot tell these states apart.
    if (!fs::exists(root))
        return files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it.depth() == 0 && it->path().filename().string().starts_with(journal::backupPrefix)) {
            // continue alone would still let the iterator step into the folder on its next move.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[it->path().lexically_relative(root).string()] = rootless(readText(it->path()), root);
    }
    return files;
}

TEST(RecordedInstall, EmptyRootGetsANewEpochAndAnUnboundSchema4Receipt) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    EXPECT_EQ(readText(f.epochPath()), "{\"id\":\"" + kEpochId + "\",\"schema\":1}\n");
    const json receipt = f.receipt();
    EXPECT_EQ(receipt["schema"], 4);
    EXPECT_EQ(receipt["version"], "4.9.10");
    EXPECT_EQ(receipt["installation_epoch"], kEpochId);
    // Sequence 0 with an empty manifest is the unbound state; the journal then carries the
    // payload's own digest as its manifest, as checked below.
    EXPECT_EQ(receipt["update_sequence"], 0);
    EXPECT_EQ(receipt["update_manifest"], "");
    // Dumping the parsed receipt again must give the same bytes, which fixes the two-space indent,
    // the sorted keys and one closing newline.
    EXPECT_EQ(readText(f.receiptPath()), receipt.dump(2) + "\n");
    EXPECT_EQ(journalOf(f.root / "orvane-color-backup-1")["manifest"], payloadManifest(OwnershipFixture::payload()));
    // A row shipped as no file (the stand-in payload ships the depth model so) leaves no file and
    // is recorded with the digest of no bytes.
    for (size_t row = 0; row < targets.size(); ++row) {
        if (shippedAsNoFile(row)) {
            EXPECT_FALSE(fs::exists(f.target(row))) << row;
            EXPECT_EQ(receipt["files"][row]["sha256"], noFileDigest) << row;
            EXPECT_EQ(receipt["files"][row]["size"], 0) << row;
        } else {
            EXPECT_EQ(readBytes(f.target(row)), OwnershipFixture::payload()[row]) << row;
        }
    }
    EXPECT_TRUE(f.unguarded.empty());
}

TEST(RecordedInstall, ReinstallKeepsTheEpochWithoutAskingForANewOne) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    const Ownership confirmed = f.inspect();
    // The id source records that it was called and returns an id unlike kEpochId, so a new epoch
    // would show both here and in the inspected root.
    bool asked = false;
    const auto outcome = installAccountRecorded(
        f.root, f.nextBackup(), OwnershipFixture::payload(), f.guard(), f.ops(), f.flush(), f.proof,
        [&asked] {
            asked = true;
            return std::string(32, 'f');
        },
        0, "", &confirmed);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_FALSE(asked);
    EXPECT_EQ(f.inspect().epochId, kEpochId);
}

TEST(RecordedInstall, UpgradesAReceiptThisBuildWroteBeforeTheEpoch) {
    OwnershipFixture f;
    // Lays an installation by hand: payload files and a receipt but no epoch file. The install
    // must adopt it, add the epoch and leave it removable, since removal is refused without an
    // epoch.
    for (size_t row = 0; row < targets.size(); ++row)
        writeText(f.target(row), std::string(textOf(OwnershipFixture::payload()[row])));
    writeText(f.receiptPath(), std::string(textOf(makeReceipt(f.root, f.root / "orvane-color-backup-0",
                                                              OwnershipFixture::payload(), "4.9.10"))));
    ASSERT_TRUE(f.install().ok);
    const Ownership o = f.inspect();
    EXPECT_TRUE(o.verified) << o.reason;
    EXPECT_EQ(o.epochId, kEpochId);
    EXPECT_TRUE(canRemoveReplayAccount(o));
}

// Refusals before the journal starts: each leaves the root exactly as it was.
TEST(RecordedInstall, RefusalsChangeNothing) {
    const auto install = [](OwnershipFixture& f, const Ownership* confirmed, std::string id, int64_t sequence,
                            std::string manifest, std::vector<Bytes> payload) {
        return installAccountRecorded(
            f.root, f.nextBackup(), payload, f.guard(), f.ops(), f.flush(), f.proof, [id] { return id; }, sequence,
            manifest, confirmed);
    };
    std::vector<Bytes> changedPayload = OwnershipFixture::payload();
    changedPayload[2].push_back('\n');
    // The state of an empty root, taken from a fixture of its own. It is out of date for the case
    // that installs first, which is what that case needs.
    const Ownership empty = [] {
        OwnershipFixture probe;
        return probe.inspect();
    }();
    const struct {
        const char* name;
        bool installedFirst;
        std::function<journal::Outcome(OwnershipFixture&)> call;
        std::string message;
        std::function<void(OwnershipFixture&)> setup = {};
    } cases[] = {
        {"payload not this release", false,
         [&](OwnershipFixture& f) { return install(f, &empty, kEpochId, 0, "", changedPayload); },
         "V4.4 安装资源身份不符（资源 103）"},
        {"nothing confirmed", false,
         [&](OwnershipFixture& f) { return install(f, nullptr, kEpochId, 0, "", OwnershipFixture::payload()); },
         "已确认的安装目标发生变化，请重新检测后再安装。"},
        {"confirmed another state", true,
         [&](OwnershipFixture& f) { return install(f, &empty, kEpochId, 0, "", OwnershipFixture::payload()); },
         "已确认的安装目标发生变化，请重新检测后再安装。"},
        {"upper-case epoch id", false,
         [&](OwnershipFixture& f) {
             return install(f, &empty, std::string(32, 'A'), 0, "", OwnershipFixture::payload());
         },
         "无法生成安全安装代次"},
        {"unbound install with a manifest", false,
         [&](OwnershipFixture& f) {
             // Sequence 0 means no update binding, so a manifest beside it contradicts it. The
             // reverse, a positive sequence without a manifest, is refused below because no
             // earlier receipt can supply one.
             return install(f, &empty, kEpochId, 0, kUpdateManifest, OwnershipFixture::payload());
         },
         "更新安装绑定无效"},
        {"negative sequence", false,
         [&](OwnershipFixture& f) {
             return install(f, &empty, kEpochId, -1, kUpdateManifest, OwnershipFixture::payload());
         },
         "更新安装绑定无效"},
        {"bound install without a manifest", false,
         [&](OwnershipFixture& f) { return install(f, &empty, kEpochId, 1, "", OwnershipFixture::payload()); },
         "更新安装绑定无效"},
        {"root refused", false,
         [&](OwnershipFixture& f) { return install(f, &empty, kEpochId, 0, "", OwnershipFixture::payload()); },
         "标准插件目录里有本安装器认不出的文件或文件夹，为安全起见已原样保留，没有安装。"
         "请点“导出诊断”发给我们处理。",
         [](OwnershipFixture& f) { writeText(f.root / "stray", "x"); }},
    };
    for (const auto& c : cases) {
        OwnershipFixture f;
        if (c.installedFirst) {
            ASSERT_TRUE(f.install().ok) << c.name;
        }
        if (c.setup)
            c.setup(f);
        const auto before = rootFiles(f.root);
        const size_t mutations = f.mutations;
        const journal::Outcome outcome = c.call(f);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_TRUE(outcome.consistent) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        // Equal files alone would not reveal a write that was undone again; the unchanged counter
        // does.
        EXPECT_EQ(f.mutations, mutations) << c.name;
        EXPECT_EQ(rootFiles(f.root), before) << c.name;
    }
}

TEST(RecordedInstall, UpdateSequenceMustRiseAndCarriesOver) {
    const std::string otherManifest(64, '8');
    OwnershipFixture f;
    ASSERT_TRUE(f.install(3, kUpdateManifest).ok);
    // The number must be greater than the recorded 3: an equal one is refused just like a lower
    // one.
    EXPECT_EQ(f.install(3, otherManifest).message, "更新序号未递增");
    EXPECT_EQ(f.install(2, otherManifest).message, "更新序号未递增");

    // Sequence 0 on a bound installation keeps its binding, so 3 and kUpdateManifest reappear in
    // the receipt, and the journal carries that manifest rather than the payload digest.
    ASSERT_TRUE(f.install(0, "").ok); // carried over
    EXPECT_EQ(f.receipt()["update_sequence"], 3);
    EXPECT_EQ(f.receipt()["update_manifest"], kUpdateManifest);
    EXPECT_EQ(journalOf(f.root / ("orvane-color-backup-" + std::to_string(f.backups)))["manifest"], kUpdateManifest);

    ASSERT_TRUE(f.install(4, "").ok); // the recorded manifest is taken
    EXPECT_EQ(f.receipt()["update_sequence"], 4);
    EXPECT_EQ(f.receipt()["update_manifest"], kUpdateManifest);

    ASSERT_TRUE(f.install(5, otherManifest).ok);
    EXPECT_EQ(f.receipt()["update_manifest"], otherManifest);
    EXPECT_TRUE(f.inspect().verified);
}

TEST(RecordedInstall, CommitCheckRollsBackWhenTheNewInstallationCannotBeProved) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    const auto before = rootFiles(f.root);
    const Ownership confirmed = f.inspect();
    // A stray file appears while the transaction writes: the commit check refuses the root.
    MutationOps ops = f.ops();
    // The capture keeps the fixture's own replace, so each file is still put in place first and
    // the stray appears afterwards. The root therefore holds nothing unknown when the install
    // starts and is refused only at the commit.
    ops.replace = [&f, replace = ops.replace](const fs::path& staged, const fs::path& target) {
        replace(staged, target);
        writeText(f.root / "data/stray.txt", "x");
    };
    const journal::Outcome outcome = installAccountRecorded(
        f.root, f.nextBackup(), OwnershipFixture::payload(), f.guard(), ops, f.flush(), f.proof,
        [] { return kEpochId; }, 1, kUpdateManifest, &confirmed);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.consistent) << outcome.message;
    EXPECT_NE(outcome.message.find("提交前无法核实完整的 V4.9.10 插件、安装记录和代次。"), std::string::npos)
        << outcome.message;
    // The stray is not part of the transaction, so rollback leaves it and the test removes it
    // before comparing.
    fs::remove(f.root / "data/stray.txt");
    EXPECT_EQ(rootFiles(f.root), before);
}

TEST(RecordedUninstall, RemovesAVerifiedInstallationAndKeepsItsBackups) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    const auto installed = rootFiles(f.root);
    const Ownership confirmed = f.inspect();
    const fs::path backup = f.nextBackup();
    const auto outcome = uninstallAccountRecorded(f.root, backup, f.guard(), f.ops(), f.flush(), f.proof, &confirmed);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(rootFiles(f.root).empty());
    EXPECT_TRUE(f.inspect().verified);
    // Every removed file has its copy in the backup folder.
    size_t copies = 0;
    // The journal is left out because it is no copy. Receipt and epoch count on both sides, as
    // they are removed like payload files.
    for (const auto& entry : fs::recursive_directory_iterator(backup))
        if (entry.is_regular_file() && entry.path().filename() != journal::fileName)
            ++copies;
    EXPECT_EQ(copies, installed.size());
}

TEST(RecordedUninstall, PartialInstallationRemovesOnlyWhatIsPresent) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    // Deleted outside any transaction. An absent payload file must not spoil the proof, and the
    // uninstall must skip the row.
    fs::remove(f.target(2));
    const Ownership confirmed = f.inspect();
    ASSERT_TRUE(confirmed.verified) << confirmed.reason;
    const fs::path backup = f.nextBackup();
    const auto outcome = uninstallAccountRecorded(f.root, backup, f.guard(), f.ops(), f.flush(), f.proof, &confirmed);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(rootFiles(f.root).empty());
    // Rebuilds the uninstall manifest independently: a heading, a line of path and digest for each
    // file present in target order, then the receipt and epoch digests joined with no separator or
    // final newline. Any change to this layout changes the digest in the journal.
    std::string manifest = "norlite.uninstall.v1\n";
    size_t present = 0;
    for (size_t row = 0; row < targets.size(); ++row)
        if (row != 2 && !shippedAsNoFile(row)) {
            manifest += std::string(targets[row].path) + " " + confirmed.presentDigests[row] + "\n";
            ++present;
        }
    manifest += confirmed.receiptDigest + confirmed.epochDigest;
    EXPECT_EQ(journalOf(backup)["manifest"], sha256(manifest));
    EXPECT_EQ(journalOf(backup)["entries"].size(), present + 2);
}

TEST(RecordedUninstall, RefusesWhatItMayNotRemove) {
    OwnershipFixture f;
    // An empty root is verified but holds no installation to remove.
    const Ownership empty = f.inspect();
    // No receipt means no version, so nothing follows the V in the text.
    EXPECT_EQ(uninstallAccountRecorded(f.root, f.nextBackup(), f.guard(), f.ops(), f.flush(), f.proof, &empty).message,
              "这份安装记录是 V，不在本安装器可卸载的范围内。");
    ASSERT_TRUE(f.install().ok);
    const auto installed = rootFiles(f.root);
    const size_t mutations = f.mutations;
    // No confirmation and an outdated one end in the same text, though the version itself could be
    // removed: the message covers the refusal as a whole.
    EXPECT_EQ(uninstallAccountRecorded(f.root, f.nextBackup(), f.guard(), f.ops(), f.flush(), f.proof, nullptr).message,
              "这份安装记录是 V4.9.10，不在本安装器可卸载的范围内。");
    EXPECT_EQ(uninstallAccountRecorded(f.root, f.nextBackup(), f.guard(), f.ops(), f.flush(), f.proof, &empty).message,
              "这份安装记录是 V4.9.10，不在本安装器可卸载的范围内。");
    EXPECT_EQ(f.mutations, mutations);
    EXPECT_EQ(rootFiles(f.root), installed);
}

// A crash at every mutation of a recorded change, recovered: the root is proved again and holds
// wholly the state before or wholly the state after, and a second recovery writes nothing.
void recordedCrashMatrix(const std::function<void(OwnershipFixture&)>& lay,
                         const std::function<journal::Outcome(OwnershipFixture&)>& change) {
    // The first run goes through undisturbed. It yields the states before and after, which serve
    // as the two permitted results, and the number of mutations, which sets how many crash points
    // there are.
    size_t total = 0;
    std::map<std::string, std::string> before, after;
    {
        OwnershipFixture f;
        lay(f);
        before = rootFiles(f.root);
        // Mutations made by lay are subtracted, so crash points fall within the change alone.
        const size_t start = f.mutations;
        ASSERT_TRUE(change(f).ok);
        total = f.mutations - start;
        after = rootFiles(f.root);
    }
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(total));
    for (size_t stop = 1; stop <= total; ++stop) {
        const std::string label = "crash at mutation " + std::to_string(stop);
        OwnershipFixture f;
        lay(f);
        const size_t start = f.mutations;
        // Every mutation from the chosen one on throws, not just that one. With start 10 and stop
        // 3, numbers 13 and up fail, so the change cannot roll itself back either and the root
        // stays as a crash would leave it.
        f.beforeMutation = [stop, start](size_t n) {
            if (n - start >= stop)
                throw std::runtime_error("injected failure");
        };
        EXPECT_FALSE(change(f).ok) << label;
        f.beforeMutation = nullptr;
        const fs::path backup = f.root / ("orvane-color-backup-" + std::to_string(f.backups));
        // A crash before the journal was written leaves nothing to recover from; the root must
        // then pass the checks below as it stands.
        if (fs::exists(backup / std::string(journal::fileName))) {
            const std::string manifest = journalOf(backup)["manifest"];
            const journal::Outcome recovered =
                journal::recover(f.root, backup, f.guard(), f.ops(), f.flush(), manifest);
            ASSERT_TRUE(recovered.ok) << label << ": " << recovered.message;
            const size_t mutations = f.mutations;
            // Recovery can be started again on a journal that is already settled, so the second
            // run must succeed without a mutation.
            EXPECT_TRUE(journal::recover(f.root, backup, f.guard(), f.ops(), f.flush(), manifest).ok) << label;
            EXPECT_EQ(f.mutations, mutations) << label;
        }
        const auto files = rootFiles(f.root);
        // These files come from another scratch root than before and after; they compare because
        // rootFiles replaced the root's path in the text.
        EXPECT_TRUE(files == before || files == after) << label;
        const Ownership o = f.inspect();
        EXPECT_TRUE(o.verified) << label << ": " << o.reason;
    }
}

TEST(RecordedCrashMatrix, InstallIntoAnEmptyRoot) {
    recordedCrashMatrix([](OwnershipFixture&) {}, [](OwnershipFixture& f) { return f.install(); });
}

TEST(RecordedCrashMatrix, UpgradeOfAnInstallation) {
    recordedCrashMatrix([](OwnershipFixture& f) { ASSERT_TRUE(f.install().ok); },
                        [](OwnershipFixture& f) { return f.install(1, kUpdateManifest); });
}

TEST(RecordedCrashMatrix, UninstallOfAnInstallation) {
    recordedCrashMatrix([](OwnershipFixture& f) { ASSERT_TRUE(f.install().ok); },
                        [](OwnershipFixture& f) {
                            // Inspected inside the change, as each crash point works on a new root
                            // and needs a confirmation taken from it just before.
                            const Ownership confirmed = f.inspect();
                            return uninstallAccountRecorded(f.root, f.nextBackup(), f.guard(), f.ops(), f.flush(),
                                                            f.proof, &confirmed);
                        });
}

} // namespace
