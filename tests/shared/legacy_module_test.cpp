// Old copies of the module in OBS program folders: probing, disabling and restoring by rename,
// the refusals that leave every file where it is, the trace, and a crash at every step of a
// batch finished by the journal's recovery without losing or duplicating a module.
#include "shared/legacy/disable_batch.h"
#include "shared/legacy/disable_journal.h"
#include "shared/legacy/legacy_failure.h"
#include "shared/legacy/module_lease.h"

#include "shared/ledger/sha256.h"

#include "failure_text.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace orvane_legacy;
using namespace orvane_legacy_flow;
using orvane::test::failureText;
using orvane::test::JournalFixture;
using orvane::test::readText;
using orvane::test::writeText;

// Accepts whatever it is asked about, so short text can play the part of a released module.
const KnownRelease kAny = [](const std::string&) { return true; };

fs::path modulePath(const fs::path& obs) {
    return obs / "lib/x86_64-linux-gnu/obs-plugins" / std::string(moduleName);
}

// The files of the plug-in folder: name to content.
std::map<std::string, std::string> pluginFiles(const fs::path& obs) {
    // Comparing two of these maps shows an added, lost, renamed or altered file at once. The
    // plug-in folder must exist, since the directory iterator throws otherwise.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(obs / "lib/x86_64-linux-gnu/obs-plugins"))
        files[entry.path().filename().string()] = readText(entry.path());
    return files;
}

// Returned as a unique_ptr because a batch item takes ownership of its lease. With mutate false
// the lease may look but not rename: a later disable is refused with the kind state.
std::unique_ptr<Lease> preparedLease(const fs::path& obs, bool mutate = true) {
    auto lease = std::make_unique<Lease>();
    lease->mutationAllowed = [] { return true; };
    lease->prepare(obs, kAny, mutate);
    return lease;
}

// Gives the kind of the Failure thrown, or 0xffffffff when the call returns normally. Exceptions
// of other types pass through and fail the test.
uint32_t kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.kind();
    }
    return 0xffffffffu;
}

TEST(LegacyModule, ProbeReportsWhatIsThereWithoutChangingIt) {
    const orvane::test::ScratchFolder scratch;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> lay;
        KnownRelease known;
        // Status expected from probe, which reports a problem as a value, whereas prepare on the
        // same folder throws.
        uint32_t status;
        std::string message; // of the same lease's prepare
    } cases[] = {
        {"no module", [](const fs::path& obs) { fs::create_directories(obs / "lib/x86_64-linux-gnu/obs-plugins"); }, kAny,
         orvane_legacy::no_legacy_module, ""},
        {"no plug-in folder", [](const fs::path& obs) { fs::create_directories(obs); }, kAny,
         orvane_legacy::no_legacy_module, ""},
        {"known module", [](const fs::path& obs) { writeText(modulePath(obs), "old module"); }, kAny, accepted, ""},
        {"unknown module", [](const fs::path& obs) { writeText(modulePath(obs), "old module"); },
         [](const std::string&) { return false; }, not_accepted, "发现未识别或已修改的旧插件，已保留；请导出诊断"},
        {"empty module", [](const fs::path& obs) { writeText(modulePath(obs), ""); }, kAny, file_type,
         "旧插件大小超出已验证范围，未修改"},
        {"hard link",
         [](const fs::path& obs) {
             // The file gets two names. Renaming one would leave the module reachable by the
             // other, so a module with more than one link is refused.
             writeText(modulePath(obs), "old module");
             fs::create_hard_link(modulePath(obs), obs / "second-name");
         },
         kAny, file_type, "旧插件不是单一普通文件，未修改"},
        {"symbolic link",
         [](const fs::path& obs) {
             // The link leads to a perfectly readable module, so the refusal has to come from the
             // link itself and not from what it points to.
             writeText(obs / "elsewhere.so", "old module");
             fs::create_directories(obs / "lib/x86_64-linux-gnu/obs-plugins");
             fs::create_symlink(obs / "elsewhere.so", modulePath(obs));
         },
         kAny, file_type, "旧插件路径含有重解析点或文件类型不符，未修改"},
        {"linked plug-in folder",
         [](const fs::path& obs) {
             // Here the module is an ordinary file and the link is its folder, which shows that
             // the folders on the way are examined too.
             writeText(obs / "real/orvane-prismo.so", "old module");
             fs::create_directories(obs / "lib/x86_64-linux-gnu");
             fs::create_directory_symlink(obs / "real", obs / "lib/x86_64-linux-gnu/obs-plugins");
         },
         kAny, file_type, "旧插件路径含有重解析点或文件类型不符，未修改"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A folder of its own per case, so that links and leftovers of one cannot affect the next.
        const fs::path obs = scratch / std::to_string(++n);
        c.lay(obs);
        const ProbeResult result = probe(obs, c.known);
        EXPECT_EQ(result.status, c.status) << c.name;
        // A hash is reported just when the module was read and judged, as accepted or not
        // accepted. For a missing module or a wrong file type it stays empty.
        EXPECT_EQ(result.sha256.empty(), c.status != accepted && c.status != not_accepted) << c.name;
        // Runs on the folder probe has just looked at, so both entry points are held to the same
        // findings. An empty message means that prepare must not refuse.
        Lease lease;
        EXPECT_EQ(failureText([&] { lease.prepare(obs, c.known, false); }), c.message) << c.name;
    }
}

