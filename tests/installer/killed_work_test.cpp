// An install, a reinstall and an uninstall killed at points spread over all their file mutations
// (a child process ends there at once, as if killed): the next installer run rolls the unfinished
// transaction back and does its own work; nothing has to be deleted by hand. Rolled back, the
// folder proves as the installation it was, every present file as recorded (what the maintenance
// program checks its own file against).
#include "installer/discovery.h"
#include "installer/interrupted_work.h"
#include "installer/setup_state.h"
#include "installer/unfinished_work.h"

#include "child_work.h"
#include "maintenance/care/tree_binding.h"
#include "ownership_fixture.h"
#include "setup_fixture.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/journal/journal_record.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recorded_account.h"
#include "shared/release/payload_identity.h"

#include "shared/journal/backup_room.h"

#include "installer/discovery_index.h"
#include "maintenance/care/care_texts.h"
#include "shared/maintenance/installation_traces.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;

enum class Work { FreshInstall, Reinstall, Uninstall };

constexpr int kKilled = 3;

// A scratch machine with one OBS, discovered, and the standard folder installed when asked.
struct Machine {
    SetupMachine machine;
    ScriptedWindow window;
    std::unique_ptr<Setup> setup;

    explicit Machine(bool installed) {
        const fs::path obs = machine.addObs("obs-a");
        machine.env.systemFolders = {obs};
        setup = machine.setup(&window);
        refreshDiscovery(*setup);
        if (installed) {
            runOperation(*setup, false);
            EXPECT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
            refreshDiscovery(*setup);
        }
    }

    const fs::path& root() const { return machine.standardRoot; }

    bool installed() const {
        for (size_t row = 0; row < orvane_install::targets.size(); ++row)
            if (fs::exists(root() / orvane_install::targetPath(row)) == orvane_install::shippedAsNoFile(row))
                return false;
        return fs::exists(root() / orvane_install::receiptTarget);
    }

    // What the folder holds, a line per entry, for a failure's message.
    std::string listing() const {
        std::string out;
        std::error_code error;
        if (!fs::exists(root(), error))
            return "(the folder is gone)\n";
        for (auto it = fs::recursive_directory_iterator(root(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            out += it->path().lexically_relative(root()).string() + "\n";
        return out;
    }

    // The folder's entries; none once the folder is gone.
    std::vector<fs::directory_entry> entries() const {
        std::error_code error;
        std::vector<fs::directory_entry> out;
        for (fs::directory_iterator it(root(), error), end; !error && it != end; it.increment(error))
            out.push_back(*it);
        return out;
    }

    // The number of backup folders in the folder.
    size_t backupFolders() const {
        size_t count = 0;
        for (const auto& entry : entries())
            count += entry.path().filename().string().starts_with("orvane-color-backup-");
        return count;
    }

    // The phases of every transaction record in the folder.
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& entry : entries())
            if (fs::exists(entry.path() / "TRANSACTION.json"))
                out.push_back(nlohmann::json::parse(readText(entry.path() / "TRANSACTION.json"))["phase"]);
        return out;
    }
};

// Runs the work on the machine's standard folder through the ledger, with the file steps of the
// journal tests; `stop` > 0 ends the process right before that mutation. Returns the number of
// mutations (stop = 0) or, in the parent, whether the killed child had finished its work.
size_t runWork(Machine& m, Work work, size_t stop) {
    OwnershipFixture f;
    f.root = m.root();
    fs::create_directories(f.root); // as the installer prepares it before its transaction
    f.backup = m.root() / "orvane-color-backup-killed";
    const auto run = [&] {
        const orvane_install::Ownership confirmed = f.inspect();
        if (work == Work::Uninstall)
            return orvane_install::uninstallAccountRecorded(f.root, f.backup, f.guard(), f.ops(), f.flush(), f.proof,
                                                            &confirmed);
        return orvane_install::installAccountRecorded(
            f.root, f.backup, f.payload(), f.guard(), f.ops(), f.flush(), f.proof, [] { return kEpochId; }, 0, "",
            &confirmed);
    };
    if (stop == 0) {
        const orvane_install::journal::Outcome outcome = run();
        EXPECT_TRUE(outcome.ok) << outcome.message;
        return f.mutations;
    }
    const ChildEnd end = runInChildProcess([&] {
        f.beforeMutation = [stop](size_t n) {
            if (n == stop)
                _exit(kKilled);
        };
        return run().ok ? 0 : 1;
    });
    // Killed at the stop, or finished when the stop lies past the last mutation; nothing else.
    EXPECT_TRUE(end.exited && (end.code == kKilled || end.code == 0)) << end.describe();
    return end.exited && end.code == 0 ? 1 : 0;
}

// The folder after the installer's recovery alone: the work undone, or done when it had finished.
void expectRecoveredFolder(Machine& m, Work work, bool finished, const std::string& label) {
    InterruptedWork found;
    ASSERT_NO_THROW(found = recoverUnfinishedWork(m.root(), {}, {})) << label;
    // An uninstall that committed (these file steps delete no backup) is finished by the
    // recovery: its backups go, and the emptied folder with them.
    EXPECT_EQ(found.uninstallFinished, work == Work::Uninstall && finished) << label;
    if (work == Work::Uninstall && finished) {
        EXPECT_FALSE(fs::exists(m.root())) << label << "\n" << m.listing();
        return;
    }
    // A fresh install undone leaves nothing, its emptied plug-in folder neither.
    if (work == Work::FreshInstall && !finished && !fs::exists(m.root()))
        return;
    orvane_win_security::TrustedInstallTree tree(m.root(), false,
                                                 orvane_win_security::TrustedInstallTree::Access::readOnly);
    const orvane_install::TrustedReceiptProof proof = tree.receiptProof();
    const orvane_install::Ownership o =
        orvane_install::inspectOwnership(m.root(), orvane_maintenance_platform::guardPath, &proof);
    ASSERT_TRUE(o.verified) << label << ": " << o.reason;
    const bool installedNow = work == Work::Uninstall ? !finished : (finished || work == Work::Reinstall);
    EXPECT_EQ(o.receiptPresent, installedNow) << label << "\n" << m.listing();
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        EXPECT_EQ(o.present[row], installedNow && !orvane_install::shippedAsNoFile(row)) << label << ": " << row;
        if (o.present[row]) {
            EXPECT_EQ(o.presentDigests[row], o.recordedDigests[row]) << label << ": " << row;
        }
    }
    for (const std::string& phase : m.phases())
        EXPECT_TRUE(phase == "committed" || phase == "rolled_back") << label << ": " << phase;
}

