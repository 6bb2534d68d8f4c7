// The named shared-memory block and named event stand-ins: exclusive creation with owner-only
// access, opening by name, size checks, auto-reset signalling and unlinking at release.

#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/named_file_mapping.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id keeps test programs running at the same time apart, and the counter keeps names
// within one program apart. The "Local\" prefix sends each name through the same conversion as a
// real one.
std::string uniqueName(const char* tag) {
    static int counter = 0;
    return std::string("Local\\ov_test_") + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

} // namespace

// A known prefix is dropped and one leading slash added. An empty result means that the name is
// refused, so callers must not use it as a name.
TEST(NamedObjectNames, WindowsPrefixesBecomeAPosixName) {
    using platform_mapping::posixObjectName;
    EXPECT_EQ(posixObjectName("Local\\ov_body_depth_12_0"), "/ov_body_depth_12_0");
    EXPECT_EQ(posixObjectName("Global\\x"), "/x");
    EXPECT_EQ(posixObjectName("plain"), "/plain");
    EXPECT_EQ(posixObjectName(""), "");
    // Nothing is left after the prefix, so there is no object to name.
    EXPECT_EQ(posixObjectName("Local\\"), "");
    // A further slash or backslash after the prefix is refused, not replaced, so two different
    // names cannot fall together.
    EXPECT_EQ(posixObjectName("Local\\a/b"), "");
    EXPECT_EQ(posixObjectName("Local\\a\\b"), "");
    // 300 characters are more than the 255 that Linux allows in a file name.
    EXPECT_EQ(posixObjectName(std::string(300, 'a')), "");
}

TEST(NamedMapping, CreatedExclusivelyOwnerOnlyAndUnlinkedAtRelease) {
    const std::string name = uniqueName("map");
    int err = 0;
    auto owner = platform_mapping::NamedMapping::create(name, 8192, &err);
    ASSERT_TRUE(owner.valid()) << err;
    // A new block reads as zeros before anyone writes to it.
    EXPECT_EQ(owner.view()[0], std::byte{0});

    struct stat status {};
    const std::string posixName = platform_mapping::posixObjectName(name);
    // Opened past the wrapper, so that the mode and size are those the kernel holds.
    const int fd = ::shm_open(posixName.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &status), 0);
    ::close(fd);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 8192);

    // Creating must not fall back to opening the block that is already there, or two owners would
    // share it.
    auto second = platform_mapping::NamedMapping::create(name, 8192, &err);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(err, EEXIST);

    auto opener = platform_mapping::NamedMapping::open(name, 8192, &err);
    ASSERT_TRUE(opener.valid()) << err;
    // A write through one view shows in the other, so both map the same memory and not a copy.
    owner.view()[100] = std::byte{42};
    EXPECT_EQ(opener.view()[100], std::byte{42});

    // One byte more than the block holds is refused at opening. Otherwise the mapping would reach
    // into a page past the end of the object, where an access raises SIGBUS.
    auto tooLarge = platform_mapping::NamedMapping::open(name, 8193, &err);
    EXPECT_FALSE(tooLarge.valid());
    EXPECT_EQ(err, EINVAL);

    // Release removes the name, so later opens find nothing, while mappings already made keep the
    // memory alive.
    owner.release();
    auto afterStop = platform_mapping::NamedMapping::open(name, 8192, &err);
    EXPECT_FALSE(afterStop.valid());
    EXPECT_EQ(err, ENOENT);
    // The opener's view stays usable until it lets go itself.
    EXPECT_EQ(opener.view()[100], std::byte{42});
}

