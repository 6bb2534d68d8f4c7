// The crash-point matrix of the group uninstall. For every file mutation N of a two-root group:
// (a) the mutation fails once and the driver's own rollback must restore every root; (b) every
// mutation from N on fails, as if the disk had gone away, and the next start's recovery must
// finish the job; (c) the process ends at N; (d) as (c), with a write at N leaving half its bytes.
// Afterwards every root is wholly original, or every root wholly removed once the group was
// decided "committed", and a second recovery writes nothing. A recovery that is itself cut off at
// every one of its mutations is finished by the next one.
#include "maintenance/group/group_record.h"
#include "shared/journal/journal_record.h"

#include "child_work.h"
#include "group_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::ChildEnd;
using orvane::test::GroupFixture;
using orvane::test::kChildThrew;
using orvane::test::readText;
using orvane::test::runInChildProcess;
using json = nlohmann::json;

constexpr size_t kRoots = 2;

enum class Crash { FailOnce, FailFromThenOn, ProcessExit, TornWrite };

std::string decisionOf(const GroupFixture& g) {
    const fs::path file = g.backup(0) / std::string(uninstallGroupFile);
    return fs::exists(file) ? json::parse(readText(file))["decision"].get<std::string>() : "";
}

// Every root wholly original, or every root wholly removed under a committed decision.
void expectOneFate(const GroupFixture& g, const std::string& label) {
    const bool committed = decisionOf(g) == "committed";
    for (size_t k = 0; k < kRoots; ++k) {
        if (committed)
            EXPECT_TRUE(g.removed(k)) << label << ": root " << k;
        else
            EXPECT_TRUE(g.original(k)) << label << ": root " << k;
    }
}

void checkAfterRecovery(GroupFixture& g, const std::string& label) {
    ASSERT_NO_THROW(g.recover()) << label;
    const std::string decided = decisionOf(g);
    EXPECT_TRUE(decided.empty() || decided == "committed" || decided == "rolled_back") << label << ": " << decided;
    expectOneFate(g, label);
    if (!decided.empty()) {
        EXPECT_NO_THROW(recoverRemovalGroup(json::parse(readText(g.backup(0) / std::string(uninstallGroupFile))),
                                            g.resolver(), true))
            << label;
    }
    const size_t mutations = g.mutations;
    EXPECT_NO_THROW(g.recover()) << label;
    EXPECT_EQ(g.mutations, mutations) << label;
    for (const auto& install : g.installs)
        EXPECT_TRUE(install->unguarded.empty()) << label;
}

size_t countMutations() {
    GroupFixture g(kRoots);
    EXPECT_TRUE(g.uninstall().successful);
    return g.mutations;
}

void runInChild(GroupFixture& g, std::vector<MaintenanceRoot> roots, const std::string& label) {
    const ChildEnd end = runInChildProcess([&] {
        uninstallMany(
            roots, [] {}, {}, g.resolver());
        return 0;
    });
    ASSERT_TRUE(end.exited && end.code != kChildThrew) << label << ": " << end.describe();
}

// The crash points are shared out among kShards tests of each kind, every point in exactly one,
// so that a slow build (a sanitizer's) runs them side by side.
constexpr size_t kShards = 6;

void crashMatrix(Crash crash, size_t shard) {
    const size_t total = countMutations();
    ASSERT_GT(total, 50u);
    size_t points = 0;
    for (size_t stop = 1 + shard; stop <= total + 1; stop += kShards) {
        ++points;
        const std::string label = "crash at mutation " + std::to_string(stop);
        GroupFixture g(kRoots);
        if (crash == Crash::ProcessExit || crash == Crash::TornWrite) {
            g.beforeMutation = [stop](size_t n) {
                if (n == stop)
                    _exit(0);
            };
            std::vector<MaintenanceRoot> roots = g.roots();
            if (crash == Crash::TornWrite)
                for (MaintenanceRoot& root : roots)
                    root.ops.write = [&g, stop, write = root.ops.write](const fs::path& path, const Bytes& bytes) {
                        if (g.mutations + 1 == stop) {
                            writeExact(path, Bytes(bytes.begin(),
                                                   bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)));
                            _exit(0);
                        }
                        write(path, bytes);
                    };
            runInChild(g, roots, label);
        } else {
            g.beforeMutation = [stop, crash](size_t n) {
                if (n == stop || (crash == Crash::FailFromThenOn && n > stop))
                    throw std::runtime_error("injected failure");
            };
            const MaintenanceResult result = g.uninstall();
            EXPECT_EQ(result.successful, stop > total) << label << ": " << result.message;
            if (crash == Crash::FailOnce) {
                EXPECT_TRUE(result.originalsKept) << label << ": " << result.message;
                expectOneFate(g, label);
            }
        }
        g.beforeMutation = nullptr;
        checkAfterRecovery(g, label);
    }
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(points));
}

