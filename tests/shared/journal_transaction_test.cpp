// The journaled transaction, the rollback of a failed commit and the recovery of an interrupted
// transaction, including a crash at every file mutation of a transaction.
#include "shared/journal/recovery.h"
#include "shared/journal/transaction.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include "child_work.h"
#include "failure_text.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::ChildEnd;
using orvane::test::kChildThrew;
using orvane::test::runInChildProcess;
using namespace orvane_install::journal;
using orvane::test::JournalFixture;
using orvane::test::kManifest;
using orvane::test::readText;
using orvane::test::writeText;

// Compared word for word in two places: alone when a recovery refuses, and as the tail of the
// transaction's message when its own rollback refuses for the same reason.
const std::string kUnknownFile = "恢复位置已出现未知文件；保留现场，未覆盖";

// One change: its targets, what each holds before (nullopt: absent) and what it is given.
struct Change {
    // The three vectors run in parallel, so index k means the same file in all of them. lay and
    // allAt loop over the size of targets and would read past the end of a shorter vector.
    std::vector<fs::path> targets;
    std::vector<std::optional<std::string>> before;
    std::vector<std::optional<std::string>> after;

    // Turns the planned text into the form transact takes. nullopt stays nullopt and asks for a
    // deletion, which differs from an empty string: that one remains a value.
    std::vector<std::optional<Bytes>> contents() const {
        std::vector<std::optional<Bytes>> result;
        for (const auto& text : after)
            result.push_back(text ? std::optional<Bytes>(bytesOf(*text)) : std::nullopt);
        return result;
    }
};

// Upgrade one file, create one, delete one, and delete one that is not there.
Change mixedChange() {
    // Entries 0 and 1 are the ones with new content, so stagedFile index 1 is the last staged file
    // of this change. Entry 3 is absent before and after, yet it still gets a journal entry, with
    // both hashes empty.
    return {{targetPath(0), targetPath(1), targetPath(2), fs::path(receiptTarget)},
            {"old module", std::nullopt, "old capture", std::nullopt},
            {"new module", "new effect", std::nullopt, std::nullopt}};
}

// Five files written, three of which existed.
Change fiveFileInstall() {
    // No entry is deleted here. Entries 2 and 4 did not exist before, so undoing them means
    // removing a file rather than putting an original back.
    return {{targetPath(0), targetPath(1), targetPath(2), targetPath(3), fs::path(epochTarget)},
            {"old 0", "old 1", std::nullopt, "old 3", std::nullopt},
            {"new 0", "new 1", "new 2", "new 3", "{\"epoch\":1}"}};
}

// Files with no earlier content are simply not created. Writing goes through writeText rather than
// f.ops(), so laying the scene adds nothing to f.mutations, which the refusal tests expect to be 0
// afterwards.
void lay(const JournalFixture& f, const Change& change) {
    for (size_t k = 0; k < change.targets.size(); ++k)
        if (change.before[k])
            writeText(f.root / change.targets[k], *change.before[k]);
}

// Looks at the path itself without following a link, so a dangling symbolic link is not mistaken
// for an absent file.
std::optional<std::string> content(const fs::path& path) {
    if (!fs::exists(fs::symlink_status(path)))
        return std::nullopt;
    return readText(path);
}

// Compares optionals, so an entry of nullopt is met only by an absent file and an empty file does
// not satisfy it. The state passed in needs one element per target, which change.before and
// change.after both have.
bool allAt(const JournalFixture& f, const Change& change, const std::vector<std::optional<std::string>>& state) {
    for (size_t k = 0; k < change.targets.size(); ++k)
        if (content(f.root / change.targets[k]) != state[k])
            return false;
    return true;
}

// Reads the phase from disk instead of from an Outcome, so it shows what a later recovery would
// find. The journal has to exist already, which is why stopAt checks for the file first.
std::string phaseOf(const JournalFixture& f) {
    return nlohmann::json::parse(readText(f.backup / fileName))["phase"].get<std::string>();
}

