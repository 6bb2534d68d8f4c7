// The retirement lease on an existing standard plug-in folder: what it may move aside, the
// rename in place and back, the epoch carried over from an unrecognised folder, and the refusals
// that leave the folder where it is.
#include "shared/legacy/retirement_lease.h"

#include "shared/ledger/install_epoch.h"
#include "shared/legacy/disable_journal.h"
#include "shared/legacy/legacy_failure.h"

#include "failure_text.h"
#include "journal_fixture.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_retire;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane::test::writeText;

// 32 lower-case hex digits, the form an epoch id must have to be carried over.
const std::string kEpochId = "0123456789abcdef0123456789abcdef";

// A standard folder holding an installation no catalog release matches.
fs::path unrecognisedFolder(const ScratchFolder& scratch, const std::string& epoch) {
    // The receipt is an empty JSON object, which matches no release. An empty epoch argument
    // leaves the epoch file out altogether, which differs from writing one that cannot be read.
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
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RetirementLease, MissingFolderIsNothingInstalledAndCannotBeRetired) {
    const ScratchFolder scratch;
    fs::create_directories(scratch / "plugins");
    TreeLease lease;
    // The guard is open, so the refusal below comes from the folder's state and not from the
    // mutation rule.
    lease.mutationAllowed = [] { return true; };
    lease.prepare(scratch / "plugins/orvane-prismo", true, frozenReleases());
    EXPECT_EQ(lease.verdict().kind, nothing_installed);
    EXPECT_FALSE(lease.verdict().present);
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "旧版文件夹状态不允许此操作");
}

// Moving an unrecognised folder takes two consents: prepare() called with true, and retireUnknown
// set. The steps below add one condition at a time, so each refusal can be traced to the one that
// is still unmet.
TEST(RetirementLease, UnrecognisedFolderMovesAsideOnlyOnTheCallersDecision) {
    const ScratchFolder scratch;
    const fs::path folder = unrecognisedFolder(scratch, orvane_install::epochText(kEpochId));
    {
        TreeLease lookOnly;
        lookOnly.mutationAllowed = [] { return true; };
        lookOnly.prepare(folder, false, frozenReleases());
        // Setting the flag afterwards does not help, because this lease was prepared with false.
        lookOnly.retireUnknown = true;
        EXPECT_EQ(lookOnly.verdict().kind, unrecognised);
        EXPECT_EQ(failureText([&] { lookOnly.retire({}, frozenReleases()); }), "旧版文件夹状态不允许此操作");
    }
    TreeLease lease;
    lease.mutationAllowed = [] { return true; };
    lease.prepare(folder, true, frozenReleases());
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "旧版文件夹状态不允许此操作");
    lease.retireUnknown = true;
    // Both consents are now given, which leaves the mutation guard as the reason for the refusal.
    lease.mutationAllowed = [] { return false; };
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "系统目录防护未启用，旧版保持原状");
    // The callback would throw a different text, so getting the guard's message shows that the
    // guard is asked before the callback runs.
    EXPECT_EQ(failureText([&] { lease.retire([] { throw std::runtime_error("OBS is running"); }, frozenReleases()); }),
              "系统目录防护未启用，旧版保持原状");
    lease.mutationAllowed = [] { return true; };
    // With the guard open the callback is reached, and its exception passes through retire()
    // unchanged. It runs before the rename, so the folder must still have its original name.
    EXPECT_EQ(failureText([&] { lease.retire([] { throw std::runtime_error("OBS is running"); }, frozenReleases()); }),
              "OBS is running");
    EXPECT_EQ(namesIn(scratch / "plugins"), std::vector<std::string>{"orvane-prismo"});

    lease.retire({}, frozenReleases());
    // A repeated call returns quietly and does not rename again; the single name found below
    // confirms it.
    lease.retire({}, frozenReleases()); // once only
    EXPECT_TRUE(lease.retired());
    EXPECT_EQ(lease.epochId(), kEpochId);
    EXPECT_TRUE(lease.originalAbsent());
    const auto names = namesIn(scratch / "plugins");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("orvane-prismo-norlite-disabled-"));
    // The folder is renamed as a whole, so its files are found unchanged under the new name.
    EXPECT_EQ(orvane::test::readText(scratch / "plugins" / names[0] / "data/install-receipt.json"), "{}\n");

    EXPECT_TRUE(lease.restore({}));
    EXPECT_EQ(namesIn(scratch / "plugins"), std::vector<std::string>{"orvane-prismo"});
    // Two calls give different names, so one retirement does not reuse the name of another.
    EXPECT_NE(TreeLease::backupName(), TreeLease::backupName());
}