TEST(NamedMapping, BlockOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the block to another user";
    const std::string name = uniqueName("owner");
    auto owner = platform_mapping::NamedMapping::create(name, 4096);
    ASSERT_TRUE(owner.valid());
    const std::string posixName = platform_mapping::posixObjectName(name);
    const int fd = ::shm_open(posixName.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // Root passes the kernel's permission checks, so the system alone would still let this process
    // open the block. The EACCES expected below therefore has to come from open comparing the
    // owner.
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ::close(fd);
    int err = 0;
    EXPECT_FALSE(platform_mapping::NamedMapping::open(name, 4096, &err).valid());
    EXPECT_EQ(err, EACCES);
}

TEST(NamedMapping, MovedOwnerUnlinksOnce) {
    const std::string name = uniqueName("move");
    auto owner = platform_mapping::NamedMapping::create(name, 4096);
    ASSERT_TRUE(owner.valid());
    platform_mapping::NamedMapping moved = std::move(owner);
    // The source must give up the block on a move. If it stayed valid, both objects would try to
    // unlink the same name.
    EXPECT_FALSE(owner.valid());
    // The name is still there after the move, and goes only when the new holder releases it.
    EXPECT_TRUE(platform_mapping::NamedMapping::open(name, 4096).valid());
    moved.release();
    EXPECT_FALSE(platform_mapping::NamedMapping::open(name, 4096).valid());
}

// One object creates and signals the event, and another opened by name waits on it, as two
// programs would.
TEST(NamedEvent, AutoResetSignalAndTimeout) {
    using platform_event::WaitResult;
    const std::string name = uniqueName("event");
    int err = 0;
    auto owner = platform_event::NamedEvent::create(name, &err);
    ASSERT_TRUE(owner.valid()) << err;
    EXPECT_FALSE(platform_event::NamedEvent::create(name, &err).valid());
    EXPECT_EQ(err, EEXIST);

    auto waiter = platform_event::NamedEvent::open(name, &err);
    ASSERT_TRUE(waiter.valid()) << err;
    // A new event starts unsignalled, so the first wait runs out.
    EXPECT_EQ(waiter.wait(std::chrono::milliseconds(20)), WaitResult::TimedOut);
    // Two signals before a wait leave one signal.
    EXPECT_TRUE(owner.signal());
    // Signals are not counted: the second one finds the event already set and adds nothing.
    EXPECT_TRUE(owner.signal());
    EXPECT_EQ(waiter.wait(std::chrono::milliseconds(20)), WaitResult::Signalled);
    // The wait before this one used up the signal, so this one has to time out.
    EXPECT_EQ(waiter.wait(std::chrono::milliseconds(20)), WaitResult::TimedOut);

    owner.release();
    EXPECT_FALSE(platform_event::NamedEvent::open(name, &err).valid());
    EXPECT_EQ(err, ENOENT);
}

// The lock file goes when its holder is done: a later program makes a fresh one and takes it, and
// the old holder can no longer remove a file that is not the one it locked.
TEST(NamedMutex, TheHolderRemovesItsLockFileAndALaterTakerMakesAFreshOne) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/orvane-mutex-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const char* before = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because changing the variable may invalidate the pointer that getenv
    // returned.
    const std::string kept = before ? before : "";
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    const std::string file = std::string(folder) + "/OrvaneMutexTest.lock";
    using platform_mutex::NamedMutex;
    NamedMutex::Outcome outcome{};
    NamedMutex first = NamedMutex::take("OrvaneMutexTest", outcome);
    ASSERT_EQ(outcome, NamedMutex::Outcome::Taken);
    // The lock is refused even to a second taker in the same process, so it does not merely keep
    // other programs out.
    EXPECT_FALSE(NamedMutex::take("OrvaneMutexTest", outcome).held());
    EXPECT_EQ(outcome, NamedMutex::Outcome::HeldElsewhere);
    EXPECT_TRUE(first.removeFile());
    EXPECT_NE(::access(file.c_str(), F_OK), 0);
    {
        NamedMutex later = NamedMutex::take("OrvaneMutexTest", outcome);
        EXPECT_EQ(outcome, NamedMutex::Outcome::Taken);
        EXPECT_EQ(::access(file.c_str(), F_OK), 0);
        // The path now names the later holder's file, so the first holder must fail here and leave
        // it in place.
        EXPECT_FALSE(first.removeFile());
        EXPECT_EQ(::access(file.c_str(), F_OK), 0);
        // This also empties the folder, which rmdir needs in order to remove it.
        EXPECT_TRUE(later.removeFile());
    }
    // A default-made object holds no lock and so has no file to remove.
    NamedMutex none;
    EXPECT_FALSE(none.removeFile());
    // The old pointer is only tested for null here, which tells an unset variable from an empty
    // one. The value itself comes from the copy.
    if (before)
        ::setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    ::rmdir(folder);
}