void killEverywhere(Work work) {
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    const bool installedBefore = work != Work::FreshInstall;
    size_t total = 0;
    {
        Machine counting(installedBefore);
        total = runWork(counting, work, 0);
    }
    ASSERT_GT(total, 30u);
    // Every mutation of the first and last few, and points spread over the rest.
    std::vector<size_t> stops;
    for (size_t stop = 1; stop <= total + 1; ++stop)
        if (stop <= 3 || stop + 3 > total + 1 || stop % (total / 8) == 0)
            stops.push_back(stop);
    for (const size_t stop : stops) {
        const std::string label = "killed at mutation " + std::to_string(stop) + " of " + std::to_string(total);
        Machine m(installedBefore);
        const bool finished = runWork(m, work, stop) == 1;
        EXPECT_EQ(finished, stop > total) << label;
        // Half the points look at the folder the recovery alone leaves; the other half leave the
        // recovery to the next installer run.
        if (stop % 2 == 0) {
            expectRecoveredFolder(m, work, finished, label);
            // Once every file is back, the rollback's copies are of no use: only the committed
            // backup from before stays. (An install that finished, with these file steps, keeps its
            // own and deletes none.)
            if (!finished) {
                EXPECT_EQ(m.backupFolders(), installedBefore ? 1u : 0u) << label << "\n" << m.listing();
                for (const std::string& phase : m.phases())
                    EXPECT_EQ(phase, "committed") << label << "\n" << m.listing();
            }
        }
        // What is left unfinished is told when the folder is looked at and, once rolled back, in
        // the result of the run that did it.
        const InterruptedWork left = findInterruptedWork(m.root());
        const bool cutInTheMiddle = stop > 3 && stop + 3 <= total;
        if (stop % 2 == 0 || finished) {
            EXPECT_FALSE(left.any()) << label;
        } else if (cutInTheMiddle) {
            EXPECT_EQ(work == Work::Uninstall ? left.uninstalls : left.installs, 1u) << label;
        }
        refreshDiscovery(*m.setup);
        EXPECT_EQ(m.setup->statusText().find(interruptedNotice(left)) != std::string::npos, left.any())
            << label << "\n"
            << m.setup->statusText();
        const auto expectTold = [&](bool uninstallRun) {
            const std::string status = m.setup->statusText();
            EXPECT_EQ(status.ends_with("\r\n\r\n" + recoveredNotice(left, uninstallRun, true)), left.any()) << label << "\n"
                                                                                                      << status;
        };
        if (work == Work::Uninstall && !finished) {
            m.window.answer(true);
            runOperation(*m.setup, true);
            EXPECT_TRUE(m.setup->statusText().starts_with("已移除自有插件")) << label << "\n" << m.setup->statusText();
            expectTold(true);
            refreshDiscovery(*m.setup);
        }
        m.window.answer(true);
        runOperation(*m.setup, false);
        EXPECT_TRUE(m.setup->statusText().starts_with("安装完成")) << label << "\n" << m.setup->statusText();
        if (work != Work::Uninstall)
            expectTold(false);
        EXPECT_TRUE(m.installed()) << label;
        // Nothing of the cut-off run is left: the new install's backup is the only one.
        EXPECT_EQ(m.phases(), std::vector<std::string>{"committed"}) << label << "\n" << m.listing();
        EXPECT_EQ(m.backupFolders(), 1u) << label << "\n" << m.listing();
    }
}

