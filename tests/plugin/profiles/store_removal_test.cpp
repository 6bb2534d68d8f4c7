/*
 * Exercises the three ways a store deletes: remove for one profile, removeStrict for one profile
 * with its leftover temporary files, and removeAll for the whole root. Faults are injected by file
 * name through a hook that lasts to the end of its block, so the next call on the same profile
 * runs without it. After each failure the tests look at which files are still there, because the
 * order of deletion decides what the user can still recover.
 */
#include "store_fixture.h"

#include "failure_text.h"
#include "platform/file_faults.h"
#include "profile_samples.h"

#include <string>

namespace {

using namespace orvane::anchor;
using orvane::test::failureText;
using orvane::test::sampleFaces;
using orvane::test::sampleProfile;
using platform_files::FileCall;
using platform_files::ScopedFaultHook;
namespace fs = std::filesystem;

// Fails the given call on the entry of that name with EBUSY, as a file held open elsewhere does.
ScopedFaultHook failOn(FileCall failing, std::string target) {
    // Both values are captured by copy, since the hook outlives this function's parameters. A
    // return of 0 lets the call go ahead.
    return ScopedFaultHook([failing, target](FileCall call, std::string_view name) {
        return call == failing && name == target ? EBUSY : 0;
    });
}

class StoreRemoval : public orvane::test::StoreTest {
protected:
    int makeWithFaces(const std::string& name) {
        const int id = store.create(sampleProfile(name));
        store.writeFaces(id, sampleFaces(1), "r");
        return id;
    }
};

TEST_F(StoreRemoval, LenientRemove) {
    const int id = makeWithFaces("gone");
    put(root / std::to_string(id) / "note.txt", "kept");
    store.remove(id);
    EXPECT_EQ(failureText([&] { store.load(id); }), "档案不存在或读不了");
    EXPECT_TRUE(fs::exists(root / std::to_string(id) / "note.txt")); // a folder that is not empty stays
    EXPECT_FALSE(fs::exists(faceFile(id)));

    const int other = makeWithFaces("held");
    {
        const auto hook = failOn(FileCall::Remove, "档案.json");
        EXPECT_EQ(failureText([&] { store.remove(other); }), "档案删除失败");
    }
    // A failed removal must leave a profile that still loads.
    EXPECT_EQ(store.load(other).name, "held");
    EXPECT_EQ(failureText([&] { store.remove(other + 10); }), "档案不存在或读不了");
}

TEST_F(StoreRemoval, StrictRemoveDeletesLeftoversFirst) {
    const int id = makeWithFaces("strict");
    const fs::path folder = root / std::to_string(id);
    put(folder / "档案.json.tmp3", "left");
    put(folder / "脸.bin.tmp12", "left");
    put(folder / "x.tmpfile", "left");
    put(folder / "x.TMP", "not ours");
    fs::create_symlink(temp.path(), folder / "link.tmp");
    // The three counted names hold ".tmp" in lower case. The upper-case name and the link are
    // neither counted nor deleted, so the folder stays too.
    EXPECT_EQ(store.removeStrict(id), 3);
    EXPECT_FALSE(fs::exists(profileFile(id)));
    EXPECT_TRUE(fs::exists(folder / "x.TMP"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.tmp"));
    EXPECT_TRUE(fs::exists(temp.path())); // the link's target is untouched

    const int bare = store.create(sampleProfile("no faces"));
    // The result counts leftovers only, so deleting the profile file itself still gives 0.
    EXPECT_EQ(store.removeStrict(bare), 0);
    EXPECT_FALSE(fs::exists(root / std::to_string(bare)));
}

TEST_F(StoreRemoval, StrictRemoveStopsAtTheFirstFailure) {
    const int id = makeWithFaces("stuck");
    put(root / std::to_string(id) / "档案.json.tmp9", "left");
    {
        // The three blocks fail one stage each, in the order of deletion: leftovers, then the face
        // file, then the profile file. The profile goes last so that it can still be listed and
        // removed again after a failure.
        const auto hook = failOn(FileCall::Remove, "档案.json.tmp9");
        EXPECT_EQ(failureText([&] { store.removeStrict(id); }), "档案临时文件删不掉，档案没删");
    }
    EXPECT_TRUE(fs::exists(faceFile(id)));
    {
        const auto hook = failOn(FileCall::Remove, "脸.bin");
        EXPECT_EQ(failureText([&] { store.removeStrict(id); }),
                  "脸部登记文件删不掉（可能被占用），档案没删，请关掉占用的程序再试");
    }
    EXPECT_EQ(store.load(id).faceCount, 1);
    {
        const auto hook = failOn(FileCall::Remove, "档案.json");
        EXPECT_EQ(failureText([&] { store.removeStrict(id); }), "脸部登记已删，档案文件删不掉");
    }
    EXPECT_FALSE(fs::exists(faceFile(id)));
    // The count follows the missing face file, although the profile file was never rewritten.
    EXPECT_EQ(store.load(id).faceCount, 0);
    // The leftover went during the second attempt, so there is none to count now.
    EXPECT_EQ(store.removeStrict(id), 0);
}

TEST_F(StoreRemoval, RemoveAllWipesTheRoot) {
    EXPECT_EQ(store.removeAll(), 0u); // no root yet
    makeWithFaces("a");
    makeWithFaces("b");
    store.setOptions(Options{});
    EXPECT_EQ(store.removeAll(), 5u); // two profile files, two face files, the options file
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(root.parent_path()));
}

TEST_F(StoreRemoval, RemoveAllReportsWhatIsLeft) {
    const int id = makeWithFaces("busy");
    {
        const auto hook = failOn(FileCall::Remove, "脸.bin");
        // Three things are still on disk: the face file, the profile folder that holds it, and the
        // root.
        EXPECT_EQ(failureText([&] { store.removeAll(); }), "有 3 项没删掉（可能被占用），请关掉占用的程序再点一次");
    }
    EXPECT_TRUE(fs::exists(faceFile(id)));
    // Unlike removeStrict, removeAll carries on past a failure and deletes what it can.
    EXPECT_FALSE(fs::exists(profileFile(id)));
}

TEST_F(StoreRemoval, RemoveAllRefusesAnyOtherFolder) {
    // The last folder name is wrong here, so nothing may be deleted, not even a real profile.
    Store elsewhere(temp.path() / "profiles");
    elsewhere.create(sampleProfile("kept"));
    EXPECT_EQ(failureText([&] { elsewhere.removeAll(); }), "目录名不是 客户方案/主播档案，拒绝删除");
    EXPECT_EQ(elsewhere.list().size(), 1u);
}

} // namespace