TEST(LegacyModule, AmbiguousFolderPathsAreRefusedBeforeAnythingIsOpened) {
    // The faults are a name of 180 letters, a parent step, a doubled slash, a missing leading
    // slash and a tab. The test creates none of these folders, so the kind location has to come
    // from the path's text, not from a failed search.
    for (const std::string& path : {std::string("/") + std::string(180, 'a'), std::string("/opt/obs/../obs"),
                                    std::string("/opt//obs"), std::string("relative/obs"), std::string("/opt/o\tbs")}) {
        Lease lease;
        EXPECT_EQ(kindOf([&] { lease.prepare(path, kAny, false); }), location) << path;
    }
}

TEST(LegacyModule, DisableRestoreAndCommitRenameInPlaceAndNeverOverwrite) {
    const orvane::test::ScratchFolder scratch;
    const fs::path obs = scratch / "obs";
    writeText(modulePath(obs), "old module");
    const auto lease = preparedLease(obs);
    lease->disable({});
    EXPECT_TRUE(lease->disabled());
    EXPECT_FALSE(fs::exists(modulePath(obs)));
    // currentName follows the rename, and at() throws if no file has that name. The content check
    // shows that the bytes moved along with it.
    EXPECT_EQ(pluginFiles(obs).at(lease->currentName()), "old module");
    EXPECT_TRUE(lease->currentName().starts_with("orvane-prismo.so.norlite-disabled-"));
    lease->disable({}); // already disabled: nothing more
    // One file and not two: disabling renames the module and does not leave a copy.
    EXPECT_EQ(pluginFiles(obs).size(), 1u);
    lease->restore({});
    EXPECT_EQ(pluginFiles(obs), (std::map<std::string, std::string>{{"orvane-prismo.so", "old module"}}));
    // A restored lease can be disabled again, so restore does not use it up as commit does.
    lease->disable({});
    lease->commit();
    EXPECT_EQ(kindOf([&] { lease->restore({}); }), state); // committed for good
    // Two calls must give two names, so that a module set aside does not land on one set aside
    // earlier.
    EXPECT_NE(disabledName(), disabledName());
}

TEST(LegacyModule, RefusalsLeaveEveryFileWhereItIs) {
    const orvane::test::ScratchFolder scratch;
    int n = 0;
    const struct {
        const char* name;
        // Runs between prepare and disable, the gap in which the world may change behind the
        // lease.
        std::function<void(Lease&, const fs::path&)> act;
        // 0xffffffff means that the exception is expected not to be a Failure.
        uint32_t kind;
        std::string message;
    } cases[] = {
        {"looked at only", [](Lease&, const fs::path&) {}, state, "旧插件备份状态不允许此操作"},
        {"link protection off", [](Lease& l, const fs::path&) { l.mutationAllowed = [] { return false; }; },
         redirection, "系统目录防护未启用，旧插件保持原状"},
        {"module changed", [](Lease&, const fs::path& obs) { std::ofstream(modulePath(obs), std::ios::app) << "x"; },
         changed, "旧插件身份或内容已变化，未继续修改"},
        {"module replaced",
         [](Lease&, const fs::path& obs) {
             // The new file has the same bytes, so comparing content would find nothing. The
             // refusal has to rest on the file's identity, remembered since prepare.
             fs::remove(modulePath(obs));
             writeText(modulePath(obs), "old module");
         },
         changed, "旧插件身份或内容已变化，未继续修改"},
        {"folder replaced",
         [](Lease&, const fs::path& obs) {
             // Swaps the whole folder and puts an equal module at the old path. The original goes
             // along to the moved folder, so the identity of the folder needs checking as well.
             fs::rename(obs / "lib/x86_64-linux-gnu/obs-plugins", obs / "moved");
             writeText(modulePath(obs), "old module");
         },
         changed, "旧插件目录身份已变化，未继续修改"},
        {"check refuses", [](Lease&, const fs::path&) {}, 0xffffffffu, "OBS is running"},
    };
    for (const auto& c : cases) {
        const fs::path obs = scratch / std::to_string(++n);
        writeText(modulePath(obs), "old module");
        auto lease = std::make_unique<Lease>();
        lease->mutationAllowed = [] { return true; };
        lease->prepare(obs, kAny, std::string(c.name) != "looked at only");
        c.act(*lease, obs);
        // Taken after the interference, so the comparison at the end covers what disable did and
        // nothing else.
        const auto before = pluginFiles(obs);
        // Called by disable before the rename. Its plain runtime_error must reach the caller with
        // its text unchanged, and the module must still be in place.
        const BeforeRename check = [&c] {
            if (std::string(c.name) == "check refuses")
                throw std::runtime_error("OBS is running");
        };
        uint32_t kind = 0xffffffffu;
        std::string message;
        try {
            lease->disable(check);
        } catch (const Failure& failure) {
            kind = failure.kind();
            message = failure.what();
        } catch (const std::exception& error) {
            message = error.what();
        }
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(pluginFiles(obs), before) << c.name;
    }
}

