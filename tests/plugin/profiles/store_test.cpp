/*
 * Checks the profile store against real files, both by what its calls return and by what they
 * leave on disk. Some tests go through the store alone; others plant or damage files underneath it
 * and then ask the store to read them. Refusals are compared by their full message, so rewording a
 * message in the store means changing it here as well. Write failures come from hooks that last to
 * the end of their block, and the last tests share one root between several stores and threads.
 */
#include "store_fixture.h"

#include "failure_text.h"
#include "platform/file_faults.h"
#include "profile_samples.h"
#include "profiles/profile_file.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace orvane::anchor;
using orvane::test::failureText;
using orvane::test::sampleFaces;
using orvane::test::sampleProfile;
namespace fs = std::filesystem;

class ProfileStore : public orvane::test::StoreTest {
protected:
    int make(const std::string& name, bool isDefault = false) {
        Profile p = sampleProfile(name);
        p.isDefault = isDefault;
        return store.create(p);
    }
    // A valid profile file written straight into folder id.
    void plant(int id, const std::string& name) {
        // Goes round create, so a test can choose the id, leave gaps and skip the name and number
        // limits. The id in the file must equal the folder's, or the store rejects it.
        Profile p = sampleProfile(name);
        p.id = id;
        put(profileFile(id), encodeProfile(p));
    }
    // Keeps the order in which the store lists the profiles, so comparisons also check that order.
    std::vector<int> ids() const {
        std::vector<int> result;
        for (const Profile& p : store.list())
            result.push_back(p.id);
        return result;
    }
};

TEST_F(ProfileStore, CreateLoadAndListRoundTrip) {
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(store.options(), Options{});
    Profile p = sampleProfile("  甲  ");
    // The face count and ruler version belong to the store. Values handed to create are dropped,
    // and the new profile starts with 0 and an empty version.
    p.faceCount = 9;
    p.rulerVersion = "stale";
    p.consentAt = "2025-01-01T00:00:00Z";
    p.consentText = "consent-draft-1";
    p.faceRefine = R"({"v":1,"on":false,"manual":[],"auto":{"mode":"","list":[],"amt":0}})";
    const int id = store.create(p);
    EXPECT_EQ(id, 1);

    const Profile back = store.load(id);
    EXPECT_EQ(back.name, "甲");
    EXPECT_EQ(back.settings, p.settings);
    EXPECT_EQ(back.faceRefine, p.faceRefine);
    EXPECT_EQ(back.faceCount, 0);
    EXPECT_EQ(back.rulerVersion, "");
    EXPECT_EQ(back.consentAt, p.consentAt);
    EXPECT_EQ(back.createdAt, back.updatedAt);
    // Times have the form 2025-01-01T00:00:00Z, which is 20 characters and exact to the second.
    EXPECT_EQ(back.createdAt.size(), 20u);
    EXPECT_EQ(store.list(), std::vector<Profile>{back});
    EXPECT_EQ(store.dir(id), root / "1");

    struct stat status {};
    ASSERT_EQ(::stat(profileFile(id).c_str(), &status), 0);
    // Only the owner may read or write the file, whatever the umask of the process.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(temporaries(root / "1"), 0);
}

TEST_F(ProfileStore, IdsOutsideTheRangeAreRefused) {
    // Valid ids run from 1 to 9999, so 0 and 10000 are the nearest values outside.
    for (const int id : {0, -1, 10000})
        EXPECT_EQ(failureText([&] { store.dir(id); }), "档案编号无效") << id;
    EXPECT_THROW(store.load(10000), std::invalid_argument);
    EXPECT_THROW(store.readFaces(0), std::invalid_argument);
    EXPECT_THROW(store.remove(-4), std::invalid_argument);
}