// Mutations go through the fixture's own ops, so f.mutations counts them and f.beforeMutation can
// make a chosen one fail. Tests that need different ops or a different flush step call transact
// directly.
Outcome run(JournalFixture& f, const Change& change, const TransactionChecks& checks = {}) {
    return transact(f.root, f.backup, change.targets, change.contents(), f.guard(), f.ops(), f.flush(), kManifest,
                    checks);
}

// Uses the same counted ops as run, so a test can prove that a recovery wrote nothing by comparing
// f.mutations before and after.
Outcome recoverWith(JournalFixture& f) {
    return recover(f.root, f.backup, f.guard(), f.ops(), f.flush(), kManifest);
}

TEST(JournalTransaction, CommitsAndKeepsJournalAndOriginals) {
    JournalFixture f;
    const Change change = mixedChange();
    lay(f, change);
    const Outcome outcome = run(f, change);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(outcome.consistent);
    EXPECT_EQ(outcome.message, "");
    EXPECT_TRUE(allAt(f, change, change.after));

    const std::string text = readText(f.backup / fileName);
    const nlohmann::json journal = nlohmann::json::parse(text);
    // Parsing and serialising again must give the same bytes, which pins the canonical form on
    // disk and not just the values.
    EXPECT_EQ(serialise(journal), text);
    EXPECT_EQ(journal["phase"], "committed");
    EXPECT_EQ(journal["entries"][0], (nlohmann::json{{"path", "bin/64bit/orvane-prismo.so"},
                                                     {"existed", true},
                                                     {"old_sha256", sha256(std::string_view("old module"))},
                                                     {"new_sha256", sha256(std::string_view("new module"))}}));
    EXPECT_EQ(journal["entries"][1]["existed"], false);
    // An empty old hash goes together with existed being false; in the same way an empty new hash
    // marks a target that ends up absent.
    EXPECT_EQ(journal["entries"][1]["old_sha256"], "");
    EXPECT_EQ(journal["entries"][2]["new_sha256"], "");
    EXPECT_EQ(journal["entries"][3],
              (nlohmann::json{
                  {"path", "data/install-receipt.json"}, {"existed", false}, {"old_sha256", ""}, {"new_sha256", ""}}));
    // Originals stay in the backup folder after the commit, because rollbackFailedCommit can still
    // be asked to undo it and needs them.
    EXPECT_EQ(readText(originalCopy(f.backup, targetPath(0))), "old module");
    EXPECT_EQ(readText(originalCopy(f.backup, targetPath(2))), "old capture");
    // Target 1 did not exist before, so there was nothing to copy.
    EXPECT_FALSE(fs::exists(originalCopy(f.backup, targetPath(1))));
    // Both staged files have been moved onto their targets, so nothing may be left under the
    // staging names.
    EXPECT_FALSE(fs::exists(stagedFile(f.backup, 0)));
    EXPECT_FALSE(fs::exists(stagedFile(f.backup, 1)));
    EXPECT_TRUE(f.unguarded.empty());

    // Nothing left to do: a recovery of a committed journal changes nothing.
    const size_t mutations = f.mutations;
    EXPECT_TRUE(recoverWith(f).ok);
    EXPECT_EQ(f.mutations, mutations);
    EXPECT_EQ(readText(f.backup / fileName), text);
}