TEST(LegacyModule, AFileAtTheOriginalNameStopsCommitAndRestore) {
    const orvane::test::ScratchFolder scratch;
    for (const bool restore : {false, true}) {
        const fs::path obs = scratch / (restore ? "restore" : "commit");
        writeText(modulePath(obs), "old module");
        Trace trace;
        Batch batch;
        batch.trace = &trace;
        // The first value is the candidate id, which comes back in the trace event checked at the
        // end.
        batch.items.push_back({7, 1, true, preparedLease(obs)});
        batch.disableAll({});
        // The original name is taken while the module is aside. Restoring would now overwrite this
        // file, and committing would leave a module at the original name, so both are refused.
        writeText(modulePath(obs), "someone else's file");
        const auto before = pluginFiles(obs);
        // True restores, false commits. The result is the number of items that could not be
        // settled, here the single one.
        EXPECT_EQ(batch.settle(restore, {}), 1u);
        EXPECT_EQ(pluginFiles(obs), before);
        // One event for the disabling and one for the failed settling; the disabled copy is kept
        // in both cases.
        ASSERT_EQ(trace.events.size(), 2u);
        EXPECT_EQ(trace.events[0].state, known_module_backed_up_and_disabled);
        EXPECT_EQ(trace.events[1].state, restore ? restore_failed_backup_retained : disabled_backup_recheck_failed);
        EXPECT_EQ(trace.events[1].candidateId, 7u);
    }
}

TEST(LegacyModule, AModuleThatAppearsAfterTheCheckIsReported) {
    const orvane::test::ScratchFolder scratch;
    fs::create_directories(scratch / "obs/lib/x86_64-linux-gnu/obs-plugins");
    const auto lease = preparedLease(scratch / "obs");
    // The lease was prepared on an empty folder, so verifying it means confirming that there is
    // still no module.
    EXPECT_NO_THROW(lease->verify());
    writeText(modulePath(scratch / "obs"), "late module");
    EXPECT_EQ(failureText([&] { lease->verify(); }), "检测后又出现旧插件，请重新检测");
}

TEST(LegacyTrace, KeepsTheNewest128EventsWithCleanFields) {
    Trace trace;
    // One call with every field out of bounds. The id is capped and not wrapped, since 70000
    // modulo 65536 would give 4464. The masks lose the bits outside 0x1f and 0x1e, and a hash of
    // 63 characters is one short and dropped.
    trace.add(70000, 0xff, true, 6, 5, 0xff, std::string(63, 'a'));
    EXPECT_EQ(trace.events[0].candidateId, 65535u);
    EXPECT_EQ(trace.events[0].markers, 0x1fu);
    EXPECT_EQ(trace.events[0].metadataErrorMask, 0x1eu);
    EXPECT_TRUE(trace.events[0].pluginSha256.empty());
    // The right length this time, but in upper case, which is not accepted as a hash either.
    trace.add(1, 0, false, 6, 0, 0, std::string(64, 'A'));
    EXPECT_TRUE(trace.events[1].pluginSha256.empty());
    // Adds ids 2 to 127, which is 126 events and makes 128 with the two above. That fills the
    // trace without dropping anything, so truncated must still be false.
    for (uint32_t i = 2; i < 128; ++i)
        trace.add(i, 0, false, 6, 0, 0, std::string(64, 'a'));
    EXPECT_FALSE(trace.truncated);
    EXPECT_EQ(trace.events.size(), 128u);
    // The 129th event pushes out the oldest, the one with the capped id, and so the event with id
    // 1 comes to the front.
    trace.add(129, 0, false, 6, 0, 0, "");
    EXPECT_TRUE(trace.truncated);
    EXPECT_EQ(trace.events.front().candidateId, 1u);
    EXPECT_EQ(trace.events.back().pluginSha256, "");
    EXPECT_STREQ(stateWord(6), "known_module_backed_up_and_disabled");
    EXPECT_STREQ(stateWord(12), "inspection_failed");
}

