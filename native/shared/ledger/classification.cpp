/*
 * Decides whether a plug-in folder holds nothing of the product, one frozen release unchanged, or
 * something else. classify runs classifyInto inside a try block, so a failed require, a throwing
 * callback and a JSON error all end in the same handler and become the verdict's reason. Each
 * check leans on the ones before it: the receipt's shape is proved before its members are used,
 * its version selects the catalog record, its digests must reproduce that record's manifest
 * digest, and only then are the files on disk compared with it.
 */
#include "shared/ledger/classification.h"

#include "shared/json/strict_json.h"
#include "shared/ledger/bytes.h"
#include "shared/ledger/install_epoch.h"
#include "shared/ledger/payload_manifest.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace orvane_retire {
namespace {

using nlohmann::json;

// A failed check: ends the classification with its message.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The condition is fully evaluated before the call, so one that looks into JSON has to guard
// itself with && from left to right.
void require(bool holds, const char* reason) {
    if (!holds)
        throw Refusal(reason);
}

const std::set<std::string> kFrozenMembers{"backup",  "files",  "installation_epoch", "product", "root", "schema",
                                           "success", "version"};
// Accepted only as a pair: a receipt with just one of them equals neither permitted set.
const std::set<std::string> kUpdateMembers{"update_manifest", "update_sequence"};
const std::set<std::string> kFileMembers{"path", "sha256", "size"};

// A parsed object keeps one entry per name, so a repetition in the text is invisible here;
// parseReceipt has to refuse it first.
std::set<std::string> memberNames(const json& object) {
    std::set<std::string> names;
    for (const auto& member : object.items())
        names.insert(member.key());
    return names;
}

// A fraction is refused even when whole: 12 passes, while 12.0 is stored as a float and fails both
// tests.
bool isNonNegativeInteger(const json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

// Trailing separators dropped, so that "/a/b/" and "/a/b" name one folder. Names keep their case:
// the folders here are told apart by case.
std::string folderText(std::string text) {
    // The size test keeps the root folder: "/a//" becomes "/a", but "/" stays "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Only excessive depth is given its own message here; a syntax error leaves with the parser's text
// and is caught in classify.
json parseReceipt(const std::vector<uint8_t>& bytes) {
    orvane_json::NotedParse<json> parsed;
    try {
        parsed = orvane_json::parseStrictNoting(orvane_install::textOf(bytes), 8);
    } catch (const orvane_json::StrictError&) {
        throw Refusal("安装记录嵌套过深");
    }
    require(!parsed.repeatedKey && parsed.value.is_object(), "安装记录格式无效");
    return std::move(parsed.value);
}

// Checks 5 to 9 on the receipt object: members, product and state, folder, types, update fields.
void checkReceiptShape(const json& receipt, const std::string& root) {
    std::set<std::string> withUpdate = kFrozenMembers;
    withUpdate.insert(kUpdateMembers.begin(), kUpdateMembers.end());
    const std::set<std::string> names = memberNames(receipt);
    // Must come before the lookups below, because operator[] on a const object requires the key to
    // exist.
    require(names == kFrozenMembers || names == withUpdate, "安装记录字段不符");

    const json& schema = receipt["schema"];
    // The type test is needed beside the comparison, since JSON numbers compare by value and 4.0
    // would equal 4.
    require(schema.is_number_integer() && schema == 4 && receipt["product"] == "orvane-prismo" &&
                receipt["success"] == true,
            "安装记录产品或状态不符");
    require(receipt["root"].is_string() && folderText(receipt["root"].get<std::string>()) == folderText(root),
            "安装记录目标目录不符");
    require(receipt["backup"].is_string() && receipt["version"].is_string() &&
                receipt["installation_epoch"].is_string(),
            "安装记录字段类型不符");
    // The update members are tolerated only in their empty state; a sequence of 1 already refuses
    // the receipt.
    if (names == withUpdate) {
        const json& sequence = receipt["update_sequence"];
        require(sequence.is_number_integer() && sequence == 0 && receipt["update_manifest"] == "",
                "安装记录带有在线更新，不属于已冻结的本地发布");
    }
}

// Check 12: the recorded files, one per target row; returns their sizes and digests.
std::vector<orvane_retire::Access::Digest> recordedFiles(const json& files) {
    // The caller must have checked that files has no more elements than the target table, which is
    // indexed here without a bound check.
    std::vector<Access::Digest> recorded;
    for (size_t row = 0; row < files.size(); ++row) {
        const json& file = files[row];
        // The order matters: the exact member set is proved before the lookups, and is_string
        // before get_ref, which throws on another type. Element 1 must name "data/orvane.effect",
        // so the right files in another order are refused.
        const bool valid = file.is_object() && memberNames(file) == kFileMembers &&
                           file["path"] == std::string(orvane_install::targets[row].path) &&
                           isNonNegativeInteger(file["size"]) && file["sha256"].is_string() &&
                           orvane_install::isLowerHex(file["sha256"].get_ref<const std::string&>(), 64);
        require(valid, "安装记录文件身份无效");
        recorded.push_back({file["size"].get<uint64_t>(), file["sha256"].get<std::string>()});
    }
    return recorded;
}

// A single leftover file is enough to keep a folder without a receipt from counting as empty.
bool anyProductFile(const Access& access) {
    if (access.exists(std::string(orvane_install::epochTarget)))
        return true;
    for (const orvane_install::Target& target : orvane_install::targets)
        if (access.exists(std::string(target.path)))
            return true;
    return false;
}

// Leaves the default kind, nothing_installed, on the early return and sets frozen_release last;
// every other ending is an exception.
void classifyInto(Verdict& verdict, const std::string& root, const Access& access, Catalog catalog) {
    if (!access.exists(std::string(orvane_install::installationReceiptTarget))) {
        require(!anyProductFile(access), "插件文件没有安装记录");
        return;
    }
    const std::vector<uint8_t> bytes = access.read(std::string(orvane_install::installationReceiptTarget), 0x4000);
    // Taken before parsing, so a malformed receipt still leaves its digest in the verdict.
    verdict.receiptDigest = orvane_install::sha256(bytes);
    const json receipt = parseReceipt(bytes);
    checkReceiptShape(receipt, root);

    verdict.version = receipt["version"].get<std::string>();
    for (size_t index = 0; index < catalog.size(); ++index)
        if (catalog[index].version == verdict.version)
            verdict.releaseIndex = static_cast<int32_t>(index);
    // Without a match the index is still -1, which must be stopped before the cast to size_t
    // below.
    require(verdict.releaseIndex >= 0, "安装记录版本不在可自动替换的已发布版本内");
    const FrozenRelease& release = catalog[static_cast<size_t>(verdict.releaseIndex)];

    const json& files = receipt["files"];
    // Bounds every row index used below. A fileCount of 31 passes and 32 does not, although the
    // table has more rows.
    require(files.is_array() && files.size() == release.fileCount && release.fileCount < 32 &&
                release.fileCount <= orvane_install::targets.size(),
            "安装记录文件数量不符");
    const std::vector<Access::Digest> recorded = recordedFiles(files);
    std::vector<std::string> digests;
    for (const Access::Digest& file : recorded)
        digests.push_back(file.sha256);
    // Ties the receipt to the catalog: editing a file and its recorded digest together still
    // changes the manifest digest. Sizes are not part of the manifest and are compared with the
    // files below.
    require(payloadManifest(digests) == release.manifestDigest, "安装记录文件清单与已发布版本不符");

    for (size_t row = 0; row < recorded.size(); ++row) {
        const std::string path(orvane_install::targets[row].path);
        require(access.exists(path), "已发布版本的文件缺失");
        const Access::Digest found = access.digest(path);
        require(found.size == recorded[row].size && found.sha256 == recorded[row].sha256, "插件文件已被修改");
    }
    // With 20 recorded files, rows 20 to 37 must all be absent.
    for (size_t row = recorded.size(); row < orvane_install::targets.size(); ++row)
        require(!access.exists(std::string(orvane_install::targets[row].path)), "有安装记录以外的同名插件文件");

    require(access.exists(std::string(orvane_install::epochTarget)), "缺少安装代次");
    const std::string epochId = orvane_install::readEpoch(access.read(std::string(orvane_install::epochTarget), 512));
    require(epochId == receipt["installation_epoch"].get<std::string>(), "安装代次与安装记录不符");
    // Reached only after every check has held.
    verdict.kind = frozen_release;
}

} // namespace

// A span does not own its records, so any returned here must outlive the callers' use of them.
Catalog frozenReleases() {
    return {};
}

std::string payloadManifest(const std::vector<std::string>& digests) {
    return orvane_install::sha256(orvane_install::payloadManifestText(digests));
}

Verdict classify(const std::string& root, const Access& access, Catalog catalog) {
    Verdict verdict;
    try {
        classifyInto(verdict, root, access, catalog);
    } catch (const std::exception& failure) {
        verdict.kind = unrecognised;
        // A failure after the catalog match has already set the index, so it is reset; version and
        // receiptDigest keep what was read.
        verdict.releaseIndex = -1;
        verdict.reason = failure.what();
    }
    return verdict;
}

} // namespace orvane_retire