TEST(JournalTransaction, RefusalsBeforeTheBackupFolderChangeNothing) {
    const Change change = mixedChange();
    const struct {
        const char* name;
        std::vector<fs::path> targets;
        // Number of content values to pass, held apart from the targets so that the two lengths
        // can disagree.
        size_t contents;
        // The exact message also pins the order of the checks: 41 copies of one path are refused
        // for their number, not for the repetition.
        std::string message;
    } cases[] = {
        {"no targets", {}, 0, "安装事务数量无效"},
        {"length mismatch", {targetPath(0), targetPath(1)}, 1, "安装事务数量无效"},
        {"41 targets", std::vector<fs::path>(41, targetPath(0)), 41, "安装事务数量无效"},
        {"repeated", {targetPath(0), targetPath(0)}, 2, "安装事务白名单或资源大小无效"},
        {"outside", {"data/other.effect"}, 1, "安装事务白名单或资源大小无效"},
        {"not normal", {"data/./orvane.effect"}, 1, "安装事务白名单或资源大小无效"},
    };
    for (const auto& c : cases) {
        JournalFixture f;
        lay(f, change);
        // Identical, harmless contents throughout, so a refusal can only come from the targets or
        // from the count.
        const std::vector<std::optional<Bytes>> contents(c.contents, bytesOf("x"));
        const Outcome outcome =
            transact(f.root, f.backup, c.targets, contents, f.guard(), f.ops(), f.flush(), kManifest, {});
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_TRUE(outcome.consistent) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_FALSE(fs::exists(f.backup)) << c.name;
        EXPECT_EQ(f.mutations, 0u) << c.name;
        EXPECT_TRUE(allAt(f, change, change.before)) << c.name;
    }

    JournalFixture f;
    lay(f, change);
    nlohmann::json seen;
    TransactionChecks checks;
    // Receives the planned entries before the backup folder exists. Throwing here is how a caller
    // vetoes the transaction, and the text of the exception becomes the outcome's message.
    checks.beforeBackup = [&](const nlohmann::json& entries) {
        seen = entries;
        throw std::runtime_error("调用方拒绝");
    };
    const Outcome outcome = run(f, change, checks);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.consistent);
    EXPECT_EQ(outcome.message, "调用方拒绝");
    // All four entries are shown to the caller, including the one that is absent before and after.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(fs::exists(f.backup));

    // A backup folder that already exists is never reused.
    JournalFixture taken;
    fs::create_directory(taken.backup);
    EXPECT_EQ(run(taken, change).message, "备份目录已存在，未覆盖");
}

TEST(JournalTransaction, PreviousFileThatIsNotARegularFileIsRefused) {
    JournalFixture f;
    // Puts a directory where the transaction expects a regular file or nothing. The refusal has to
    // come before the backup folder is made.
    fs::create_directories(f.target(0));
    const Outcome outcome = run(f, mixedChange());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.consistent);
    EXPECT_EQ(outcome.message, "恢复文件不是有效的有界普通文件");
    EXPECT_FALSE(fs::exists(f.backup));
}

TEST(JournalTransaction, FailedBeforeCommitCheckRestoresEverything) {
    JournalFixture f;
    const Change change = mixedChange();
    lay(f, change);
    TransactionChecks checks;
    // Runs when the targets hold their new content but the journal does not yet say committed, so
    // a throw here must still lead to a full rollback.
    checks.beforeCommit = [&] {
        // Checked inside the callback because the rollback that follows the throw wipes out this
        // state.
        EXPECT_TRUE(allAt(f, change, change.after));
        throw std::runtime_error("提交前核对失败");
    };
    const Outcome outcome = run(f, change, checks);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.consistent);
    EXPECT_EQ(outcome.message, "提交前核对失败");
    EXPECT_TRUE(allAt(f, change, change.before));
    EXPECT_EQ(phaseOf(f), "rolled_back");
}

