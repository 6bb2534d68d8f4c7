// Ownership inspection of an install root: empty roots, this build's recorded installation and
// its repair route, receipts written before the epoch existed, and every refusal of a tampered,
// foreign or unreadable record.
#include "shared/ownership/inspect_ownership.h"

#include "shared/ledger/install_epoch.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/sha256.h"
#include "shared/ownership/recognition.h"
#include "shared/release/payload_identity.h"

#include "ownership_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::kEpochId;
using orvane::test::OwnershipFixture;
using orvane::test::writeText;
using json = nlohmann::json;

const std::string kUnrecorded = "标准插件目录里有Orvane插件文件，但没有安装记录，认不出版本，为安全起见已原样保留，"
                                "没有安装。请点“导出诊断”发给我们处理。";
// The version is inserted exactly as recorded, without trimming. The trailing-blank case below
// relies on this.
std::string unrecognised(const std::string& version) {
    return "检测到本安装器认不出的Orvane旧文件（版本 " + version +
           "，可能是测试版或被改过），为安全起见已原样保留，没有安装。请点“导出诊断”发给我们处理。";
}

TEST(OwnershipInspection, EmptyOrMissingRootIsVerifiedAndEmpty) {
    OwnershipFixture f;
    for (const fs::path& root : {f.root, f.root / "missing"}) {
        const Ownership o = inspectOwnership(root, f.guard(), &f.proof);
        EXPECT_TRUE(o.verified) << o.reason;
        EXPECT_FALSE(o.receiptPresent);
        EXPECT_FALSE(o.epochPresent);
        // The vector has one entry per target even when the root does not exist, so callers can
        // index it by row without checking its size.
        EXPECT_EQ(o.present, std::vector<bool>(targets.size(), false));
    }
}

TEST(OwnershipInspection, RootsWithoutReceiptThatHoldSomethingAreRefused) {
    // No case calls install, so none of these roots has a receipt. Each reason is compared in
    // full, which also pins down which refusal is reported.
    const struct {
        const char* name;
        std::function<void(OwnershipFixture&)> make;
        std::string reason;
    } cases[] = {
        {"no proof", [](OwnershipFixture&) {}, "验证标准插件目录需要受保护目录证明。"},
        {"epoch only", [](OwnershipFixture& f) { writeText(f.epochPath(), epochText(kEpochId)); },
         "无归属记录的安装代次，拒绝覆盖或删除"},
        {"module only", [](OwnershipFixture& f) { writeText(f.target(0), "module"); }, kUnrecorded},
        {"stray file", [](OwnershipFixture& f) { writeText(f.root / "data/notes.txt", "x"); },
         "标准插件目录里有本安装器认不出的文件或文件夹，为安全起见已原样保留，没有安装。"
         "请点“导出诊断”发给我们处理。"},
        {"target is a folder", [](OwnershipFixture& f) { fs::create_directories(f.target(1)); },
         "标准插件目录里有本安装器认不出的文件或文件夹，为安全起见已原样保留，没有安装。"
         "请点“导出诊断”发给我们处理。"},
    };
    for (const auto& c : cases) {
        OwnershipFixture f;
        c.make(f);
        // The case name selects the call here, so renaming "no proof" would silently turn it into
        // an ordinary inspection. Its root is empty, which shows that even an empty root is
        // refused when the proof is null.
        const Ownership o =
            std::string(c.name) == "no proof" ? inspectOwnership(f.root, f.guard(), nullptr) : f.inspect();
        EXPECT_FALSE(o.verified) << c.name;
        EXPECT_EQ(o.reason, c.reason) << c.name;
    }
}

TEST(OwnershipInspection, RecordedInstallationOfThisBuildIsProvedAndGuarded) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    // Drops the paths left over from the installation, so those found below were recorded by the
    // inspection itself.
    f.guarded.clear();
    const Ownership o = f.inspect();
    ASSERT_TRUE(o.verified) << o.reason;
    EXPECT_EQ(o.version, "4.9.10");
    EXPECT_EQ(o.recordedCount, targets.size());
    EXPECT_EQ(o.epochId, kEpochId);
    EXPECT_EQ(o.epochDigest, sha256(readBytes(f.epochPath())));
    EXPECT_EQ(o.receiptDigest, sha256(readBytes(f.receiptPath())));
    for (size_t row = 0; row < targets.size(); ++row) {
        // Some rows are shipped as no file. They count in recordedCount but must be reported as
        // absent with an empty digest; rows that have a file must match the recorded digest.
        EXPECT_EQ(o.present[row], !shippedAsNoFile(row)) << row;
        EXPECT_EQ(o.presentDigests[row], shippedAsNoFile(row) ? "" : o.recordedDigests[row]) << row;
    }
    EXPECT_TRUE(canRemoveReplayAccount(o));
    // This covers rows shipped as no file too: a path that should stay empty is guarded like one
    // that holds a file.
    for (size_t row = 0; row < targets.size(); ++row)
        EXPECT_NE(std::find(f.guarded.begin(), f.guarded.end(), f.target(row)), f.guarded.end()) << row;
    EXPECT_NE(std::find(f.guarded.begin(), f.guarded.end(), f.epochPath()), f.guarded.end());
}