// The crash-point matrix. Three OBS folders hold an old module each; a batch with a journal
// disables them and then restores them (the install failed) or keeps them disabled (it went
// live). Every journal write and every rename is a step; the run fails from step N on, or the
// process really ends at step N. The journal's recovery then finishes the run: every module is
// wholly at its original name (restore) or wholly aside (commit), never lost, never doubled, and
// a second recovery writes nothing.
enum class Crash { FailFromThenOn, ProcessExit };

struct Scene {
    // Must stay the first member: members are initialised in the order of declaration, and
    // journalFile is built from f.root.
    JournalFixture f;
    std::vector<fs::path> hosts;
    fs::path journalFile = f.root / "orvane-color-backup-1" / std::string(journalFileName);

    Scene() {
        for (int i = 0; i < 3; ++i) {
            hosts.push_back(f.scratch / ("obs" + std::to_string(i)));
            // Different content per host, so a module restored into the wrong folder would be
            // noticed.
            writeText(modulePath(hosts.back()), "old module " + std::to_string(i));
        }
    }
    // Puts renames into the same numbering as the journal writes made through f.ops(), so one stop
    // number can fall on either. The counter is raised before the hook runs, which makes the first
    // step number 1. The returned function points to this scene and must not outlive it.
    BeforeRename step() {
        return [this] {
            ++f.mutations;
            if (f.beforeMutation)
                f.beforeMutation(f.mutations);
        };
    }
    // Disables the modules of the three hosts as one batch, then settles it: live keeps them
    // aside, otherwise they are restored. With settleOnly the fault can strike during settling but
    // not during disabling.
    void run(bool live, bool settleOnly) {
        DisableJournal journal(journalFile, f.ops(), f.flush());
        // Local to this call, so its leases are gone by the time a recovery opens the same
        // folders, even when an exception ends the run.
        Batch batch;
        batch.journal = &journal;
        for (uint32_t i = 0; i < hosts.size(); ++i)
            batch.items.push_back({i, 1, i == 0, preparedLease(hosts[i])});
        const BeforeRename check = step();
        // The hook is set aside while the modules are disabled, because an install that went live
        // has got past that part. Steps are still counted meanwhile, so the numbers match those of
        // the clean run.
        const auto saved = f.beforeMutation;
        if (settleOnly)
            f.beforeMutation = nullptr;
        batch.disableAll(check);
        f.beforeMutation = saved;
        // settle reports failures as a count. Turning it into an exception gives the caller one
        // sign for a failed run, wherever the fault struck.
        if (batch.settle(!live, check) != 0)
            throw std::runtime_error("settle failed");
    }
    // Each module exactly once in its folder with its bytes, at the original name or aside.
    void expectModules(bool atOriginal, const std::string& label) {
        for (size_t i = 0; i < hosts.size(); ++i) {
            const auto files = pluginFiles(hosts[i]);
            // Exactly one file rules out both a lost module, which would give 0, and a doubled
            // one, which would give 2.
            ASSERT_EQ(files.size(), 1u) << label << " host " << i;
            EXPECT_EQ(files.begin()->second, "old module " + std::to_string(i)) << label;
            EXPECT_EQ(files.begin()->first == moduleName, atOriginal) << label << " " << files.begin()->first;
        }
    }
};