TEST(JournalTransaction, TargetChangedAfterBackupIsLeftAloneAndReported) {
    JournalFixture f;
    const Change change = mixedChange();
    lay(f, change);
    // Someone edits the first target once the last staged file is written.
    const fs::path lastStaged = stagedFile(f.backup, 1);
    const auto flush = f.flush();
    // The edit comes after the real flush, when the backup copies and staged files are complete
    // but no target has been replaced yet. That is the gap between backing up and writing which
    // the transaction must check again.
    const FlushStep editing = [&](const fs::path& path) {
        flush(path);
        if (path == lastStaged)
            writeText(f.target(0), "edited by hand");
    };
    const Outcome outcome =
        transact(f.root, f.backup, change.targets, change.contents(), f.guard(), f.ops(), editing, kManifest, {});
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.consistent);
    // Two lines: the reason the transaction stopped, then the reason its rollback stopped. The
    // edited file matches neither the old nor the new hash, so the rollback may not overwrite it,
    // and the outcome is reported as not consistent.
    EXPECT_EQ(outcome.message, "备份后安装目标或暂存文件发生变化，停止安装\n恢复尚未完成：" + kUnknownFile);
    EXPECT_EQ(readText(f.target(0)), "edited by hand");
    EXPECT_EQ(readText(f.target(2)), "old capture");
    // The phase is still the one from before the first target write, so the refused rollback did
    // not touch the journal either.
    EXPECT_EQ(phaseOf(f), "prepared");
}

TEST(JournalTransaction, RollbackOfACommittedJournalProvesItFirst) {
    JournalFixture f;
    const Change change = mixedChange();
    lay(f, change);
    ASSERT_TRUE(run(f, change).ok);

    // A committed target changed since: nothing is restored.
    writeText(f.target(1), "changed");
    const std::string journalText = readText(f.backup / fileName);
    // This call undoes a transaction whose journal already says committed. It first compares the
    // targets with their new hashes and the backup copies with their old ones, and one mismatch
    // stops it before anything is written.
    Outcome outcome = rollbackFailedCommit(f.root, f.backup, f.guard(), f.ops(), f.flush(), kManifest);
    EXPECT_EQ(outcome.message, "失败提交的目标已改变，停止回退");
    EXPECT_FALSE(outcome.consistent);
    EXPECT_EQ(readText(f.backup / fileName), journalText);
    // Puts the committed content back, so that the next refusal can come only from the damaged
    // backup copy.
    writeText(f.target(1), "new effect");

    // A damaged backup copy: nothing is restored either.
    writeText(originalCopy(f.backup, targetPath(0)), "damaged");
    outcome = rollbackFailedCommit(f.root, f.backup, f.guard(), f.ops(), f.flush(), kManifest);
    EXPECT_EQ(outcome.message, "失败提交的原备份身份无效");
    EXPECT_TRUE(allAt(f, change, change.after));
    writeText(originalCopy(f.backup, targetPath(0)), "old module");

    // With both faults repaired the same call succeeds, which also shows that the two refusals
    // left a state that can still be rolled back.
    outcome = rollbackFailedCommit(f.root, f.backup, f.guard(), f.ops(), f.flush(), kManifest);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(allAt(f, change, change.before));
    EXPECT_EQ(phaseOf(f), "rolled_back");
}

// Runs a transaction that stops at the given mutation (from 1) and returns the journal's phase
// at that moment, or "" when no journal was written.
std::string stopAt(JournalFixture& f, const Change& change, size_t stop) {
    f.beforeMutation = [stop](size_t n) {
        // Fails at one mutation number and lets later ones through, so the transaction's own
        // rollback can work. With a stop beyond the last mutation nothing fails and the
        // transaction commits.
        if (n == stop)
            throw std::runtime_error("interrupted");
    };
    // Numbering starts again here, so stop counts from the first mutation of this run even if the
    // fixture was used before.
    f.mutations = 0;
    const Outcome outcome = run(f, change);
    // Taken off so that a recovery or a second run on the same fixture is not interrupted by the
    // old hook.
    f.beforeMutation = nullptr;
    (void)outcome;
    return fs::exists(f.backup / fileName) ? phaseOf(f) : "";
}