TEST_F(ProfileStore, ListSkipsWhatIsNotAProfile) {
    plant(3, "three");
    plant(12, "twelve");
    // None of these is a plain decimal id from 1 to 9999: zero, leading zeros, five digits and
    // letters.
    for (const char* odd : {"0", "007", "12345", "abc"}) {
        fs::create_directories(root / odd);
        put(root / odd / "档案.json", contents(profileFile(3)));
    }
    put(root / "5", "a file named like a profile");
    fs::create_symlink(root / "3", root / "6");
    fs::create_directories(root / "8");             // no profile file
    put(profileFile(9), "{ not json");              // malformed
    // One byte over the limit of 262144.
    put(profileFile(10), std::string(262145, ' ')); // too large
    plant(11, "eleven");
    // The folder says 11 but the file says 12. Since a real profile 12 exists, accepting this one
    // would list 12 twice. The search text needs the encoder's space after the colon; without a
    // match, replace throws.
    put(profileFile(11),
        contents(profileFile(11)).replace(contents(profileFile(11)).find("\"id\": 11"), 8, "\"id\": 12"));
    EXPECT_EQ(ids(), (std::vector<int>{3, 12}));
    EXPECT_EQ(failureText([&] { store.load(6); }), "档案不存在或读不了"); // a linked folder
    EXPECT_EQ(failureText([&] { store.load(8); }), "档案不存在或读不了");
    EXPECT_EQ(failureText([&] { store.load(9); }), "档案不是有效 JSON");
    EXPECT_EQ(failureText([&] { store.load(10); }), "档案不存在或读不了");
    EXPECT_EQ(failureText([&] { store.load(11); }), "档案编号和文件夹不一致");
}

TEST_F(ProfileStore, SurveyListsDamagedProfilesWithTheirReasonAndChangesNothing) {
    plant(3, "three");
    fs::create_symlink(root / "3", root / "6"); // a link is not a profile folder
    fs::create_directories(root / "8");         // a creation that stopped before its file
    put(profileFile(9), "{ \"name\": \"cut");
    put(profileFile(10), std::string(262145, ' '));
    plant(11, "eleven");
    put(profileFile(11),
        contents(profileFile(11)).replace(contents(profileFile(11)).find("\"id\": 11"), 8, "\"id\": 12"));
    // Taken after the id was altered, so the later comparison shows that the survey did not repair
    // the file.
    const std::string eleven = contents(profileFile(11));

    const orvane::anchor::StoreListing listing = store.survey();
    ASSERT_EQ(listing.profiles.size(), 1u);
    EXPECT_EQ(listing.profiles[0].id, 3);
    std::vector<std::tuple<int, fs::path, std::string>> damaged;
    // Tuples let one comparison cover id, path, reason and order together.
    for (const orvane::anchor::DamagedProfile& d : listing.damaged)
        damaged.emplace_back(d.id, d.file, d.reason);
    // Folders 6 and 8 appear in neither list: a link and a folder without a profile file are not
    // damage. The other three come in ascending id order.
    EXPECT_EQ(damaged,
              (std::vector<std::tuple<int, fs::path, std::string>>{{9, profileFile(9), "档案不是有效 JSON"},
                                                                   {10, profileFile(10), "档案不存在或读不了"},
                                                                   {11, profileFile(11), "档案编号和文件夹不一致"}}));
    EXPECT_EQ(contents(profileFile(9)), "{ \"name\": \"cut");
    EXPECT_EQ(contents(profileFile(11)), eleven);
    EXPECT_EQ(fs::file_size(profileFile(10)), 262145u);
}

TEST_F(ProfileStore, ProfileFileSizeBoundsAndLinks) {
    plant(4, "four");
    std::string text = contents(profileFile(4));
    // Trailing spaces are valid JSON, so they bring the file to exactly 262144 bytes without
    // changing its meaning. That size still loads, and one more space makes it too large.
    text.append(262144 - text.size(), ' ');
    put(profileFile(4), text);
    EXPECT_EQ(store.load(4).name, "four");
    put(profileFile(4), text + " ");
    EXPECT_EQ(failureText([&] { store.load(4); }), "档案不存在或读不了");
    put(profileFile(4), "");
    // An empty file has a message of its own, while an oversized one is reported like a missing
    // file.
    EXPECT_EQ(failureText([&] { store.load(4); }), "档案文件为空或过大");

    plant(5, "five");
    fs::remove(profileFile(4));
    // The link leads to a sound profile file and is still refused. The message is the one for an
    // unreadable file, not the one for a wrong id, so the link's target was not judged by its
    // content.
    fs::create_symlink(profileFile(5), profileFile(4));
    EXPECT_EQ(failureText([&] { store.load(4); }), "档案不存在或读不了");
}

