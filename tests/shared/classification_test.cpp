// Classification of an existing standard folder, read through fake callbacks over an in-memory
// folder: nothing installed, a frozen release verified file by file, or the first failed check.
#include "shared/ledger/classification.h"

#include "shared/ledger/install_epoch.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using namespace orvane_retire;
using nlohmann::json;

// The root written into every receipt here and passed to `classify`; the two must agree, or the
// check of the target folder fails before any later one is reached.
const std::string kRoot = "/home/u/.config/obs-studio/plugins/orvane-prismo";
const std::string kEpoch = "00112233445566778899aabbccddeeff";
const std::string kReceipt(orvane_install::installationReceiptTarget);
const std::string kEpochFile(orvane_install::epochTarget);

std::string row(size_t index) {
    return std::string(orvane_install::targets[index].path);
}
// The text differs for each row, so the digests differ too and a file recorded under the wrong row
// cannot pass for the right one.
std::string content(size_t index) {
    return "contents of row " + std::to_string(index);
}

// The in-memory folder. Keys are paths relative to the root, spelled as in the payload targets,
// and a path that is not a key does not exist.
struct Folder {
    std::map<std::string, std::string> files;
    std::set<std::string> undecidable; // exists() throws for these

    // The callbacks capture `this`, so the folder must outlive the `Access` and must not be moved
    // while it is in use. They read the maps at call time, so later changes to `files` are seen.
    Access access() const {
        Access access;
        access.exists = [this](const std::string& path) {
            if (undecidable.count(path))
                throw std::runtime_error("无法核对旧版文件");
            return files.count(path) != 0;
        };
        // The limit is inclusive: a text of exactly `limit` bytes is returned and one byte more
        // throws. A path that is not in the map throws `std::out_of_range` from `at`.
        access.read = [this](const std::string& path, uint64_t limit) {
            const std::string& text = files.at(path);
            if (text.size() > limit)
                throw std::runtime_error("旧版文件大小超出范围，未修改");
            return std::vector<uint8_t>(text.begin(), text.end());
        };
        access.digest = [this](const std::string& path) {
            const std::string& text = files.at(path);
            return Access::Digest{text.size(), orvane_install::sha256(text)};
        };
        return access;
    }
};

// Builds a release's manifest from the digests of its first `count` rows, in row order, as the
// receipts list them. The catalog and the fake folders thus share one source, `content`, and agree
// without any digest written out by hand.
std::string manifestOfRows(size_t count) {
    std::vector<std::string> digests;
    for (size_t i = 0; i < count; ++i)
        digests.push_back(orvane_install::sha256(content(i)));
    return payloadManifest(digests);
}

// Two frozen releases: one with the first two rows, one with all four.
const std::vector<FrozenRelease> kCatalog{{"4.6.2", 2, manifestOfRows(2)}, {"4.7.3", 4, manifestOfRows(4)}};

// A receipt with the eight members of a local release and neither of the two update members. The
// tests start from this valid form and spoil one thing at a time, so the reason they get back
// belongs to that change.
json receiptOf(size_t fileCount, const std::string& version) {
    json files = json::array();
    for (size_t i = 0; i < fileCount; ++i)
        files.push_back(
            {{"path", row(i)}, {"size", content(i).size()}, {"sha256", orvane_install::sha256(content(i))}});
    return {{"backup", kRoot + "/orvane-color-backup-1"},
            {"files", files},
            {"installation_epoch", kEpoch},
            {"product", "orvane-prismo"},
            {"root", kRoot},
            {"schema", 4},
            {"success", true},
            {"version", version}};
}

// A folder that passes every check: the recorded rows, a receipt that describes them and an epoch
// file with the receipt's epoch. With 2 files, rows 2 and 3 are absent, which the check for
// unrecorded payload files needs.
Folder frozenFolder(size_t fileCount, const std::string& version) {
    Folder folder;
    for (size_t i = 0; i < fileCount; ++i)
        folder.files[row(i)] = content(i);
    folder.files[kReceipt] = receiptOf(fileCount, version).dump(2) + "\n";
    folder.files[kEpochFile] = orvane_install::epochText(kEpoch);
    return folder;
}

// Uses the two made-up releases unless a test passes its own catalog, so the results do not depend
// on what the build itself freezes.
Verdict classifyFolder(const Folder& folder, Catalog catalog = kCatalog) {
    return classify(kRoot, folder.access(), catalog);
}

