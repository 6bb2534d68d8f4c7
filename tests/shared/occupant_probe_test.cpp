// The probe of a file that could not be changed: trial opens and the processes holding it.
#include "shared/install_tree/occupant_probe.h"

#include "platform/file_io.h"

#include "scratch_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orvane::test::ScratchFolder;
using orvane_replace_retry::Probe;
using orvane_win_security::probeFile;

// Child processes running `program` with `file` open on descriptor 3, ended with the object.
class Holders {
public:
    // The constructor returns as soon as the forks are made, without waiting for any child to open
    // the file or start the program, so a test has to poll with probeUntil before it counts
    // holders. The argument "30" makes the copied sleep end by itself after half a minute if the
    // destructor never runs.
    Holders(const fs::path& program, const fs::path& file, int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Opened without O_CLOEXEC, since the descriptor has to survive the exec below.
                // When open already returned 3, dup2 leaves it as it is; otherwise the child holds
                // the file on two descriptors, and the tests still expect one occupant per
                // process.
                const int fd = ::open(file.c_str(), O_RDONLY);
                if (fd < 0 || ::dup2(fd, 3) < 0)
                    ::_exit(126);
                ::execl(program.c_str(), program.filename().c_str(), "30", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            children_.push_back(child);
        }
    }
    // Waiting after the kill matters: once waitpid returns, the child's descriptors are closed and
    // no zombie is left, so the file has no holder from this object any more.
    ~Holders() {
        for (const pid_t child : children_) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> children_;
};

// Probes until `count` holders are seen and, when a word is given, every kept one is named by it:
// a child holds the file from before its exec (named as this test then), and on a busy machine
// the children need a while to start.
Probe probeUntil(const fs::path& path, uint32_t count, const std::string& word = {}) {
    Probe probe;
    // Gives up after 1000 rounds with a 10 ms pause, ten seconds plus the time of the probes. The
    // last probe is returned either way, so the caller has to check the count itself.
    for (int i = 0; i < 1000; ++i) {
        probe = probeFile(path, false);
        // all_of is also true for an empty list, so the count condition below is what keeps an
        // early probe without occupants from ending the loop.
        const bool named = word.empty() || std::all_of(probe.occupants.begin(), probe.occupants.end(),
                                                       [&](const auto& occupant) { return occupant.word == word; });
        // At least `count` is enough to stop, so a surplus holder comes back in the result and
        // fails the caller's equality check instead of running out the time here.
        if (probe.occupantCount >= count && named)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return probe;
}

class OccupantProbe : public ::testing::Test {
protected:
    // Declared before `file`, whose initializer uses it; members are initialized in declaration
    // order.
    ScratchFolder scratch;
    fs::path file = scratch / "orvane.effect";
    // Six bytes, the length that the mapping test below passes to mmap.
    void SetUp() override { orvane::test::writeText(file, "effect"); }

    // A copy of sleep under one of the system's program names.
    fs::path program(const char* name) {
        // A real copy and not a link, so that running it keeps this scratch file busy and not
        // /bin/sleep. copy_file throws when the target exists, so each name can be used once per
        // test.
        const fs::path copy = scratch / name;
        fs::copy_file("/bin/sleep", copy);
        ::chmod(copy.c_str(), 0755);
        return copy;
    }
};

TEST_F(OccupantProbe, NobodyHoldsTheFile) {
    const Probe probe = probeFile(file, true);
    EXPECT_TRUE(probe.present);
    EXPECT_TRUE(probe.stage);
    // The attributes carry the file's mode bits; the mask leaves only the file type, so the
    // permissions the file was created with don't matter.
    EXPECT_EQ(probe.attributes & S_IFMT, static_cast<uint32_t>(S_IFREG));
    EXPECT_EQ(probe.exclusiveOpenError, 0u);
    EXPECT_EQ(probe.deleteOpenError, 0u);
    EXPECT_EQ(probe.writeOpenError, 0u);
    EXPECT_EQ(probe.restartManagerStatus, 0u);
    EXPECT_EQ(probe.occupantCount, 0u);
    EXPECT_TRUE(probe.occupants.empty());
}

TEST_F(OccupantProbe, MissingFileIsNotExamined) {
    const Probe probe = probeFile(scratch / "missing", false);
    // `present` is true even for a path that doesn't exist, so it can't be read as "the file is
    // there". The missing file shows in the attributes being kAllOnes, and the same value in the
    // status sets a search that wasn't made apart from one that ended with 0.
    EXPECT_TRUE(probe.present);
    EXPECT_EQ(probe.attributes, orvane_replace_retry::kAllOnes);
    EXPECT_EQ(probe.restartManagerStatus, orvane_replace_retry::kAllOnes);
}

TEST_F(OccupantProbe, ThisProcessByDescriptorLockOrMapping) {
    {
        const platform_files::File open(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        // A flock lock belongs to the open file description and not to the process, so a second
        // open of the same file conflicts with it even inside this process. That is how the probe
        // can meet EWOULDBLOCK here.
        ASSERT_EQ(::flock(open.fd(), LOCK_EX), 0);
        const Probe probe = probeFile(file, false);
        EXPECT_EQ(probe.exclusiveOpenError, uint32_t(EWOULDBLOCK));
        EXPECT_EQ(probe.occupantCount, 1u);
        ASSERT_EQ(probe.occupants.size(), 1u);
        EXPECT_TRUE(probe.occupants[0].installerItself);
    }
    // Declared outside the block because the mapping has to outlive the descriptor: a mapping
    // keeps its file in use after the descriptor is closed.
    void* mapping = nullptr;
    {
        const platform_files::File open(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        mapping = ::mmap(nullptr, 6, PROT_READ, MAP_PRIVATE, open.fd(), 0);
        ASSERT_NE(mapping, MAP_FAILED);
    }
    // Probed while the file is still mapped; unmapping first would leave nothing to find. The lock
    // went with the first block, so the exclusive open succeeds again although one occupant is
    // counted.
    const Probe probe = probeFile(file, false);
    ::munmap(mapping, 6);
    EXPECT_EQ(probe.occupantCount, 1u);
    EXPECT_EQ(probe.exclusiveOpenError, 0u);
}

TEST_F(OccupantProbe, OtherProgramsAreNamedByFixedWords) {
    const Holders gauge(program("orvane-gauge"), file, 1);
    const Holders unknown(program("some-tool"), file, 1);
    const Probe probe = probeUntil(file, 2);
    ASSERT_EQ(probe.occupantCount, 2u);
    std::vector<std::string> words;
    for (const auto& occupant : probe.occupants) {
        words.push_back(occupant.word);
        EXPECT_FALSE(occupant.installerItself);
        EXPECT_EQ(occupant.appType, 0u);
    }
    // Sorted so that the check doesn't depend on the order in which the probe lists processes. The
    // program orvane-gauge is reported with an underscore, and some-tool, which has no word of its
    // own, as "other".
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, (std::vector<std::string>{"orvane_gauge", "other"}));

    // A running program's own file cannot be opened for writing.
    EXPECT_EQ(probeUntil(scratch / "orvane-gauge", 1).writeOpenError, uint32_t(ETXTBSY));
}

TEST_F(OccupantProbe, AtMostEightAreKeptButAllAreCounted) {
    const Holders holders(program("obs"), file, 10);
    // The word makes the loop wait until the kept children have passed their exec; the count alone
    // could be reached while some still carry this test's name. A program called obs is reported
    // as "obs64".
    const Probe probe = probeUntil(file, 10, "obs64");
    EXPECT_EQ(probe.occupantCount, 10u);
    ASSERT_EQ(probe.occupants.size(), Probe::kMaxOccupants);
    for (const auto& occupant : probe.occupants)
        EXPECT_EQ(occupant.word, "obs64");
}

TEST_F(OccupantProbe, ImmutableFileCannotBeDeleted) {
    if (!orvane::test::setImmutable(file, true))
        GTEST_SKIP() << "the immutable attribute cannot be set here";
    EXPECT_EQ(probeFile(file, false).deleteOpenError, uint32_t(EPERM));
    // Cleared again because an immutable file can't be removed with the scratch folder. The check
    // above is an EXPECT, which doesn't leave the test on failure, so this line is still reached.
    orvane::test::setImmutable(file, false);
}

} // namespace
