// The profile library: one shared gallery per change count, runtimes reconfigured from the store,
// dead runtimes skipped, and the cached ruler check.

#include "profiles/anchor_library.h"

#include "profiles/anchor_runtime.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace orvane::anchor;
using orvane::test::TempFolder;

// Tests the process-wide Library against profiles written to a temporary folder. Profiles go in
// through a Store, and the library is told of them by changed() or attach(); the results are then
// read back through gallery(), the attached runtimes and the ruler check. The Library object is
// shared by all tests here, so the fixture gives it a new root and ruler folder before each one
// and clears the root afterwards.
FaceSample sample(int seed) {
    FaceSample s;
    s.crop.fill(static_cast<uint8_t>(seed));
    s.mesh.fill(static_cast<float>(seed));
    return s;
}

Profile named(const std::string& name) {
    Profile p;
    p.name = name;
    return p;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name is not ASCII, so the tests that use the store also run it over such a
        // path.
        root = temp.path() / "主播档案";
        library.setRoot(root);
        library.setRulerDir(temp.path() / "anchor_ruler");
    }
    // Runs before temp is destroyed, so the singleton does not keep pointing at a deleted folder.
    void TearDown() override { library.setRoot({}); }

    TempFolder temp{"orvane-library"};
    std::filesystem::path root;
    Library& library = Library::instance();
};

TEST_F(LibraryTest, OneGalleryPerChangeCount) {
    Store store = library.store();
    const int a = store.create(named("甲"));
    const int b = store.create(named("乙"));
    store.writeFaces(b, {sample(1), sample(2)}, "");
    library.changed();

    const auto first = library.gallery();
    ASSERT_EQ(first->entries.size(), 2u);
    EXPECT_EQ(first->entries[0].profileId, a);
    // A profile without faces still gets its entry, only with no samples.
    EXPECT_TRUE(first->entries[0].samples.empty());
    EXPECT_EQ(first->entries[1].profileId, b);
    EXPECT_EQ(first->entries[1].samples.size(), 2u);
    // Compares the pointers, not the contents: a second gallery with equal entries would fail
    // here.
    EXPECT_EQ(library.gallery(), first) << "shared until something changes";

    library.setRoot(root); // the same root: no change
    EXPECT_EQ(library.gallery()->stamp, first->stamp);

    library.changed();
    const auto second = library.gallery();
    // Nothing on disk changed between the two fetches, so the stamp follows calls of changed() and
    // not the content.
    EXPECT_GT(second->stamp, first->stamp);
}

TEST_F(LibraryTest, RuntimesAreReconfiguredFromTheStore) {
    Store store = library.store();
    const int id = store.create(named("丙"));
    store.writeFaces(id, {sample(3)}, "");
    store.setDefault(id);
    Options options;
    options.autoSwitch = true;
    store.setOptions(options);
    std::filesystem::create_directories(temp.path() / "anchor_ruler");
    orvane::test::writeBytes(temp.path() / "anchor_ruler" / "meta.txt", "");

    auto runtime = std::make_shared<Runtime>();
    auto gone = std::make_shared<Runtime>();
    library.attach(gone);
    library.attach(runtime);
    EXPECT_EQ(runtime->effectiveDefault(), id);
    EXPECT_TRUE(runtime->wantRecognition());

    // This drops the test's only reference to the runtime; the library must then leave it out of
    // the list rather than return a null entry.
    gone.reset();
    const auto alive = library.runtimes();
    EXPECT_EQ(std::count(alive.begin(), alive.end(), runtime), 1);
    for (const auto& r : alive)
        EXPECT_NE(r, nullptr);

    // Without a root store() throws, while gallery() still answers with an empty gallery.
    // refreshAll() must carry the loss to the attached runtime, whose autoSwitch was on until now.
    library.setRoot({});
    EXPECT_FALSE(library.ready());
    EXPECT_THROW(library.store(), std::runtime_error);
    library.refreshAll();
    const Status s = runtime->status(0);
    EXPECT_FALSE(s.autoSwitch);
    EXPECT_FALSE(s.available);
    EXPECT_EQ(library.gallery()->entries.size(), 0u);
}

TEST_F(LibraryTest, TheRulerCheckIsCachedPerFolder) {
    // SetUp only names this ruler folder; the test has not created it, so the check fails and the
    // tag is empty.
    EXPECT_FALSE(library.rulerOk());
    EXPECT_EQ(library.rulerTag(), "");
    const std::filesystem::path good = temp.path() / "good_ruler";
    orvane::test::writeRulerFolder(good, orvane::test::usableRuler(8));
    library.setRulerDir(good);
    EXPECT_TRUE(library.rulerOk()) << "another folder is checked again";
    EXPECT_EQ(library.rulerTag(), rulerVersion(good.string()));
    std::filesystem::remove(good / "ref.bin");
    // The folder is no longer complete, but its path is the same, so the earlier answer stands.
    EXPECT_TRUE(library.rulerOk()) << "cached";
}

} // namespace

namespace {

// Workers fetch the gallery while the panel changes profiles and options (run under TSan).
TEST_F(LibraryTest, GalleriesAndRefreshesFromSeveralThreads) {
    Store store = library.store();
    store.writeFaces(store.create(named("丁")), {sample(4)}, "");
    auto runtime = std::make_shared<Runtime>();
    library.attach(runtime);
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; ++k)
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                const auto g = library.gallery();
                // In a lambda a failed ASSERT leaves only that thread's function; the joins below
                // still run.
                ASSERT_NE(g, nullptr);
                (void)library.rulerOk();
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 40; ++i) {
            library.changed();
            library.refreshAll();
        }
    });
    // The threads use locals and the fixture by reference, so they must end before the test does.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(library.gallery()->entries.size(), 1u);
}

} // namespace