TEST(JournalRecovery, RestoresNewestFirstAndSkipsUntouchedEntries) {
    JournalFixture f;
    const Change change = fiveFileInstall();
    lay(f, change);
    // Leave the journal at "writing" with entries 0 and 1 replaced and the rest untouched.
    f.beforeMutation = [&](size_t) {
        // The targets are tested first, so the journal is read only once it must exist. After the
        // first throw nothing changes any more, which keeps the condition true and makes the
        // rollback's mutations fail as well.
        if (content(f.target(0)) == "new 0" && content(f.target(1)) == "new 1" &&
            readText(f.backup / fileName).find("writing") != std::string::npos)
            throw std::runtime_error("interrupted");
    };
    f.guarded.clear();
    run(f, change);
    f.beforeMutation = nullptr;
    // The transaction's own rollback was refused by the same fault, so the root is half done.
    ASSERT_EQ(phaseOf(f), "writing");
    // Confirms the starting point: entry 1 is done and entry 2 has not been begun. Without it the
    // order checked below would prove little.
    ASSERT_EQ(content(f.target(1)), "new 1");
    ASSERT_EQ(content(f.target(2)), std::nullopt);

    std::vector<fs::path> replaced;
    MutationOps ops = f.ops();
    const auto replace = ops.replace;
    // Notes the target before the real replace runs, which gives the order in which files are put
    // in place.
    ops.replace = [&](const fs::path& staged, const fs::path& target) {
        replaced.push_back(target);
        replace(staged, target);
    };
    // A restore staging name taken by an earlier attempt is skipped.
    writeText(f.backup / "restore-1-0", "earlier attempt");
    const Outcome outcome = recover(f.root, f.backup, f.guard(), ops, f.flush(), kManifest);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(allAt(f, change, change.before));
    EXPECT_EQ(phaseOf(f), "rolled_back");
    const fs::path journalPath = f.backup / fileName;
    // The journal is replaced before the first restore and again after the last. Between the two,
    // entry 1 comes before entry 0, the reverse of the order of writing. Entries 2 to 4 still held
    // their old state and do not appear.
    EXPECT_EQ(replaced, (std::vector<fs::path>{journalPath, f.target(1), f.target(0), journalPath}));
    EXPECT_EQ(readText(f.backup / "restore-1-0"), "earlier attempt");
    // No staging file is left under the next number either.
    EXPECT_FALSE(fs::exists(f.backup / "restore-1-1"));
}

TEST(JournalRecovery, HandEditedTargetStopsBeforeAnyChange) {
    for (const std::string phase : {"preparing", "prepared", "writing", "committed", "rolling_back", "rolled_back"}) {
        JournalFixture f;
        const Change change = mixedChange();
        lay(f, change);
        // Starts from a real committed transaction, so the hashes and backup copies are genuine
        // and the phase and target 0 are the only things changed below.
        ASSERT_TRUE(run(f, change).ok);
        nlohmann::json journal = nlohmann::json::parse(readText(f.backup / fileName));
        journal["phase"] = phase;
        // Written through serialise, so the journal keeps its canonical bytes and differs in
        // nothing but the phase.
        writeText(f.backup / fileName, serialise(journal));
        writeText(f.target(0), "edited by hand");
        const std::string before = readText(f.backup / fileName);
        // Counts from zero here, so that the mutations of the transaction itself do not hide one
        // made by the recovery.
        f.mutations = 0;
        const Outcome outcome = recoverWith(f);
        EXPECT_FALSE(outcome.ok) << phase;
        EXPECT_FALSE(outcome.consistent) << phase;
        EXPECT_EQ(outcome.message, kUnknownFile) << phase;
        EXPECT_EQ(f.mutations, 0u) << phase;
        EXPECT_EQ(readText(f.backup / fileName), before) << phase;
        EXPECT_EQ(readText(f.target(0)), "edited by hand") << phase;
    }
}