struct MatrixCase {
    const char* name;
    Crash crash;
    size_t shard;
};

class GroupCrashMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(GroupCrashMatrix, EveryMutation) {
    crashMatrix(GetParam().crash, GetParam().shard);
}

std::vector<MatrixCase> matrixCases() {
    const std::pair<const char*, Crash> kinds[] = {{"FailsOnce", Crash::FailOnce},
                                                   {"Stops", Crash::FailFromThenOn},
                                                   {"ProcessEnds", Crash::ProcessExit},
                                                   {"TornWrite", Crash::TornWrite}};
    std::vector<MatrixCase> cases;
    for (const auto& [name, crash] : kinds)
        for (size_t shard = 0; shard < kShards; ++shard)
            cases.push_back({name, crash, shard});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Points, GroupCrashMatrix, ::testing::ValuesIn(matrixCases()),
                         [](const ::testing::TestParamInfo<MatrixCase>& point) {
                             return std::string(point.param.name) + "_" + std::to_string(point.param.shard + 1) + "of" +
                                    std::to_string(kShards);
                         });

// A group is left by a crash at the first step gate where `leaveWhen` holds; its recovery then ends
// at every one of its own mutations in turn, and the next recovery finishes it.
void recoveryCrashMatrix(const std::function<bool(const GroupFixture&)>& leaveWhen, const std::string& expected) {
    size_t points = 0;
    for (size_t stop = 1;; ++stop) {
        const std::string label = "recovery ends at mutation " + std::to_string(stop);
        GroupFixture g(kRoots);
        const ChildEnd left = runInChildProcess([&] {
            g.uninstall([&] {
                if (leaveWhen(g))
                    _exit(0);
            });
            return 4;
        });
        ASSERT_TRUE(left.exited && left.code == 0) << label << ": " << left.describe();
        ASSERT_EQ(decisionOf(g), expected) << label;

        const size_t before = g.mutations;
        g.beforeMutation = [stop, before](size_t n) {
            if (n - before == stop)
                _exit(0);
        };
        const ChildEnd recovery = runInChildProcess([&] {
            g.recover();
            return 3; // finished without reaching the stop
        });
        ASSERT_TRUE(recovery.exited && recovery.code != kChildThrew) << label << ": " << recovery.describe();
        g.beforeMutation = nullptr;
        checkAfterRecovery(g, label);
        EXPECT_EQ(decisionOf(g), "rolled_back") << label;
        if (recovery.code == 3)
            break;
        ++points;
    }
    ::testing::Test::RecordProperty("crash_points", static_cast<int>(points));
    EXPECT_GT(points, 5u);
}

// Root 0 committed, root 1 halfway through its deletions.
TEST(GroupRecoveryCrashMatrix, RecoveryOfAHalfRemovedGroupEndsAtEveryMutation) {
    recoveryCrashMatrix([](const GroupFixture& g) { return !fs::exists(g.root(1) / "data/capture.effect"); },
                        "removing");
}

// Only the coordinator's copy of the record was written: root 1 has none.
TEST(GroupRecoveryCrashMatrix, RecoveryOfAGroupWithoutEveryCopyEndsAtEveryMutation) {
    recoveryCrashMatrix(
        [](const GroupFixture& g) {
            return fs::exists(g.backup(0) / std::string(uninstallGroupFile)) &&
                   !fs::exists(g.backup(1) / std::string(uninstallGroupFile));
        },
        "prepared");
}

} // namespace
