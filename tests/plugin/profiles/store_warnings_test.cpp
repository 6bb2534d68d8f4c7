// The profile store's warnings about damaged files: one line per damaged profile file or
// face-sample file, naming the file and the reason, however often the store is read; the
// profiles listed and the samples read are what they are without a log.

#include "store_fixture.h"

#include "failure_text.h"
#include "profile_samples.h"
#include "profiles/anchor_library.h"
#include "profiles/face_file.h"
#include "profiles/profile_file.h"
#include "profiles/store_warnings.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace orvane::anchor;
using orvane::test::failureText;
using orvane::test::sampleFaces;
using orvane::test::sampleProfile;
namespace fs = std::filesystem;

class StoreWarnings : public orvane::test::StoreTest {
protected:
    void SetUp() override { listen(); }
    // The sink holds a pointer to this fixture, so it must be taken out before the fixture is
    // destroyed, or a later warning would write to freed memory.
    void TearDown() override { setStoreLogSink(nullptr); }
    void listen() {
        setStoreLogSink([this](std::string_view line) { lines.emplace_back(line); });
    }
    // Spells out the whole expected line, so a change to the wording in the store must be made
    // here too.
    std::string profileLine(int id, const std::string& reason) const {
        return "[Norlite anchor] profile " + std::to_string(id) + " skipped: " + profileFile(id).string() + ": " + reason;
    }
    std::string facesLine(int id, const std::string& reason) const {
        return "[Norlite anchor] face samples of profile " + std::to_string(id) + " not used: " + faceFile(id).string() +
               ": " + reason;
    }
    std::vector<std::string> lines;
};

TEST_F(StoreWarnings, EachDamagedProfileFileIsToldOnceAndTheListIsUnchanged) {
    // In a new root the ids follow the order of creation, so "not json" is 2, "wrong id" is 3 and
    // "too large" is 4.
    for (const char* name : {"good", "not json", "wrong id", "too large", "kept"})
        store.create(sampleProfile(name));
    put(profileFile(2), "{ not json");
    std::string moved = contents(profileFile(3));
    put(profileFile(3), moved.replace(moved.find("\"id\": 3"), 7, "\"id\": 7"));
    put(profileFile(4), std::string(262145, ' '));
    fs::create_directories(root / "6"); // a creation that stopped before its profile file: no word

    // Gives the list to compare with. A listing without a sink must not use up the single warning,
    // since the lines are expected once the sink is back.
    setStoreLogSink(nullptr);
    const std::vector<Profile> silent = store.list();
    listen();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(store.list(), silent) << "the log changes nothing of the list";
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_EQ(silent[0].name, "good");
    EXPECT_EQ(silent[1].name, "kept");
    std::sort(lines.begin(), lines.end()); // the folder's order
    EXPECT_EQ(lines, (std::vector<std::string>{profileLine(2, "档案不是有效 JSON"), profileLine(3, "档案编号和文件夹不一致"),
                                               profileLine(4, "档案不存在或读不了")}));

    // Damaged another way: told again, once.
    lines.clear();
    // File 2 was already reported as invalid JSON. The new damage has a different reason, so it
    // earns one more line, and the second listing adds none.
    put(profileFile(2), "");
    store.list();
    store.list();
    EXPECT_EQ(lines, std::vector<std::string>{profileLine(2, "档案文件为空或过大")});
    // Mended: silent, and listed again.
    lines.clear();
    Profile mended = sampleProfile("mended");
    mended.id = 2;
    put(profileFile(2), encodeProfile(mended));
    // Profiles 1 and 5 were sound all along, and the mended 2 makes three.
    EXPECT_EQ(store.list().size(), 3u);
    EXPECT_TRUE(lines.empty());
}

TEST_F(StoreWarnings, EachDamagedFaceFileIsToldOnceAndReadsAsBefore) {
    const int id = store.create(sampleProfile("faces"));
    store.writeFaces(id, sampleFaces(2), "r1");
    put(faceFile(id), "OVAF");
    // The error is thrown on each read; only the log line is held back after the first.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(failureText([&] { store.readFaces(id); }), "脸部登记文件无效");
    // Reads the same damaged file once more, but takes the failure as having no samples instead of
    // throwing. The single line expected below covers all three reads.
    const Gallery gallery = galleryOf(store);
    ASSERT_EQ(gallery.entries.size(), 1u);
    EXPECT_TRUE(gallery.entries[0].samples.empty()) << "the profile stays, without samples";
    EXPECT_EQ(lines, std::vector<std::string>{facesLine(id, "脸部登记文件无效")});

    lines.clear();
    // A file over the size limit reads as empty rather than throwing, so the log line is the only
    // sign of it. The expected text holds the limit as a number and must follow kFaceFileMaxBytes
    // if that changes.
    put(faceFile(id), std::string(kFaceFileMaxBytes + 1, 'x'));
    EXPECT_TRUE(store.readFaces(id).empty());
    EXPECT_TRUE(store.readFaces(id).empty());
    EXPECT_EQ(lines, std::vector<std::string>{facesLine(id, "not a readable regular file of at most 1153552 bytes")});

    lines.clear();
    // A profile without a face file is an ordinary state, so it reads as empty and logs nothing.
    fs::remove(faceFile(id));
    EXPECT_TRUE(store.readFaces(id).empty());
    store.writeFaces(id, sampleFaces(3), "r1");
    EXPECT_EQ(store.readFaces(id), sampleFaces(3));
    EXPECT_TRUE(lines.empty()) << "a missing or sound face file is not told";
}

} // namespace