TEST(JournalRecovery, MissingOrDamagedBackupCopyStopsBeforeAnyChange) {
    JournalFixture f;
    const Change change = mixedChange();
    lay(f, change);
    // A stop of 1000 lies beyond the last mutation, so the transaction runs through and commits.
    ASSERT_EQ(stopAt(f, change, 1000), "committed");
    nlohmann::json journal = nlohmann::json::parse(readText(f.backup / fileName));
    journal["phase"] = "writing";
    writeText(f.backup / fileName, serialise(journal));
    // Target 2 was deleted by the change, so its old content exists nowhere but in this copy.
    writeText(originalCopy(f.backup, targetPath(2)), "damaged");
    f.mutations = 0;
    EXPECT_EQ(recoverWith(f).message, "原始备份身份无效；未开始恢复");
    fs::remove(originalCopy(f.backup, targetPath(2)));
    // A missing copy gets the same refusal as a damaged one.
    EXPECT_EQ(recoverWith(f).message, "原始备份身份无效；未开始恢复");
    EXPECT_EQ(f.mutations, 0u);
    // The copy for entry 0 is intact, yet entry 0 is not restored: the copies are proved before
    // the first restore, so one bad copy cannot leave the targets half old and half new.
    EXPECT_TRUE(allAt(f, change, change.after));
}

TEST(JournalRecovery, PreparingEndsRolledBackWithoutTouchingTargets) {
    JournalFixture f;
    const Change change = mixedChange();
    lay(f, change);
    // The first journal is written by mutations 2 to 4; stop at the first backup copy.
    ASSERT_EQ(stopAt(f, change, 5), "rolled_back");
    JournalFixture g;
    lay(g, change);
    g.beforeMutation = [](size_t n) {
        // Fails from mutation 5 on, not just at 5 as stopAt does. The transaction's own rollback
        // is refused too, and the journal stays at preparing for the recovery to find.
        if (n >= 5)
            throw std::runtime_error("interrupted");
    };
    run(g, change);
    g.beforeMutation = nullptr;
    ASSERT_EQ(phaseOf(g), "preparing");
    const Outcome outcome = recoverWith(g);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(phaseOf(g), "rolled_back");
    EXPECT_TRUE(allAt(g, change, change.before));
}

// The crash-point matrix. For every mutation N of a transaction: (a) the call fails once and the
// transaction's own rollback must put everything back; (b) every call from N on fails, as if the
// process had died there, and a later recovery must finish the job; (c) the process really ends
// at call N; (d) as (c), except that a file write at call N leaves half its bytes on disk, as a
// power cut in the middle of the write would. Afterwards every target is wholly old (or wholly new once committed), the
// journal is in its canonical byte form, and a second recovery writes nothing.
enum class Crash { FailOnce, FailFromThenOn, ProcessExit, TornWrite };

// Judges the state after a crash. The hook must be cleared first, or the recovery run here would
// be interrupted as well.
void checkAfterRecovery(JournalFixture& f, const Change& change, const std::string& label) {
    // Without a journal there is nothing to recover from, and the targets must still hold their
    // old content because the journal is written before any of them is touched.
    if (!fs::exists(f.backup / fileName)) {
        EXPECT_TRUE(allAt(f, change, change.before)) << label;
        return;
    }
    const Outcome first = recoverWith(f);
    // Returns from this helper alone when it fails, so the caller's loop goes on to the next crash
    // point.
    ASSERT_TRUE(first.ok) << label << ": " << first.message;
    const std::string text = readText(f.backup / fileName);
    EXPECT_EQ(serialise(nlohmann::json::parse(text)), text) << label;
    // Beyond the byte form, the journal must also pass the checks made when it is loaded.
    EXPECT_NO_THROW(load(f.root, f.backup, f.guard(), kManifest)) << label;
    const std::string phase = phaseOf(f);
    // Both endings are legitimate, depending on whether the crash came before or after the commit
    // reached the disk. A mixture of old and new files is what must not happen.
    if (phase == "committed")
        EXPECT_TRUE(allAt(f, change, change.after)) << label;
    else {
        EXPECT_EQ(phase, "rolled_back") << label;
        EXPECT_TRUE(allAt(f, change, change.before)) << label;
    }
    const size_t mutations = f.mutations;
    const Outcome second = recoverWith(f);
    EXPECT_TRUE(second.ok) << label;
    EXPECT_EQ(f.mutations, mutations) << label;
    EXPECT_EQ(readText(f.backup / fileName), text) << label;
    // gtest builds the message only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(f.unguarded.empty()) << label << ": " << f.unguarded.front();
}