TEST(RetirementLease, UnreadableEpochIsNotCarriedOverButRetirementGoesOn) {
    // One id is a digit short, one has upper-case letters and one text is not JSON. In each case
    // the id stays empty, but the folder is still moved: an unreadable epoch is no reason to stop.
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
    // Another folder takes the original name while the lease is aside. Restoring then returns
    // false instead of throwing or overwriting, and both folders stay.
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
    // A new folder now stands at the path that was prepared. The old one is kept under another
    // name, so its file index cannot be given to the new one and the two identities must differ.
    fs::rename(scratch / "plugins/orvane-prismo", scratch / "plugins/moved");
    fs::create_directories(scratch / "plugins/orvane-prismo");
    EXPECT_EQ(failureText([&] { lease.retire({}, frozenReleases()); }), "旧版文件夹身份已变化，未继续修改");
    EXPECT_EQ(namesIn(scratch / "plugins"), (std::vector<std::string>{"moved", "orvane-prismo"}));
}

TEST(RetirementLease, LinkedFolderIsRefused) {
    const ScratchFolder scratch;
    unrecognisedFolder(scratch, "");
    fs::create_directories(scratch / "other");
    // The link leads to a real plug-in folder, yet prepare() itself refuses it, so the lease does
    // not get as far as a rename.
    fs::create_directory_symlink(scratch / "plugins/orvane-prismo", scratch / "other/orvane-prismo");
    TreeLease lease;
    EXPECT_EQ(failureText([&] { lease.prepare(scratch / "other/orvane-prismo", true, frozenReleases()); }),
              "旧插件路径含有重解析点或文件类型不符，未修改");
}

// The crash-point matrix of a retirement: the folder is moved aside with every rename journaled,
// then moved back (the install failed) or kept aside (it went live). The run fails from step N
// on, or the process ends at step N; the journal's recovery then leaves the folder wholly at one
// of its two names with its contents, and a second recovery writes nothing.
struct RetireScene {
    // Declared first because both paths below are built from the fixture's folders.
    orvane::test::JournalFixture f;
    fs::path folder = f.scratch / "plugins/orvane-prismo";
    fs::path journalFile = f.root / "orvane-color-backup-1" / std::string(orvane_legacy_flow::journalFileName);

    RetireScene() { writeText(folder / "data/install-receipt.json", "{}\n"); }
    // Adds the lease's renames to the fixture's mutation counter and then calls the hook, which
    // can throw or end the process before the rename is made. The callback captures this, so the
    // scene must outlive its use.
    orvane_legacy::BeforeRename step() {
        return [this] {
            ++f.mutations;
            if (f.beforeMutation)
                f.beforeMutation(f.mutations);
        };
    }
    void run(bool live) {
        orvane_legacy_flow::DisableJournal journal(journalFile, f.ops(), f.flush());
        TreeLease lease;
        lease.mutationAllowed = [] { return true; };
        lease.prepare(folder, true, frozenReleases());
        lease.retireUnknown = true;
        // Makes a journal callback for one state. The callback receives the name the folder is
        // about to take; the lease and journal are captured by reference, so it must not outlive
        // this function.
        const auto record = [&](std::string_view state) {
            return [&lease, &journal, state](const std::string& name) {
                // The journal wants the aside name in both directions. On the way out that is the
                // new name passed in; on the way back the new name is the original one, so the
                // aside name is taken from the lease, which still has it.
                const bool leaving = name != "orvane-prismo";
                journal.recordFolder(lease.parentPath(), "orvane-prismo", leaving ? name : lease.currentName(),
                                     lease.identity().volume, lease.identity().fileIndex, state);
            };
        };
        lease.retire(step(), frozenReleases(), record(orvane_legacy_flow::disable_state::disabling));
        // Recorded after retire() has returned, so "disabled" in the journal means that the folder
        // is already aside. The crash matrix relies on this when it decides which place to expect.
        record(orvane_legacy_flow::disable_state::disabled)(lease.currentName());
        if (live)
            return;
        // Saved before restoring, because the last record needs the aside name after the folder
        // has moved back.
        const std::string aside = lease.currentName();
        ASSERT_TRUE(lease.restore(step(), record(orvane_legacy_flow::disable_state::restoring)));
        journal.recordFolder(lease.parentPath(), "orvane-prismo", aside, lease.identity().volume,
                             lease.identity().fileIndex, orvane_legacy_flow::disable_state::restored);
    }
    // Exactly one entry must remain, so a folder left at both names or at neither fails, and its
    // receipt must have survived the move.
    void expectFolder(bool atOriginal, const std::string& label) {
        const auto names = namesIn(folder.parent_path());
        ASSERT_EQ(names.size(), 1u) << label;
        EXPECT_EQ(names[0] == "orvane-prismo", atOriginal) << label << " " << names[0];
        EXPECT_EQ(orvane::test::readText(folder.parent_path() / names[0] / "data/install-receipt.json"), "{}\n")
            << label;
    }
};