TEST(Classification, EmptyOrUnrelatedFolderHoldsNothing) {
    Folder folder;
    EXPECT_EQ(classifyFolder(folder).kind, nothing_installed);
    // Neither path is a payload target, and `data/other.effect` shows that sharing the `data`
    // folder with the product is not enough to count.
    folder.files["notes.txt"] = "x";
    folder.files["data/other.effect"] = "x";
    const Verdict verdict = classifyFolder(folder);
    EXPECT_EQ(verdict.kind, nothing_installed);
    EXPECT_EQ(verdict.releaseIndex, -1);
    EXPECT_EQ(verdict.reason, "");
    EXPECT_EQ(verdict.receiptDigest, "");
}

TEST(Classification, ProductFilesWithoutAReceipt) {
    // One stray file is enough, whether it is the epoch file, the last row of the larger release
    // or the first row. The content "x" matches nothing, so the path alone decides.
    for (const std::string& path : {kEpochFile, row(3), row(0)}) {
        Folder folder;
        folder.files[path] = "x";
        const Verdict verdict = classifyFolder(folder);
        EXPECT_EQ(verdict.kind, unrecognised);
        EXPECT_EQ(verdict.reason, "插件文件没有安装记录") << path;
    }
}

TEST(Classification, FrozenReleasesAreVerified) {
    // The third value is the position in `kCatalog`, which the verdict must report: two files with
    // 4.6.2 give 0, four files with 4.7.3 give 1.
    for (const auto& [count, version, index] : {std::tuple{size_t{2}, "4.6.2", 0}, std::tuple{size_t{4}, "4.7.3", 1}}) {
        const Folder folder = frozenFolder(count, version);
        const Verdict verdict = classifyFolder(folder);
        EXPECT_EQ(verdict.kind, frozen_release) << verdict.reason;
        EXPECT_EQ(verdict.releaseIndex, index);
        EXPECT_EQ(verdict.version, version);
        EXPECT_EQ(verdict.reason, "");
        // The digest covers the receipt's exact bytes, with the indentation and the final newline
        // that `frozenFolder` writes.
        EXPECT_EQ(verdict.receiptDigest, orvane_install::sha256(folder.files.at(kReceipt)));
        EXPECT_FALSE(verdict.present);
    }
}

TEST(Classification, ThisBuildFreezesNoEarlierRelease) {
    // The folder is the one that passes with `kCatalog`; only the catalog differs. The version
    // read from the receipt is still reported with the refusal.
    const Verdict verdict = classifyFolder(frozenFolder(2, "4.6.2"), frozenReleases());
    EXPECT_EQ(verdict.kind, unrecognised);
    EXPECT_EQ(verdict.reason, "安装记录版本不在可自动替换的已发布版本内");
    EXPECT_EQ(verdict.version, "4.6.2");
}

TEST(Classification, MemberOrderDoesNotMatterButRepeatsDo) {
    Folder folder = frozenFolder(2, "4.6.2");
    // `json` keeps its members sorted by name, so the reversed order would be lost in it;
    // `ordered_json` keeps the order of insertion.
    nlohmann::ordered_json reversed;
    const json receipt = receiptOf(2, "4.6.2");
    for (auto it = receipt.rbegin(); it != receipt.rend(); ++it)
        reversed[it.key()] = *it;
    folder.files[kReceipt] = reversed.dump();
    EXPECT_EQ(classifyFolder(folder).kind, frozen_release);

    // Cuts off the closing brace and appends `version` a second time with the same value. The
    // repeat is refused although both agree, so the check has to happen while parsing: a parsed
    // object holds one value per name.
    folder.files[kReceipt] = reversed.dump().substr(0, reversed.dump().size() - 1) + ",\"version\":\"4.6.2\"}";
    EXPECT_EQ(classifyFolder(folder).reason, "安装记录格式无效");
}

// The receipt text of the two-row release changed by `edit`.
std::string editedReceipt(const std::function<void(json&)>& edit) {
    json receipt = receiptOf(2, "4.6.2");
    edit(receipt);
    return receipt.dump(2);
}