// The plug-ins folder on a tmpfs of its own (mounting needs root), sized later.
struct SmallDisk {
    fs::path folder;
    bool mounted = false;

    explicit SmallDisk(const fs::path& plugins) : folder(plugins) {
        fs::create_directories(folder);
        mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1g,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    uint64_t used() const {
        struct statvfs facts {};
        return ::statvfs(folder.c_str(), &facts) == 0 ? (facts.f_blocks - facts.f_bfree) * facts.f_frsize : 0;
    }
    bool resize(uint64_t bytes) const {
        const std::string size = "size=" + std::to_string(bytes);
        return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) == 0;
    }
};

// The room a reinstall of this build's payload over the installation in `root` needs while the
// previous install's backup stays: every file staged and a copy of every file it replaces, the
// two records (about their present size) included.
uint64_t reinstallRoom(const fs::path& root) {
    orvane_install::journal::RoomNeeded room;
    const auto count = [&room](uint64_t size) {
        orvane_install::journal::countFile(room, size, true);
        orvane_install::journal::countFile(room, size, false);
    };
    for (size_t row = 0; row < orvane_install::targets.size(); ++row)
        if (!orvane_install::shippedAsNoFile(row))
            count(OwnershipFixture::payload()[row].size());
    for (const std::string_view record : {orvane_install::receiptTarget, orvane_install::epochTarget})
        count(fs::file_size(root / std::string(record)));
    return room.total;
}