void legacyCrashMatrix(bool live, Crash crash) {
    size_t total = 0;
    {
        Scene scene;
        // Passes live for both arguments, so this count comes from the same sequence as the runs
        // in the loop below.
        scene.run(live, live);
        total = scene.f.mutations;
        scene.expectModules(!live, "clean run");
    }
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(total));
    for (size_t stop = 1; stop <= total; ++stop) {
        const std::string label = "crash at step " + std::to_string(stop);
        Scene scene;
        if (crash == Crash::ProcessExit) {
            scene.f.beforeMutation = [stop](size_t n) {
                if (n == stop)
                    _exit(0);
            };
            // The child works on its own copy of the scene's memory but on the same files, so the
            // parent sees what it left on disk while its own counter stays where it was.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // An exception leaving this block would carry the child back into the test runner,
                // and two processes would go on running tests.
                try {
                    scene.run(live, live);
                } catch (...) {
                }
                // Ends the child without running destructors, so the scene's files are still there
                // for the parent. A run that finished and one that was stopped both give code 0;
                // the state on disk decides.
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << label;
        } else {
            scene.f.beforeMutation = [stop](size_t n) {
                // Also fails the steps that follow, so the batch cannot repair anything itself and
                // the work is left to the recovery.
                if (n >= stop)
                    throw std::runtime_error("injected failure");
            };
            EXPECT_ANY_THROW(scene.run(live, live)) << label;
        }
        // The recovery shares f.ops() with the run, so a hook left in place would break it too.
        scene.f.beforeMutation = nullptr;
        const auto allowed = [] { return true; };
        // The second argument asks for the originals back and is the opposite of live, matching
        // what settle was told in run.
        const RecoveryResult first =
            recoverDisabledModules(scene.journalFile, !live, scene.f.ops(), scene.f.flush(), allowed);
        ASSERT_TRUE(first.ok) << label << ": " << first.message;
        scene.expectModules(!live, label);
        const size_t mutations = scene.f.mutations;
        EXPECT_TRUE(recoverDisabledModules(scene.journalFile, !live, scene.f.ops(), scene.f.flush(), allowed).ok);
        // An unchanged counter shows that the second recovery found the journal finished and wrote
        // nothing.
        EXPECT_EQ(scene.f.mutations, mutations) << label;
    }
}

TEST(LegacyCrashMatrix, FailedInstallRestoresAfterAFailureAtEveryStep) {
    legacyCrashMatrix(false, Crash::FailFromThenOn);
}
TEST(LegacyCrashMatrix, FailedInstallRestoresAfterTheProcessEndsAtEveryStep) {
    legacyCrashMatrix(false, Crash::ProcessExit);
}
TEST(LegacyCrashMatrix, LiveInstallKeepsModulesAsideAfterAFailureAtEveryStep) {
    legacyCrashMatrix(true, Crash::FailFromThenOn);
}
TEST(LegacyCrashMatrix, LiveInstallKeepsModulesAsideAfterTheProcessEndsAtEveryStep) {
    legacyCrashMatrix(true, Crash::ProcessExit);
}

TEST(LegacyRecovery, ForeignFileAtTheOriginalNameIsLeftAsFound) {
    Scene scene;
    const auto allowed = [] { return true; };
    scene.run(true, false); // disabled and committed
    // Opens the same journal file again, so the records below describe the hosts of the finished
    // run.
    DisableJournal journal(scene.journalFile, scene.f.ops(), scene.f.flush());
    // Pretend the run was cut off before it settled, then somebody put a file at the old name.
    for (const fs::path& host : scene.hosts) {
        // After the commit the folder holds just the module under its disabled name, so begin() is
        // that file.
        const auto files = pluginFiles(host);
        // The record needs the folder, the hash of the module's bytes and the name it now has;
        // together they let the recovery find the file and prove it before renaming it back.
        journal.record((host / "lib/x86_64-linux-gnu/obs-plugins").string(),
                       orvane_install::sha256(std::string_view(files.begin()->second)), files.begin()->first,
                       disable_state::disabled);
    }
    writeText(modulePath(scene.hosts[1]), "someone else's file");
    // Two files are in this folder now, the foreign one and the module set aside, and both must
    // survive unchanged.
    const auto before = pluginFiles(scene.hosts[1]);
    const RecoveryResult result =
        recoverDisabledModules(scene.journalFile, true, scene.f.ops(), scene.f.flush(), allowed);
    EXPECT_FALSE(result.ok);
    // The two other hosts have no foreign file, so one failure is counted and not three.
    EXPECT_EQ(result.failures, 1u);
    EXPECT_EQ(result.message, "旧插件恢复位置已出现未知文件；保留现场，未覆盖");
    EXPECT_EQ(pluginFiles(scene.hosts[1]), before);
    // The refusal for host 1 does not keep host 0 from getting its module back at the original
    // name.
    EXPECT_EQ(pluginFiles(scene.hosts[0]).begin()->first, moduleName);
}

} // namespace