TEST_F(ProfileStore, FaceCountComesFromTheDisk) {
    const int id = make("faces");
    store.writeFaces(id, sampleFaces(3), "r1");
    EXPECT_EQ(store.load(id).faceCount, 3);
    EXPECT_EQ(store.load(id).rulerVersion, "r1");
    EXPECT_EQ(store.readFaces(id), sampleFaces(3));
    // Nothing rewrites the profile file here, so a count stored inside it would still say 3. A
    // missing face file means no faces, not an error.
    fs::remove(faceFile(id));
    EXPECT_EQ(store.load(id).faceCount, 0);
    EXPECT_TRUE(store.readFaces(id).empty());
    // Four bytes are fewer than the 16 that a file without faces takes, so this is a damaged file
    // and reading it throws.
    put(faceFile(id), "OVAF");
    EXPECT_EQ(failureText([&] { store.readFaces(id); }), "脸部登记文件无效");
}

TEST_F(ProfileStore, WriteFacesLimits) {
    const int id = make("limits");
    store.writeFaces(id, sampleFaces(2), "r1");
    const std::string profileBefore = contents(profileFile(id));
    const std::string facesBefore = contents(faceFile(id));
    // One face over the limit of 64. The check has to come before any write, or the profile and
    // its faces could end up with different ruler versions.
    EXPECT_EQ(failureText([&] { store.writeFaces(id, sampleFaces(65), "r2"); }), "登记脸太多");
    EXPECT_EQ(contents(profileFile(id)), profileBefore);
    EXPECT_EQ(contents(faceFile(id)), facesBefore);

    store.writeFaces(id, {}, "r3");
    // An empty list does not delete the file but writes one of 16 bytes with no faces in it, and
    // the new ruler version is still recorded.
    EXPECT_EQ(fs::file_size(faceFile(id)), 16u);
    EXPECT_EQ(store.load(id).faceCount, 0);
    EXPECT_EQ(store.load(id).rulerVersion, "r3");
}

TEST_F(ProfileStore, CreationPicksTheNextId) {
    plant(1, "one");
    plant(5, "five");
    // The next id is one above the highest, 5 + 1 = 6. The gap from 2 to 4 is not filled.
    EXPECT_EQ(make("six"), 6);
    fs::create_directories(root / "8");
    put(root / "7", "stray file");
    // Folder 8 counts as used although it holds no profile, so the next id is 8 + 1 = 9.
    EXPECT_EQ(make("next"), 9);
    plant(9999, "last");
    // After 9999 there is no higher id, and creation fails even though many lower ones are free.
    EXPECT_EQ(failureText([&] { make("none left"); }), "档案编号用完了");
}

TEST_F(ProfileStore, CreationRefusals) {
    make("taken");
    // Names are trimmed before they are compared, so the spaces do not make this a different name.
    EXPECT_EQ(failureText([&] { make(" taken "); }), "已经有叫这个名字的档案");
    EXPECT_NE(make("Taken"), 0); // names differ by case
    EXPECT_EQ(failureText([&] { make("bad/name"); }), "名字不能含 / \\ : * ? \" < > |");
    // "taken" and "Taken" are the first two, and this loop adds 62 more, which makes 64.
    for (int i = 3; i <= 64; ++i)
        make(std::string("p").append(std::to_string(i)));
    EXPECT_EQ(store.list().size(), 64u);
    // The limit is checked before the name.
    EXPECT_EQ(failureText([&] { make("taken"); }), "最多存 64 位主播，先删掉不用的");
    EXPECT_THROW(make("another"), std::invalid_argument);
}

TEST_F(ProfileStore, OneDefaultAtATime) {
    const int a = make("a", true);
    const int b = make("b");
    const std::string aUpdated = store.load(a).updatedAt;
    // An old time is planted in the file because times are exact only to the second. Had the store
    // stamped a new time within the same second, the two would look equal and the test would miss
    // it.
    const std::string member = "\"updatedAt\": \"" + aUpdated + "\"";
    std::string text = contents(profileFile(a));
    put(profileFile(a), text.replace(text.find(member), member.size(), "\"updatedAt\": \"2000-01-01T00:00:00Z\""));
    const int c = make("c", true);
    EXPECT_FALSE(store.load(a).isDefault);
    EXPECT_EQ(store.load(a).updatedAt, "2000-01-01T00:00:00Z"); // clearing the mark is no update
    EXPECT_TRUE(store.load(c).isDefault);

    // The store writes a new file and renames it over the old one. Both exist for a moment, so a
    // rewrite shows as a new inode number.
    const uint64_t untouched = inode(profileFile(b));
    store.setDefault(b);
    EXPECT_TRUE(store.load(b).isDefault);
    EXPECT_FALSE(store.load(c).isDefault);
    const uint64_t bInode = inode(profileFile(b));
    EXPECT_NE(bInode, untouched);
    store.setDefault(b); // already so: not rewritten
    EXPECT_EQ(inode(profileFile(b)), bInode);
    // Here 0 is not an invalid id but means that no profile is the default.
    store.setDefault(0);
    for (const Profile& p : store.list())
        EXPECT_FALSE(p.isDefault) << p.id;
    // 40 is within the valid range, but no such profile exists.
    EXPECT_EQ(failureText([&] { store.setDefault(40); }), "档案不存在或读不了");
}