// A reinstall killed at steps spread over all of them on a disk with room for one reinstall beside
// the backup kept: the next run recovers (the rollback's copies freed before it measures the room)
// and installs, and the run after it installs too; no dead end, one committed backup left.
TEST(KilledWork, AReinstallKilledOnATightDiskIsRecoveredAndTheNextRunsInstall) {
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    Machine m(false);
    const SmallDisk disk(m.root().parent_path());
    if (!disk.mounted)
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    const auto install = [&m](const std::string& label) {
        refreshDiscovery(*m.setup);
        m.window.answer(true);
        runOperation(*m.setup, false);
        EXPECT_TRUE(m.setup->statusText().starts_with("安装完成")) << label << "\n" << m.setup->statusText();
        EXPECT_TRUE(m.installed()) << label;
        EXPECT_EQ(m.phases(), std::vector<std::string>{"committed"}) << label << "\n" << m.listing();
        EXPECT_EQ(m.backupFolders(), 1u) << label << "\n" << m.listing();
    };
    install("first install");
    const size_t total = runWork(m, Work::Reinstall, 0);
    install("first reinstall");
    // Room for exactly one more reinstall: the least room (in steps of a few blocks) in which a
    // reinstall goes through, less than the copies a rollback keeps, so a kept rollback backup
    // would leave too little room for the next reinstall.
    const uint64_t used = disk.used();
    uint64_t size = used + reinstallRoom(m.root());
    for (int attempt = 0; attempt < 64; ++attempt, size += 16 * 1024) {
        ASSERT_TRUE(disk.resize(size)) << std::strerror(errno);
        refreshDiscovery(*m.setup);
        m.window.answer(true);
        runOperation(*m.setup, false);
        if (m.setup->statusText().starts_with("安装完成"))
            break;
        ASSERT_TRUE(m.setup->statusText().starts_with("磁盘已满")) << m.setup->statusText();
    }
    install("reinstall on the tight disk");
    ASSERT_GT(total, 30u);
    for (size_t stop = 1; stop <= total; ++stop) {
        // Every step of the first and last few, and steps spread over the rest.
        if (stop > 3 && stop + 3 <= total && stop % (total / 8) != 0)
            continue;
        const std::string label = "killed at mutation " + std::to_string(stop) + " of " + std::to_string(total);
        EXPECT_EQ(runWork(m, Work::Reinstall, stop), 0u) << label;
        refreshDiscovery(*m.setup);
        const InterruptedWork left = findInterruptedWork(m.root());
        m.window.answer(true);
        runOperation(*m.setup, false);
        const std::string status = m.setup->statusText();
        EXPECT_TRUE(status.starts_with("安装完成")) << label << "\n" << status;
        if (left.any()) {
            EXPECT_TRUE(status.ends_with(recoveredNotice(left, false, true))) << label << "\n" << status;
        }
        EXPECT_EQ(m.phases(), std::vector<std::string>{"committed"}) << label << "\n" << m.listing();
        EXPECT_EQ(m.backupFolders(), 1u) << label << "\n" << m.listing();
        install(label + ", the run after");
        if (::testing::Test::HasFailure())
            break;
    }
}

// The uninstall of the machine's installation ended right after its commit: the files are gone,
// its full copy of them and the backup from before are not.
void uninstallEndedAfterCommit(Machine& m) {
    OwnershipFixture f;
    f.root = m.root();
    ASSERT_TRUE(f.uninstallEndedAfterCommit(m.root() / "orvane-color-backup-killed"));
}

// The next installer run finishes such an uninstall before its own work: the recovery deletes
// both backups and the emptied plug-in folder, and the run removes what the installation left
// outside it (the panel's cache); the streamer's data stays. Then it installs afresh.
TEST(KilledWork, AnUninstallEndedAfterItsCommitIsFinishedByTheNextRun) {
    if (!systemObsInstalled())
        GTEST_SKIP() << "OBS is not installed on this machine";
    for (const bool recoveryAlone : {true, false}) {
        Machine m(true);
        const fs::path configHome = m.root().parent_path().parent_path().parent_path();
        const auto [cache, ownData] = leaveUseLeftovers(configHome);
        ASSERT_EQ(m.backupFolders(), 1u) << m.listing();
        uninstallEndedAfterCommit(m);
        ASSERT_FALSE(m.installed());
        ASSERT_EQ(m.backupFolders(), 2u) << m.listing();
        if (recoveryAlone) {
            InterruptedWork found;
            ASSERT_NO_THROW(found = recoverUnfinishedWork(m.root(), {}, {}));
            EXPECT_TRUE(found.uninstallFinished);
            EXPECT_FALSE(found.any());
            EXPECT_FALSE(fs::exists(m.root())) << m.listing();
            EXPECT_TRUE(fs::exists(ownData));
            continue;
        }
        refreshDiscovery(*m.setup);
        m.window.answer(true);
        runOperation(*m.setup, false);
        EXPECT_TRUE(m.setup->statusText().starts_with("安装完成")) << m.setup->statusText();
        EXPECT_TRUE(m.installed());
        EXPECT_FALSE(fs::exists(m.root() / "orvane-color-backup-killed")) << m.listing();
        EXPECT_EQ(m.phases(), std::vector<std::string>{"committed"}) << m.listing();
        EXPECT_FALSE(fs::exists(cache));
        EXPECT_TRUE(fs::exists(ownData));
    }
}

TEST(KilledWork, AFreshInstallKilledAnywhereIsUndoneByTheNextRun) {
    killEverywhere(Work::FreshInstall);
}

TEST(KilledWork, AReinstallKilledAnywhereIsUndoneByTheNextRun) {
    killEverywhere(Work::Reinstall);
}

TEST(KilledWork, AnUninstallKilledAnywhereIsUndoneByTheNextRun) {
    killEverywhere(Work::Uninstall);
}

} // namespace