// Each case breaks the receipt in one place and expects the reason of the first check that
// notices. The cases run roughly in the order of the checks: form and nesting, members, product
// and state, root, types, update members, version, file count, file entries, manifest.
TEST(Classification, ReceiptChecksInOrder) {
    struct Case {
        const char* name;
        std::string receipt;
        std::string reason;
    };
    // The outer object counts as a level: with 8 arrays inside it makes nine, which is too deep.
    // The case with 7 arrays makes eight, gets past the depth check and fails on its members
    // instead.
    const std::string nested = "{\"a\":" + std::string(8, '[') + "1" + std::string(8, ']') + "}";
    // Some cases pin down a narrow rule. `4.0` compares equal to `4` in this JSON library, so the
    // schema's number type has to be checked as well. One update member without the other counts
    // as wrong members, not as an online update.
    const Case cases[] = {
        {"top level array", "[1]", "安装记录格式无效"},
        {"eight levels", "{\"a\":" + std::string(7, '[') + "1" + std::string(7, ']') + "}", "安装记录字段不符"},
        {"nine levels", nested, "安装记录嵌套过深"},
        {"nesting decides before a repeat", "{\"a\":1,\"a\":" + std::string(8, '[') + "1" + std::string(8, ']') + "}",
         "安装记录嵌套过深"},
        {"member missing", editedReceipt([](json& r) { r.erase("backup"); }), "安装记录字段不符"},
        {"member extra", editedReceipt([](json& r) { r["note"] = 1; }), "安装记录字段不符"},
        {"one update member only", editedReceipt([](json& r) { r["update_sequence"] = 0; }), "安装记录字段不符"},
        {"schema 4.0", editedReceipt([](json& r) { r["schema"] = 4.0; }), "安装记录产品或状态不符"},
        {"schema 3", editedReceipt([](json& r) { r["schema"] = 3; }), "安装记录产品或状态不符"},
        {"other product", editedReceipt([](json& r) { r["product"] = "prismo"; }), "安装记录产品或状态不符"},
        {"not successful", editedReceipt([](json& r) { r["success"] = false; }), "安装记录产品或状态不符"},
        {"root not a string", editedReceipt([](json& r) { r["root"] = 1; }), "安装记录目标目录不符"},
        {"other root", editedReceipt([](json& r) { r["root"] = "/home/u/.config/obs-studio/plugins"; }),
         "安装记录目标目录不符"},
        {"root in other case",
         editedReceipt([](json& r) { r["root"] = "/home/U/.config/obs-studio/plugins/orvane-prismo"; }),
         "安装记录目标目录不符"},
        {"backup not a string", editedReceipt([](json& r) { r["backup"] = nullptr; }), "安装记录字段类型不符"},
        {"epoch not a string", editedReceipt([](json& r) { r["installation_epoch"] = 7; }), "安装记录字段类型不符"},
        {"online update", editedReceipt([](json& r) {
             // A sequence other than 0 is enough to mark an online update, even with an empty
             // manifest.
             r["update_sequence"] = 1;
             r["update_manifest"] = "";
         }),
         "安装记录带有在线更新，不属于已冻结的本地发布"},
        {"update manifest", editedReceipt([](json& r) {
             // The opposite half: the sequence is 0, and the manifest text alone marks the update.
             r["update_sequence"] = 0;
             r["update_manifest"] = std::string(64, 'a');
         }),
         "安装记录带有在线更新，不属于已冻结的本地发布"},
        {"unknown version", editedReceipt([](json& r) { r["version"] = "4.5.0"; }),
         "安装记录版本不在可自动替换的已发布版本内"},
        {"one file too few", editedReceipt([](json& r) { r["files"].erase(1); }), "安装记录文件数量不符"},
        {"files not a list", editedReceipt([](json& r) { r["files"] = json::object(); }), "安装记录文件数量不符"},
        {"file with a fourth member", editedReceipt([](json& r) { r["files"][1]["mode"] = 1; }),
         "安装记录文件身份无效"},
        {"file at another path", editedReceipt([](json& r) { r["files"][0]["path"] = "bin/64bit/other.so"; }),
         "安装记录文件身份无效"},
        {"negative size", editedReceipt([](json& r) { r["files"][0]["size"] = -1; }), "安装记录文件身份无效"},
        {"upper-case digest", editedReceipt([](json& r) {
             // An upper-case letter makes the digest malformed, so the entry is refused before any
             // manifest is compared. The next case has a well-formed digest of other content and
             // gets as far as the manifest, hence its different reason.
             std::string digest = r["files"][0]["sha256"];
             digest[0] = 'A';
             r["files"][0]["sha256"] = digest;
         }),
         "安装记录文件身份无效"},
        {"digest of other content",
         editedReceipt([](json& r) { r["files"][1]["sha256"] = orvane_install::sha256("x"); }),
         "安装记录文件清单与已发布版本不符"},
    };
    for (const Case& c : cases) {
        Folder folder = frozenFolder(2, "4.6.2");
        folder.files[kReceipt] = c.receipt;
        const Verdict verdict = classifyFolder(folder);
        EXPECT_EQ(verdict.kind, unrecognised) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
        EXPECT_EQ(verdict.releaseIndex, -1) << c.name;
        // The receipt's digest is reported for refused receipts too, even for `[1]`, so a refusal
        // can still be tied to the exact bytes that were read.
        EXPECT_EQ(verdict.receiptDigest, orvane_install::sha256(c.receipt)) << c.name;
    }
}