TEST_F(ProfileStore, SaveKeepsWhatTheStoreOwns) {
    const int id = make("owner");
    store.writeFaces(id, sampleFaces(2), "r1");
    store.setDefault(id);
    store.setConsent(id, "2025-03-03T03:03:03Z");
    const Profile stored = store.load(id);
    EXPECT_EQ(stored.consentText, "consent-draft-1");

    // Changes fields of both kinds. The name, settings and source are the caller's and must be
    // saved; the creation time, face count, ruler version and default mark are the store's and
    // must survive the save.
    Profile edited = stored;
    edited.name = " renamed ";
    edited.createdAt = "1999-01-01T00:00:00Z";
    edited.faceCount = 50;
    edited.rulerVersion = "other";
    edited.isDefault = false;
    // An empty consent time means that the caller brings no consent, so the stored time and text
    // both stay and the text set on the next line is ignored.
    edited.consentAt.clear();
    edited.consentText = "ignored";
    edited.settings = {{"makeup_lip", 99}};
    edited.sourceApp = kSourceDouyin;
    store.save(edited);
    const Profile back = store.load(id);
    EXPECT_EQ(back.name, "renamed");
    EXPECT_EQ(back.createdAt, stored.createdAt);
    EXPECT_EQ(back.faceCount, 2);
    EXPECT_EQ(back.rulerVersion, "r1");
    EXPECT_TRUE(back.isDefault);
    EXPECT_EQ(back.consentAt, "2025-03-03T03:03:03Z");
    EXPECT_EQ(back.consentText, "consent-draft-1");
    EXPECT_EQ(back.settings, edited.settings);
    EXPECT_EQ(back.sourceApp, kSourceDouyin);

    // With a consent time present, the new text is taken too.
    edited.consentAt = "2026-01-01T00:00:00Z";
    edited.consentText = "v2";
    store.save(edited);
    EXPECT_EQ(store.load(id).consentText, "v2");

    make("other");
    edited.name = "other";
    EXPECT_EQ(failureText([&] { store.save(edited); }), "已经有叫这个名字的档案");
    // The name is still taken as well, but the message is about the missing profile, so existence
    // is checked before the name.
    edited.id = 77;
    EXPECT_EQ(failureText([&] { store.save(edited); }), "档案不存在或读不了");
}

TEST_F(ProfileStore, Rename) {
    const int a = make("a");
    make("b");
    // A profile does not clash with itself, so renaming it to its present name is allowed.
    store.rename(a, "a");
    store.rename(a, "  A ");
    EXPECT_EQ(store.load(a).name, "A");
    EXPECT_EQ(failureText([&] { store.rename(a, "b"); }), "已经有叫这个名字的档案");
    EXPECT_EQ(failureText([&] { store.rename(a, ""); }), "名字不能为空");
    // The second argument is the id to leave out of the search. 0 leaves out none, while the next
    // check passes the owner of the name and so finds it free, which shows as an empty failure
    // text.
    EXPECT_EQ(failureText([&] { store.ensureNameFree("b", 0); }), "已经有叫这个名字的档案");
    EXPECT_EQ(failureText([&] { store.ensureNameFree("A", a); }), "");
}