// A clean run tells how many crash points there are. The matrix relies on a fresh fixture with the
// same change making the same mutations in the same order.
size_t countMutations(const Change& change) {
    JournalFixture f;
    lay(f, change);
    EXPECT_TRUE(run(f, change).ok);
    return f.mutations;
}

void crashMatrix(const Change& change, Crash crash) {
    const size_t total = countMutations(change);
    // Guards against an empty matrix: if the fixture stopped counting, the loop below would pass
    // while testing next to nothing.
    ASSERT_GT(total, 10u);
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(total + 1));
    // The pass at total + 1 does not reach its stop, so it checks that an undisturbed run commits
    // under the same hooks.
    for (size_t stop = 1; stop <= total + 1; ++stop) {
        const std::string label = "crash at mutation " + std::to_string(stop);
        JournalFixture f;
        lay(f, change);
        if (crash == Crash::ProcessExit || crash == Crash::TornWrite) {
            f.beforeMutation = [stop](size_t n) {
                if (n == stop)
                    _exit(0);
            };
            // A copy of the ops, so that the write step can be wrapped without changing the
            // fixture.
            MutationOps ops = f.ops();
            if (crash == Crash::TornWrite)
                ops.write = [&f, stop, write = ops.write](const fs::path& path, const Bytes& bytes) {
                    // The counter has not yet been raised for this write, hence the + 1: with stop
                    // at 5, the write arriving while the counter is 4 is the fifth mutation.
                    // Mutations other than writes are ended by the hook above.
                    if (f.mutations + 1 == stop) {
                        // Writes straight to the path, past the counted step, and rounds the half
                        // down: 7 bytes leave 3 on disk. The immediate exit keeps any rollback
                        // from cleaning up.
                        orvane_install::writeExact(
                            path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
                        _exit(0);
                    }
                    write(path, bytes);
                };
            const ChildEnd end = runInChildProcess([&] {
                transact(f.root, f.backup, change.targets, change.contents(), f.guard(), ops, f.flush(), kManifest, {});
                return 0;
            });
            // Code 0 stands for both endings, the stop being hit and the transaction running
            // through. Anything else, such as a signal, means the child broke in some other way.
            ASSERT_TRUE(end.exited && end.code == 0) << label << ": " << end.describe();
        } else {
            f.beforeMutation = [stop, crash](size_t n) {
                if (n == stop || (crash == Crash::FailFromThenOn && n > stop))
                    throw std::runtime_error("injected failure");
            };
            const Outcome outcome = run(f, change);
            // A failure at the very last mutation still has to fail the transaction. If total were
            // 30, stops 1 to 30 must fail and 31 must succeed.
            EXPECT_EQ(outcome.ok, stop > total) << label;
            // Later mutations work in this mode, so the rollback has no excuse. When they keep
            // failing the targets may be half done at this point, and checkAfterRecovery judges
            // them instead.
            if (crash == Crash::FailOnce) {
                EXPECT_TRUE(outcome.consistent) << label << ": " << outcome.message;
                EXPECT_TRUE(allAt(f, change, outcome.ok ? change.after : change.before)) << label;
            }
        }
        f.beforeMutation = nullptr;
        checkAfterRecovery(f, change, label);
    }
}

