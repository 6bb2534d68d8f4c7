// The walk that refuses anything in an install root the ledger does not know.
#include "shared/ledger/payload_targets.h"
#include "shared/ownership/ownership.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane::test::writeText;

// Compared in full, so a change to the product's wording must be made here too.
const std::string kUnknown = "标准插件目录里有本安装器认不出的文件或文件夹，为安全起见已原样保留，没有安装。"
                             "请点“导出诊断”发给我们处理。";

// The proof's callback captures this, so a Root must stay where it was built and not be copied or
// moved. The scratch folder is declared first because the root path is built from it.
struct Root {
    ScratchFolder scratch;
    fs::path root = scratch / "root";
    std::vector<fs::path> inspected;
    TrustedReceiptProof proof{[this](const fs::path& path) { inspected.push_back(path); }};

    // Gives the text of the refusal, or an empty string when the walk accepts the tree.
    std::string walk() {
        return failureText([&] { verifyReplayContents(root, proof); });
    }
    // One-letter contents are enough for the walk to pass, because it goes by names and file types
    // and leaves the contents to other checks.
    void fullInstall() {
        for (size_t row = 0; row < targets.size(); ++row)
            writeText(root / targetPath(row), "x");
        writeText(root / receiptTarget, "{}");
        writeText(root / epochTarget, "{}");
    }
};

TEST(ReplayContents, KnownEntriesAndBackupFoldersPass) {
    Root r;
    EXPECT_EQ(r.walk(), ""); // no root at all
    // A missing root is accepted after a look at the root path alone.
    EXPECT_EQ(r.inspected, std::vector<fs::path>{r.root});
    r.fullInstall();
    // A backup folder is accepted whatever it holds, and not entered.
    writeText(r.root / "orvane-color-backup-20261216" / "kept-inside" / "else", "x");
    // The bare prefix, with nothing after the hyphen, is accepted as well.
    fs::create_directories(r.root / "orvane-color-backup-");
    r.inspected.clear();
    EXPECT_EQ(r.walk(), "");
    for (const fs::path& path : r.inspected)
        EXPECT_EQ(path.string().find("kept-inside"), std::string::npos) << path;
    // Shows that the walk did record paths, so the loop above cannot pass merely because the list
    // is empty.
    EXPECT_NE(std::find(r.inspected.begin(), r.inspected.end(), r.root / targetPath(0)), r.inspected.end());
}

TEST(ReplayContents, UnknownOrMisshapenEntriesAreRefused) {
    // Names are compared with case and must have the right type. The backup prefix counts just
    // directly under the root: on a file there it has its own message, and one level down it is an
    // ordinary unknown name.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> lay;
        std::string message;
    } cases[] = {
        {"stray text file", [](const fs::path& root) { writeText(root / "data" / "notes.txt", "x"); }, kUnknown},
        {"upper-case folder", [](const fs::path& root) { fs::create_directories(root / "DATA"); }, kUnknown},
        {"folder at a file's name", [](const fs::path& root) { fs::create_directories(root / receiptTarget); },
         kUnknown},
        {"file at a folder's name", [](const fs::path& root) { writeText(root / "bin", "x"); }, kUnknown},
        {"link at a file's name",
         [](const fs::path& root) {
             fs::create_directories(root / "data");
             writeText(root / "elsewhere-target", "x");
             fs::create_symlink(root / "elsewhere-target", root / epochTarget);
         },
         kUnknown},
        {"backup name on a file", [](const fs::path& root) { writeText(root / "orvane-color-backup-1", "x"); },
         "安装备份目录身份无效。"},
        {"backup name deeper down",
         [](const fs::path& root) { fs::create_directories(root / "data" / "orvane-color-backup-1"); }, kUnknown},
    };
    for (const auto& c : cases) {
        Root r;
        fs::create_directories(r.root);
        c.lay(r.root);
        EXPECT_EQ(r.walk(), c.message) << c.name;
    }
}

TEST(ReplayContents, WalkIsBoundedTo512Entries) {
    Root r;
    fs::create_directories(r.root);
    // 511 backup folders and one known folder: 512 entries pass.
    for (int i = 0; i < 511; ++i)
        fs::create_directory(r.root / ("orvane-color-backup-" + std::to_string(i)));
    fs::create_directory(r.root / "data");
    EXPECT_EQ(r.walk(), "");
    // This is entry 513. The folder name is a known one, so the refusal comes from the count, and
    // its message differs from kUnknown.
    fs::create_directory(r.root / "bin");
    EXPECT_EQ(r.walk(), "插件目录内容超过核验上限。");
}

} // namespace