void retireCrashMatrix(bool live, bool processExit) {
    size_t total = 0;
    {
        // The clean run counts the mutations, and that number sets how many stopping points are
        // tried. A step added to the run is therefore covered without a change here.
        RetireScene scene;
        scene.run(live);
        total = scene.f.mutations;
        scene.expectFolder(!live, "clean run");
    }
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(total));
    for (size_t stop = 1; stop <= total; ++stop) {
        const std::string label = "crash at step " + std::to_string(stop);
        RetireScene scene;
        if (processExit) {
            // _exit ends the child without unwinding the stack, so no destructor or handler can
            // tidy up. What remains on disk is what the recovery has to deal with.
            scene.f.beforeMutation = [stop](size_t n) {
                if (n == stop)
                    _exit(0);
            };
            // The child works on its own copy of the scene in memory, while the files are shared.
            // The parent's counter and hook are therefore untouched, and it sees just what the
            // child left on disk.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // An exception must not travel up into the test framework inside the child, which
                // would then go on running tests as a second process. The _exit below closes the
                // normal path in the same way.
                try {
                    scene.run(live);
                } catch (...) {
                }
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // Ending by a signal would be a real crash and not the planned stop, so it fails the
            // test.
            ASSERT_TRUE(WIFEXITED(status)) << label;
        } else {
            // With >= the failure lasts: if stop is 3, mutations 3, 4 and later ones fail too, so
            // clean-up during unwinding cannot put the folder right before the recovery is tested.
            scene.f.beforeMutation = [stop](size_t n) {
                if (n >= stop)
                    throw std::runtime_error("injected failure");
            };
            EXPECT_ANY_THROW(scene.run(live)) << label;
        }
        // The hook must be gone before recovery, which counts mutations in the same scene;
        // otherwise it would throw again, or end the test process itself.
        scene.f.beforeMutation = nullptr;
        // A run cut off before the folder was aside and recorded "disabled" cannot have gone live.
        const bool keepAside = live && fs::exists(scene.journalFile) &&
                               orvane::test::readText(scene.journalFile).find("\"disabled\"") != std::string::npos;
        const auto allowed = [] { return true; };
        // The second argument asks for the folder to be moved back. It is true for a failed
        // install, and for a live one that stopped before "disabled" was recorded.
        const auto first = orvane_legacy_flow::recoverDisabledModules(scene.journalFile, !keepAside, scene.f.ops(),
                                                                      scene.f.flush(), allowed);
        ASSERT_TRUE(first.ok) << label << ": " << first.message;
        scene.expectFolder(!keepAside, label);
        // Taken after the first recovery: an equal count after the second shows that it found
        // nothing left to do.
        const size_t mutations = scene.f.mutations;
        EXPECT_TRUE(orvane_legacy_flow::recoverDisabledModules(scene.journalFile, !keepAside, scene.f.ops(),
                                                               scene.f.flush(), allowed)
                        .ok);
        EXPECT_EQ(scene.f.mutations, mutations) << label;
    }
}

TEST(RetirementCrashMatrix, FailedInstallAfterAFailureAtEveryStep) {
    retireCrashMatrix(false, false);
}
TEST(RetirementCrashMatrix, FailedInstallAfterTheProcessEndsAtEveryStep) {
    retireCrashMatrix(false, true);
}
// In this matrix the expected place changes along the way: early stops put the folder back, and
// stops after the "disabled" record leave it aside.
TEST(RetirementCrashMatrix, LiveInstallAfterTheProcessEndsAtEveryStep) {
    retireCrashMatrix(true, true);
}

} // namespace