TEST(JournalCrashMatrix, MixedChangeFailsOnceAtEveryMutation) {
    crashMatrix(mixedChange(), Crash::FailOnce);
}
TEST(JournalCrashMatrix, MixedChangeStopsAtEveryMutation) {
    crashMatrix(mixedChange(), Crash::FailFromThenOn);
}
TEST(JournalCrashMatrix, MixedChangeProcessEndsAtEveryMutation) {
    crashMatrix(mixedChange(), Crash::ProcessExit);
}
TEST(JournalCrashMatrix, MixedChangeTornWriteAtEveryMutation) {
    crashMatrix(mixedChange(), Crash::TornWrite);
}
TEST(JournalCrashMatrix, FiveFileInstallTornWriteAtEveryMutation) {
    crashMatrix(fiveFileInstall(), Crash::TornWrite);
}
TEST(JournalCrashMatrix, FiveFileInstallFailsOnceAtEveryMutation) {
    crashMatrix(fiveFileInstall(), Crash::FailOnce);
}
TEST(JournalCrashMatrix, FiveFileInstallStopsAtEveryMutation) {
    crashMatrix(fiveFileInstall(), Crash::FailFromThenOn);
}
TEST(JournalCrashMatrix, FiveFileInstallProcessEndsAtEveryMutation) {
    crashMatrix(fiveFileInstall(), Crash::ProcessExit);
}

} // namespace

namespace {

// A recovery that itself is cut off at every one of its mutations is finished by the next one.
void recoveryCrashMatrix(const Change& change) {
    size_t points = 0;
    // No upper bound, because the number of mutations in a recovery is not known beforehand. The
    // loop ends once a child finishes without reaching its stop.
    for (size_t stop = 1;; ++stop) {
        const std::string label = "recovery ends at mutation " + std::to_string(stop);
        JournalFixture f;
        lay(f, change);
        // Leave the transaction in "writing" with its first two entries replaced.
        f.beforeMutation = [&](size_t) {
            // Needs a change whose first two entries receive new content. An entry absent both
            // before and after would meet its half of the condition from the start, and the
            // interruption would come too early.
            if (content(f.target(0)) == change.after[0] && content(f.root / change.targets[1]) == change.after[1] &&
                readText(f.backup / fileName).find("writing") != std::string::npos)
                throw std::runtime_error("interrupted");
        };
        run(f, change);
        ASSERT_EQ(phaseOf(f), "writing") << label;

        // Setting up the scene has already used up mutation numbers. Subtracting them makes stop
        // count from the recovery's first mutation: with 20 before and stop at 3, the process ends
        // at number 23.
        const size_t before = f.mutations;
        f.beforeMutation = [stop, before](size_t n) {
            if (n - before == stop)
                _exit(0);
        };
        const ChildEnd end = runInChildProcess([&] {
            recoverWith(f);
            // Differs from the 0 used at the stop, so the parent can tell a recovery that ran
            // through from one that was cut off. Whether it did its job is checked in the parent.
            return 3; // finished without reaching the stop
        });
        ASSERT_TRUE(end.exited && (end.code == 0 || end.code == 3)) << label << ": " << end.describe();
        f.beforeMutation = nullptr;
        checkAfterRecovery(f, change, label);
        // checkAfterRecovery would accept committed too, but a transaction interrupted while
        // writing may only end rolled back.
        EXPECT_EQ(phaseOf(f), "rolled_back") << label;
        // Comes after the checks, so the uninterrupted recovery is verified as well but not
        // counted as a crash point.
        if (end.code == 3)
            break;
        ++points;
    }
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(points));
    // Catches a loop that ended too soon, for instance because the stop was no longer being
    // reached.
    EXPECT_GT(points, 5u);
}

TEST(JournalCrashMatrix, MixedChangeRecoveryEndsAtEveryMutation) {
    recoveryCrashMatrix(mixedChange());
}
TEST(JournalCrashMatrix, FiveFileInstallRecoveryEndsAtEveryMutation) {
    recoveryCrashMatrix(fiveFileInstall());
}

} // namespace
