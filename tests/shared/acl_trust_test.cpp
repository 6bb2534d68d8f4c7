// Owner and permission trust of folders and files, and the trace of refusals.
#include "shared/install_tree/acl_trust.h"

#include "concurrent_export.h"
#include "failure_text.h"
#include "scratch_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::kForeignUid;
using orvane::test::ScratchFolder;
using namespace orvane_acl;

const std::string kUntrustedWrite = "安装路径允许非受信账户改写、删除或改权限；为避免提权安装被劫持，已停止安装";
const std::string kStandardOwner = "OBS 所在目录的所有者是另一个普通用户账户（不是 root，也不是正在安装的账户），"
                                   "这个账户能替换插件文件；为避免插件被篡改，已停止安装。请导出诊断发给我们";

// Creates a file or folder and keeps a descriptor on it. An Object must not be copied, since both
// copies would close the same descriptor.
struct Object {
    fs::path path;
    int fd = -1;
    explicit Object(fs::path p, bool directory) : path(std::move(p)) {
        if (directory)
            fs::create_directory(path);
        else
            orvane::test::writeText(path, "x");
        // O_PATH gives a handle that identifies the folder without opening it for reading. The
        // descriptor stays bound to the object, so owner and mode changes made later through the
        // path are visible through it.
        fd = ::open(path.c_str(), (directory ? O_PATH | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    }
    ~Object() { ::close(fd); }
};

TEST(AclTrust, OwnersAndWritePermissions) {
    struct Case {
        const char* name;
        bool directory;
        bool foreign;
        mode_t mode;
        Role role;
        bool allowChildren;
        std::string failure;
        uint32_t index;     // permission entry that refused
        uint32_t dangerous; // its write bit
    };
    // The sticky bit excuses shared write access for an ancestor only: 01777 passes there but is
    // refused for the root itself. Index 0 stands for the group bit and 1 for the world bit. With
    // both set, the group is reported first, as for the sticky root; 01757 lacks group write, so
    // the world bit is named.
    const Case cases[] = {
        {"ancestor 0755", true, false, 0755, ancestor, true, "", 0, 0},
        {"ancestor group-writable", true, false, 0775, ancestor, true, kUntrustedWrite, 0, S_IWGRP},
        {"ancestor world-writable", true, false, 0757, ancestor, true, kUntrustedWrite, 1, S_IWOTH},
        {"sticky ancestor", true, false, 01777, ancestor, true, "", 0, 0},
        {"sticky root", true, false, 01777, obs_root, false, kUntrustedWrite, 0, S_IWGRP},
        {"sticky folder inside", true, false, 01757, descendant, false, kUntrustedWrite, 1, S_IWOTH},
        {"root 0700", true, false, 0700, obs_root, false, "", 0, 0},
        {"foreign ancestor", true, true, 0755, ancestor, true, kStandardOwner, 0, 0},
        {"file 0644", false, false, 0644, file, false, "", 0, 0},
        {"file 0755", false, false, 0755, file, false, "", 0, 0},
        {"group-writable file", false, false, 0664, file, false, kUntrustedWrite, 0, S_IWGRP},
        {"world-writable sticky file", false, false, 01646, file, false, kUntrustedWrite, 1, S_IWOTH},
        {"foreign file", false, true, 0644, file, false, kStandardOwner, 0, 0},
    };
    const ScratchFolder scratch;
    for (const Case& c : cases) {
        // Giving an object to another user needs root, so these cases are skipped in an ordinary
        // run.
        if (c.foreign && !orvane::test::runningAsRoot())
            continue;
        // The trace is shared between calls and tests, so it is emptied first; otherwise the event
        // count below would include earlier refusals.
        aclTrace().clear();
        const Object object(scratch / c.name, c.directory);
        // The mode is set after creation because the umask would strip bits from a mode given at
        // creation.
        ASSERT_EQ(::chmod(object.path.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(::chown(object.path.c_str(), kForeignUid, kForeignUid), 0);
        }
        EXPECT_EQ(failureText([&] {
                      orvane_win_security::requireTrustedAcl(object.fd, c.allowChildren, c.role, 2, false, false);
                  }),
                  c.failure)
            << c.name;

        const Trace::Snapshot trace = aclTrace().snapshot();
        if (c.failure.empty()) {
            // Accepted objects leave no event; the trace records refusals only.
            EXPECT_TRUE(trace.events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(trace.events.size(), 1u) << c.name;
        const Event& event = trace.events[0];
        EXPECT_EQ(event.role, c.role);
        EXPECT_EQ(event.depth, 2u);
        EXPECT_EQ(event.allowCreateChildren, c.allowChildren);
        EXPECT_EQ(event.reason, c.foreign ? untrusted_owner : untrusted_write) << c.name;
        // The expected owner code depends on who runs the test: 1 for root, 10 for an ordinary
        // account that owns the object, and 11 for the foreign owner.
        EXPECT_EQ(event.owner, c.foreign ? 11u : (::geteuid() == 0 ? 1u : 10u)) << c.name;
        EXPECT_EQ(event.aceIndex, c.index) << c.name;
        EXPECT_EQ(event.dangerousMask, c.dangerous) << c.name;
        if (!c.foreign) {
            // The trustee code follows the refusing entry: 9 for the group bit, 6 for the world
            // bit.
            EXPECT_EQ(event.trustee, c.index == 0 ? 9u : 6u) << c.name;
        }
    }
}

TEST(AclTrust, UnreadableHandleIsRefused) {
    aclTrace().clear();
    // Permissions that cannot be read are refused, not skipped. Descriptor -1 yields EBADF, which
    // is 9 on Linux, and the number appears both in the message and in the event.
    EXPECT_EQ(failureText([] { orvane_win_security::requireTrustedAcl(-1, false, file, 0, false, false); }),
              "无法读取安装路径权限（错误的文件描述符，错误码 9）");
    ASSERT_EQ(aclTrace().snapshot().events.size(), 1u);
    EXPECT_EQ(aclTrace().snapshot().events[0].reason, read_security);
    EXPECT_EQ(aclTrace().snapshot().events[0].errorNumber, 9u);
}

TEST(AclTrust, TraceKeepsTheNewestSixtyFourAsFixedWords) {
    aclTrace().clear();
    const ScratchFolder scratch;
    const Object object(scratch / "open", true);
    ASSERT_EQ(::chmod(object.path.c_str(), 0777), 0);
    // The depth doubles as a sequence number. Of 70 refusals the trace keeps 64, so depths 0 to 5
    // are pushed out and 6 to 69 remain, oldest first.
    for (unsigned depth = 0; depth < 70; ++depth) {
        EXPECT_NE(failureText([&] {
                      orvane_win_security::requireTrustedAcl(object.fd, false, descendant, depth, false, false);
                  }),
                  "");
    }

    const Trace::Snapshot trace = aclTrace().snapshot();
    EXPECT_TRUE(trace.truncated);
    ASSERT_EQ(trace.events.size(), Trace::kCapacity);
    EXPECT_EQ(trace.events.front().depth, 6u);
    EXPECT_EQ(trace.events.back().depth, 69u);

    const nlohmann::json section = nlohmann::json::parse(aclTrace().json());
    EXPECT_EQ(section["schema"], 1);
    EXPECT_EQ(section["privacy"], "fixed_acl_categories_and_numbers_only");
    // Losing old events sets truncated but not partial; the two flags are separate.
    EXPECT_EQ(section["partial"], false);
    EXPECT_EQ(section["truncated"], true);
    ASSERT_EQ(section["events"].size(), 64u);
    const nlohmann::json& first = section["events"][0];
    EXPECT_EQ(first["role"], "descendant");
    EXPECT_EQ(first["reason"], "untrusted_write");
    // Mode 0777 is refused on the group entry, as the mask below shows, so "other" is the word for
    // that trustee and does not mean the world bit.
    EXPECT_EQ(first["trustee"], "other");
    EXPECT_EQ(first["depth"], 6);
    EXPECT_EQ(first["dangerous_mask"], S_IWGRP);
    // The field count is fixed, so adding a field to an exported event means changing this number
    // as well.
    EXPECT_EQ(first.size(), 16u);

    aclTrace().clear();
    // Clearing also resets the truncated flag, not just the events.
    EXPECT_FALSE(aclTrace().snapshot().truncated);
    EXPECT_TRUE(aclTrace().snapshot().events.empty());
}

TEST(AclTrust, TraceTakesEventsFromSeveralThreadsWhileExported) {
    // A local trace keeps the threads apart from the shared one that the other tests clear and
    // read.
    Trace trace;
    orvane::test::addWhileExporting(
        4, 100,
        [&](uint32_t thread, uint32_t i) {
            Event event;
            event.reason = untrusted_write;
            // The thread number times 1000 plus the index gives each event its own depth, as the
            // index stays below 1000.
            event.depth = thread * 1000 + i;
            trace.record(event);
        },
        [&] { EXPECT_LE(nlohmann::json::parse(trace.json())["events"].size(), Trace::kCapacity); });
    // Far more events are added than the 64 places, so the trace must end exactly full and marked
    // as truncated. During the run an export may see fewer, hence the upper bound there.
    EXPECT_TRUE(trace.snapshot().truncated);
    EXPECT_EQ(trace.snapshot().events.size(), Trace::kCapacity);
}

TEST(AclTrust, Words) {
    EXPECT_STREQ(roleWord(obs_root), "obs_root");
    // Codes outside the known set, here roles 0 and 6 and reason 11, get a fallback word, so an
    // export always has text to write.
    EXPECT_STREQ(roleWord(0), "unknown");
    EXPECT_STREQ(roleWord(6), "unknown");
    EXPECT_STREQ(reasonWord(redirection_guard_unavailable), "redirection_guard_unavailable");
    EXPECT_STREQ(reasonWord(symbolic_link), "symbolic_link");
    EXPECT_STREQ(reasonWord(11), "unknown");
}

} // namespace