TEST(OwnershipInspection, MissingPayloadFileIsRecognisedThroughTheRecordedDigests) {
    OwnershipFixture f;
    ASSERT_TRUE(f.install().ok);
    // A missing file is treated differently from a changed one. The root stays verified and can be
    // repaired, while changed content at a target is refused in the tampering test below.
    fs::remove(f.target(0));
    const Ownership o = f.inspect();
    EXPECT_TRUE(o.verified) << o.reason;
    EXPECT_FALSE(o.present[0]);
    EXPECT_TRUE(recordedKnownRepair(o));
}

// Edits of a recorded installation of this build and the reason each gives.
TEST(OwnershipInspection, TamperedOrForeignRecordsAreRefused) {
    // Parses the receipt, edits it and writes it back, so the result is well-formed JSON and only
    // the edited member is wrong. The edit is captured by value because the returned function
    // outlives this call.
    const auto editReceipt = [](std::function<void(json&)> edit) {
        return [edit](OwnershipFixture& f) {
            json receipt = f.receipt();
            edit(receipt);
            f.writeReceipt(receipt);
        };
    };
    // Works on the text, for defects that a parsed object cannot hold. The repeated field relies
    // on the text starting with its opening brace, whose place the new prefix takes. The size case
    // pads with blanks to 16,385 bytes, one more than 16 KiB, and needs a receipt shorter than
    // that, or the subtraction would wrap around.
    const auto rawReceipt = [](std::function<std::string(std::string)> edit) {
        return
            [edit](OwnershipFixture& f) { writeText(f.receiptPath(), edit(orvane::test::readText(f.receiptPath()))); };
    };
    const std::string otherManifest(64, 'd');
    // Each edit starts from a valid installation and expects one exact reason. Where an edit
    // breaks several rules, the reason also fixes the order of the checks, so moving a check in
    // inspectOwnership can fail a case here.
    const struct {
        const char* name;
        std::function<void(OwnershipFixture&)> edit;
        std::string reason;
    } cases[] = {
        {"product repeated", rawReceipt([](std::string t) { return "{\"product\": \"x\"," + t.substr(1); }),
         "安装记录重复字段"},
        {"too large", rawReceipt([](std::string t) { return t + std::string(16'385 - t.size(), ' '); }),
         "安装记录不是有效的小型普通文件"},
        {"nested too deep", editReceipt([](json& r) {
             json deep = 1;
             // Wraps the number in 17 arrays, which sit inside the receipt object itself.
             // json::array is spelled out because plain braces around a single json value may copy
             // it instead of nesting it. The value goes into update_manifest, yet the depth is
             // reported rather than a bad manifest.
             for (int i = 0; i < 17; ++i)
                 deep = json::array({deep});
             r["update_manifest"] = deep;
         }),
         "安装记录嵌套过深"},
        {"other product", editReceipt([](json& r) { r["product"] = "orvane-color"; }),
         "安装记录产品、状态或目标根不符"},
        {"not a success", editReceipt([](json& r) { r["success"] = false; }), "安装记录产品、状态或目标根不符"},
        {"other root", editReceipt([](json& r) { r["root"] = "/tmp/elsewhere"; }), "安装记录产品、状态或目标根不符"},
        {"schema 5", editReceipt([](json& r) { r["schema"] = 5; }), "安装记录版本不支持"},
        {"empty version", editReceipt([](json& r) { r["version"] = ""; }), "安装记录版本无效"},
        {"schema 4 without epoch member", editReceipt([](json& r) {
             // The schema number stays at 4 while its three members go. The receipt must be
             // refused for its field count and not be read as an older one that never had them.
             r.erase("installation_epoch");
             r.erase("update_sequence");
             r.erase("update_manifest");
         }),
         "安装记录字段数量无效"},
        {"backup outside the root", editReceipt([](json& r) { r["backup"] = "/tmp/orvane-color-backup-1"; }),
         "安装记录备份路径无效"},
        {"backup is the root", editReceipt([](json& r) { r["backup"] = r["root"]; }), "安装记录备份路径无效"},
        {"relative backup", editReceipt([](json& r) { r["backup"] = "orvane-color-backup-1"; }),
         "安装记录备份路径无效"},
        {"one file fewer", editReceipt([](json& r) { r["files"].erase(r["files"].size() - 1); }),
         "安装记录目标数量不符"},
        {"upper-case digest", editReceipt([](json& r) {
             // Upper case spells the same hash value, but the record accepts one spelling only.
             // The cast to unsigned char is needed because toupper is undefined for negative char
             // values.
             std::string digest = r["files"][1]["sha256"];
             for (char& c : digest)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             r["files"][1]["sha256"] = digest;
         }),
         "安装记录文件身份无效"},
        {"rows swapped", editReceipt([](json& r) { std::swap(r["files"][1], r["files"][2]); }), "安装记录文件身份无效"},
        {"negative size", editReceipt([](json& r) { r["files"][1]["size"] = -1; }), "安装记录文件身份无效"},
        {"file changed on disk", [](OwnershipFixture& f) { writeText(f.target(1), "changed"); },
         "文件已修改或混装，不能按同名删除"},
        {"size differs from the record", editReceipt([](json& r) { r["files"][1]["size"] = 1; }),
         "文件已修改或混装，不能按同名删除"},
        {"epoch of another installation",
         [](OwnershipFixture& f) { writeText(f.epochPath(), epochText(std::string(32, 'e'))); },
         "安装记录与安装代次不匹配"},
        {"epoch removed", [](OwnershipFixture& f) { fs::remove(f.epochPath()); }, "安装版本不受支持或缺少已验证代次"},
        {"version before the epoch", editReceipt([](json& r) { r["version"] = "4.4.9"; }),
         "安装版本不受支持或缺少已验证代次"},
        {"epoch unreadable", [](OwnershipFixture& f) { writeText(f.epochPath(), "{}\n"); }, "安装代次身份无效"},
        {"unbound update with a manifest", editReceipt([](json& r) { r["update_manifest"] = std::string(64, 'd'); }),
         "更新安装清单身份无效"},
        {"bound update without a manifest", editReceipt([](json& r) { r["update_sequence"] = 2; }),
         "更新安装清单身份无效"},
        {"negative update sequence", editReceipt([](json& r) { r["update_sequence"] = -1; }), "更新安装身份无效"},
        {"published Windows release", editReceipt([](json& r) { r["version"] = "4.9.9"; }), unrecognised("4.9.9")},
        {"version with a trailing blank", editReceipt([](json& r) { r["version"] = "4.9.10 "; }),
         unrecognised("4.9.10 ")},
        // A build that is not this one, claiming this version with a receipt that matches its files.
        {"foreign build of this version",
         [](OwnershipFixture& f) {
             // File and record are changed together: the new digest and the size of 14, the length
             // of "another effect", agree with the disk. The comparison of files with the receipt
             // therefore passes, and the refusal has to come from recognising the build.
             writeText(f.target(1), "another effect");
             json r = f.receipt();
             r["files"][1]["sha256"] = sha256(std::string_view("another effect"));
             r["files"][1]["size"] = 14;
             f.writeReceipt(r);
         },
         unrecognised("4.9.10")},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps one edit from leaking into the next.
        OwnershipFixture f;
        ASSERT_TRUE(f.install().ok) << c.name;
        c.edit(f);
        const Ownership o = f.inspect();
        EXPECT_FALSE(o.verified) << c.name;
        EXPECT_EQ(o.reason, c.reason) << c.name;
    }
}

// Receipts this build wrote before it kept an installation epoch.
TEST(OwnershipInspection, EarlierReceiptsOfThisBuildAreProvedButNeverOthers) {
    // Writes the payload and receipt directly instead of calling install, so no epoch file
    // appears. The backup path lies below the root, as the receipt rules demand.
    const auto writeSchema3 = [](OwnershipFixture& f, const std::string& version) {
        for (size_t row = 0; row < targets.size(); ++row)
            writeText(f.target(row), std::string(textOf(OwnershipFixture::payload()[row])));
        const Bytes receipt =
            makeReceipt(f.root, f.root / "orvane-color-backup-0", OwnershipFixture::payload(), version);
        writeText(f.receiptPath(), std::string(textOf(receipt)));
    };
    {
        OwnershipFixture f;
        writeSchema3(f, "4.9.10");
        const Ownership o = f.inspect();
        EXPECT_TRUE(o.verified) << o.reason;
        EXPECT_FALSE(o.epochPresent);
        EXPECT_FALSE(canRemoveReplayAccount(o)); // no epoch: upgraded first, then removable
    }
    {
        OwnershipFixture f;
        writeSchema3(f, "4.9.10");
        // The epoch is valid in itself, but a receipt of this schema cannot refer to one. The pair
        // is refused, whereas a schema 4 receipt is refused when the epoch is missing.
        writeText(f.epochPath(), epochText(kEpochId));
        EXPECT_EQ(f.inspect().reason, "旧安装记录不包含已有代次文件，拒绝覆盖");
    }
    // The two versions fall on either side of a boundary. 4.4.2 is accepted as a version for this
    // schema and fails only because its files are not recognised; 4.4.1 is turned away for the
    // version itself.
    for (const char* version : {"4.4.2", "4.4.1"}) {
        OwnershipFixture f;
        writeSchema3(f, version);
        EXPECT_EQ(f.inspect().reason,
                  std::string(version) == "4.4.2" ? unrecognised(version) : "新版安装记录版本不属于本维护助手")
            << version;
    }
    {
        // Schemas of the old Windows layout list files this payload does not have.
        OwnershipFixture f;
        writeSchema3(f, "4.9.10");
        json r = f.receipt();
        // Only the number changes, while the file list remains the one of this payload. Schema 2
        // is thus still a known schema, unlike 5 above, and is refused because the number of files
        // does not fit its layout.
        r["schema"] = 2;
        f.writeReceipt(r);
        EXPECT_EQ(f.inspect().reason, "安装记录目标数量不符");
    }
}

} // namespace