TEST_F(ProfileStore, Options) {
    // Constructing a store creates nothing on disk; the root appears with the first write.
    EXPECT_FALSE(fs::exists(root));
    Options o;
    o.autoSwitch = true;
    o.scope = kScopeMakeup;
    // 0 is a value of its own and must come back as 0, not as a default.
    o.blendMs = 0;
    store.setOptions(o);
    EXPECT_EQ(store.options(), o);
    EXPECT_EQ(orvane::anchor::Store(root).options(), o);
    // One byte over 65536. Options that cannot be used fall back to the defaults without an error,
    // unlike a damaged profile, which makes load throw.
    put(root / "设置.json", std::string(65537, ' '));
    EXPECT_EQ(store.options(), Options{});
    // Valid JSON, but an array where an object is needed.
    put(root / "设置.json", "[1,2]");
    EXPECT_EQ(store.options(), Options{});
}

// The root holds face data: however it comes to be, it and everything in it are readable by their
// owner alone; a root of wider mode is narrowed when the store opens it.
TEST_F(ProfileStore, TheRootAndTheFaceDataAreReadableByTheirOwnerAlone) {
    // Looks at the entry itself, not at a link's target, and keeps the set-id and sticky bits so
    // that a stray one fails the comparison.
    const auto mode = [](const fs::path& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    };
    const struct {
        const char* name;
        int before; // the mode of a root that exists before the store opens it; -1: none
        std::function<void(Store&)> open;
    } cases[] = {
        {"made by the first profile", -1, [](Store& s) { s.create(sampleProfile("甲")); }},
        {"made by the options", -1, [](Store& s) { s.setOptions(Options{}); }},
        {"0755 narrowed by a listing", 0755, [](Store& s) { s.list(); }},
        {"0750 narrowed by a listing", 0750, [](Store& s) { s.list(); }},
        {"0777 narrowed by the options", 0777, [](Store& s) { s.options(); }},
        {"0700 kept", 0700, [](Store& s) { s.list(); }},
    };
    for (const auto& c : cases) {
        const fs::path own = temp.path() / c.name / "客户方案" / "主播档案";
        if (c.before >= 0) {
            fs::create_directories(own);
            // Folders are created under the umask of the process, so the exact mode has to be set
            // afterwards.
            ASSERT_EQ(::chmod(own.c_str(), mode_t(c.before)), 0);
        }
        // The store is built after the folder exists, because the cases are about finding a root
        // with that mode already there.
        Store s(own);
        c.open(s);
        EXPECT_EQ(mode(own), 0700u) << c.name;
    }

    const int id = store.create(sampleProfile("乙"));
    store.writeFaces(id, sampleFaces(3), "ruler-1");
    // Folders need the execute bit to be entered, hence 0700, while files get 0600.
    const std::pair<fs::path, mode_t> faceData[] = {
        {root, 0700}, {root / "1", 0700}, {profileFile(id), 0600}, {faceFile(id), 0600}};
    for (const auto& [path, expected] : faceData)
        EXPECT_EQ(mode(path), expected) << path;
}

