// The panel's profile writes on a disk with no room left: a small tmpfs filled to the last byte
// holds the profile store. A save, a new profile and a live enrolment are each refused with a
// sentence that says the disk is full; the profile and face files stay as they were, nothing
// half-written or empty is left behind, and the same requests succeed once room is made.
#include "profile_rig.h"
#include "small_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kDiskFull = "磁盘满了，没能存进主播档案；原来的档案和登记的脸都没有改动。请清出一些空间再试。";

std::string bytesOf(const fs::path& file) {
    std::string bytes(size_t(fs::file_size(file)), '\0');
    std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// Every entry under the store's root, as paths relative to it.
std::vector<std::string> entriesOf(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out.push_back(entry.path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

void enrol(ProfileRig& rig, int32_t id, int seed) {
    const double t = anchorSeconds();
    rig.runtime->startEnroll(id, t);
    for (int i = 0; i < 24; ++i)
        rig.runtime->addEnrollSample(sampleFace(seed + i), t + 0.1 * i);
    pollAnchor(*rig.panel, false);
}

} // namespace

TEST(FullDisk, ProfileWritesAreRefusedWholeAndSaySoThenSucceedOnceThereIsRoom) {
    SmallVolume volume(2048);
    if (!volume.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    ProfileRig rig;
    const fs::path root = volume.path() / "客户方案" / "主播档案";
    rig.library.setRoot(root);
    const int32_t a = rig.stored("小雅", 24);
    const fs::path profileFile = root / std::to_string(a) / "档案.json";
    const fs::path faceFile = root / std::to_string(a) / "脸.bin";
    const std::string profileBefore = bytesOf(profileFile);
    const std::string facesBefore = bytesOf(faceFile);
    const std::vector<std::string> entriesBefore = entriesOf(root);
    rig.filter.outsideChange("face_smooth_strength", 77); // a change to save over the stored settings

    ASSERT_LT(volume.fill(), 4096u);
    const auto saved = rig.act("profile.overwrite", {{"profile", a}});
    EXPECT_EQ(statusOf(saved), "rejected");
    EXPECT_EQ(answerText(saved), kDiskFull);
    const auto created = rig.act("profile.create", {{"name", "新人"}, {"noEnroll", true}});
    EXPECT_EQ(statusOf(created), "rejected");
    EXPECT_EQ(answerText(created), kDiskFull);
    enrol(rig, a, 100);
    EXPECT_EQ(rig.panel->profiles.notice, "登记没保存：" + kDiskFull);

    EXPECT_EQ(bytesOf(profileFile), profileBefore);
    EXPECT_EQ(bytesOf(faceFile), facesBefore);
    EXPECT_EQ(entriesOf(root), entriesBefore) << "no temporary file and no empty profile folder";
    EXPECT_EQ(rig.store().list().size(), 1u);

    volume.makeRoom();
    EXPECT_EQ(statusOf(rig.act("profile.overwrite", {{"profile", a}})), "ok");
    EXPECT_NE(bytesOf(profileFile), profileBefore);
    EXPECT_EQ(statusOf(rig.act("profile.create", {{"name", "新人"}, {"noEnroll", true}})), "ok");
    enrol(rig, a, 300);
    EXPECT_EQ(rig.panel->profiles.notice, "脸已登记好（24 张），可以换下一个主播了");
    EXPECT_NE(bytesOf(faceFile), facesBefore);
    EXPECT_EQ(rig.store().list().size(), 2u);
}