TEST(Classification, FolderAndRootSpellings) {
    Folder folder = frozenFolder(2, "4.6.2");
    // The receipt's root ends in two slashes and the folder passed in ends in one; both still name
    // `kRoot`. The update members may be present when they hold 0 and an empty text, which counts
    // the same as leaving both out.
    folder.files[kReceipt] = editedReceipt([](json& r) {
        r["root"] = kRoot + "//";
        r["update_sequence"] = 0;
        r["update_manifest"] = "";
    });
    EXPECT_EQ(classify(kRoot + "/", folder.access(), kCatalog).kind, frozen_release);
}

// The receipt is valid in these cases, except for its size in one of them, so what is tested is
// the folder around it: recorded files, payload files beyond the record, the epoch, size limits
// and errors from the callbacks.
TEST(Classification, FilesOnDiskAndTheEpoch) {
    struct Case {
        const char* name;
        std::function<void(Folder&)> change;
        std::string reason;
    };
    // The upper-case epoch has the same digits as `kEpoch`, so only its letter case is refused.
    // The oversized files gain nothing but spaces, which JSON allows after the value, so the limit
    // passed to `read` decides. Row 2 is not part of the two-file release but is still looked up,
    // and the exception becomes the verdict's reason instead of leaving `classify`.
    const Case cases[] = {
        {"recorded file missing", [](Folder& f) { f.files.erase(row(1)); }, "已发布版本的文件缺失"},
        {"recorded file changed", [](Folder& f) { f.files[row(0)] += "!"; }, "插件文件已被修改"},
        {"later payload file", [](Folder& f) { f.files[row(3)] = "x"; }, "有安装记录以外的同名插件文件"},
        {"no epoch", [](Folder& f) { f.files.erase(kEpochFile); }, "缺少安装代次"},
        {"upper-case epoch",
         [](Folder& f) { f.files[kEpochFile] = "{\"id\":\"00112233445566778899AABBCCDDEEFF\",\"schema\":1}\n"; },
         "安装代次身份无效"},
        {"other epoch", [](Folder& f) { f.files[kEpochFile] = orvane_install::epochText(std::string(32, 'f')); },
         "安装代次与安装记录不符"},
        {"oversized epoch", [](Folder& f) { f.files[kEpochFile] += std::string(600, ' '); },
         "旧版文件大小超出范围，未修改"},
        {"oversized receipt", [](Folder& f) { f.files[kReceipt] += std::string(0x4000, ' '); },
         "旧版文件大小超出范围，未修改"},
        {"undecidable file", [](Folder& f) { f.undecidable.insert(row(2)); }, "无法核对旧版文件"},
    };
    for (const Case& c : cases) {
        Folder folder = frozenFolder(2, "4.6.2");
        c.change(folder);
        const Verdict verdict = classifyFolder(folder);
        EXPECT_EQ(verdict.kind, unrecognised) << c.name;
        EXPECT_EQ(verdict.reason, c.reason) << c.name;
        EXPECT_EQ(verdict.releaseIndex, -1) << c.name;
    }
}

TEST(Classification, LastCatalogRecordOfAVersionWins) {
    // The first record expects four files and would refuse this two-file folder on its count. Only
    // the second fits, so index 1 shows which of the two was used.
    const std::vector<FrozenRelease> catalog{{"4.6.2", 4, manifestOfRows(4)}, {"4.6.2", 2, manifestOfRows(2)}};
    const Verdict verdict = classifyFolder(frozenFolder(2, "4.6.2"), catalog);
    EXPECT_EQ(verdict.kind, frozen_release) << verdict.reason;
    EXPECT_EQ(verdict.releaseIndex, 1);
}

} // namespace