// A root that is a link leads to a folder the user chose; the store uses it and leaves its mode.
TEST_F(ProfileStore, ALinkedRootIsUsedAndItsFolderLeftAsItIs) {
    const fs::path chosen = temp.path() / "elsewhere";
    fs::create_directories(chosen);
    ASSERT_EQ(::chmod(chosen.c_str(), 0755), 0);
    fs::create_directories(root.parent_path());
    fs::create_directory_symlink(chosen, root);
    const int id = store.create(sampleProfile("丙"));
    EXPECT_EQ(store.load(id).name, "丙");
    struct stat status {};
    // Follows paths as usual and is given the target folder itself, so this is the mode of the
    // user's folder and not of the link.
    ASSERT_EQ(::stat(chosen.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(ProfileStore, ReadOnlyTargetIsNotReplaced) {
    const int id = make("locked");
    const std::string before = contents(profileFile(id));
    // On POSIX a rename needs write permission on the folder, not on the file it replaces.
    // Replacing this file would therefore succeed, and the refusal has to come from the store's
    // own check.
    fs::permissions(profileFile(id), fs::perms::owner_read);
    EXPECT_EQ(failureText([&] { store.rename(id, "changed"); }), "主播档案保存失败");
    EXPECT_EQ(contents(profileFile(id)), before);
    EXPECT_EQ(temporaries(root / std::to_string(id)), 0);
}

TEST_F(ProfileStore, FailedFileCallsLeaveTheOldFile) {
    const int id = make("faults");
    const std::string before = contents(profileFile(id));
    {
        platform_files::ScopedFaultHook hook([](platform_files::FileCall call, std::string_view) {
            // The rename is the last step, so the new content is already in a temporary file when
            // it fails. The store must delete that file and leave the old profile byte for byte as
            // it was.
            return call == platform_files::FileCall::Rename ? EIO : 0;
        });
        EXPECT_EQ(failureText([&] { store.rename(id, "changed"); }), "主播档案保存失败");
    }
    EXPECT_EQ(contents(profileFile(id)), before);
    EXPECT_EQ(temporaries(root / std::to_string(id)), 0);
    {
        platform_files::ScopedFaultHook hook([](platform_files::FileCall call, std::string_view) {
            // Here not even the temporary file can be made, which gets its own message about the
            // folder. Saving the options fails in the same way.
            return call == platform_files::FileCall::CreateNew ? EACCES : 0;
        });
        EXPECT_EQ(failureText([&] { store.rename(id, "changed"); }), "主播档案目录不可写");
        EXPECT_EQ(failureText([&] { store.setOptions(Options{}); }), "主播档案目录不可写");
    }
    EXPECT_EQ(contents(profileFile(id)), before);
}

TEST_F(ProfileStore, LeftoverTemporaryNamesAreSteppedOver) {
    const int id = make("leftovers");
    std::string lastTemporary;
    {
        // This hook fails nothing; it only records the name of the temporary file, whose number
        // cannot be known beforehand.
        platform_files::ScopedFaultHook hook([&](platform_files::FileCall call, std::string_view name) {
            if (call == platform_files::FileCall::CreateNew)
                lastTemporary = std::string(name);
            return 0;
        });
        store.rename(id, "seen");
    }
    // The next few temporary names are taken by files an earlier process left behind.
    const std::string prefix = "档案.json.tmp";
    ASSERT_EQ(lastTemporary.rfind(prefix, 0), 0u) << lastTemporary;
    // If the recorded name ended in tmp7, next is 8 and the files planted are 8, 9 and 10, so the
    // following save must go past all three.
    const unsigned long next = std::stoul(lastTemporary.substr(prefix.size())) + 1;
    for (unsigned long n = next; n < next + 3; ++n)
        put(root / std::to_string(id) / (prefix + std::to_string(n)), "left behind");
    store.rename(id, "after");
    EXPECT_EQ(store.load(id).name, "after");
    // The three planted files are still there, neither reused nor deleted, and the store's own
    // temporary file is gone.
    EXPECT_EQ(temporaries(root / std::to_string(id)), 3);
}

TEST_F(ProfileStore, TwoStoresOnOneRootAgree) {
    const int id = make("shared");
    orvane::anchor::Store other(root);
    // The first store must read the disk again; a copy kept in memory would still give the old
    // name.
    other.rename(id, "seen by both");
    EXPECT_EQ(store.load(id).name, "seen by both");
}

// Writers on several threads never collide on a temporary name, and a reader on another thread
// always finds a whole profile file.
TEST_F(ProfileStore, ReadersNeverSeeAHalfWrittenFile) {
    const int a = make("a");
    const int b = make("b");
    std::atomic<bool> stop{false};
    std::atomic<int> failedReads{0};
    std::thread reader([&] {
        // Each thread has a store of its own, so they share nothing but the files on disk.
        orvane::anchor::Store mine(root);
        while (!stop.load())
            try {
                mine.load(a);
            } catch (const std::exception&) {
                // An exception must not leave the thread function, as that would end the process,
                // so failures are counted and checked after the join.
                ++failedReads;
            }
    });
    std::vector<std::thread> writers;
    // Each profile has a single writer, because loading, changing and saving is not one atomic
    // step and two writers could undo each other's change. The id is captured by copy, as the loop
    // variable is gone before the thread ends.
    for (const int id : {a, b})
        writers.emplace_back([&, id] {
            orvane::anchor::Store mine(root);
            for (int round = 0; round < 40; ++round) {
                Profile p = mine.load(id);
                p.settings["makeup_lip"] = round;
                mine.save(p);
            }
        });
    // The writers are joined before the reader is told to stop, so reading goes on until the last
    // save.
    for (std::thread& writer : writers)
        writer.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failedReads.load(), 0);
    // 40 rounds count from 0, so the last value saved is 39.
    EXPECT_EQ(store.load(a).settings.at("makeup_lip"), 39);
    EXPECT_EQ(temporaries(root / std::to_string(a)), 0);
}

} // namespace
