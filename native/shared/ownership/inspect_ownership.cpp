// Ownership inspection of an install root: the contents walk, the target scan, the strict
// receipt and epoch reads, and the release recognition that decides whether the root is ours.
#include "shared/ownership/inspect_ownership.h"

#include "shared/json/strict_json.h"
#include "shared/ledger/install_epoch.h"
#include "shared/ledger/payload_bound.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/sha256.h"
#include "shared/ownership/recognition.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <system_error>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// The size limits are tested against the file's reported size before its bytes are read, so an
// oversized file is refused rather than loaded. kTargetsBound limits the sum over all targets.
constexpr uint64_t kTargetBound = payloadFileBound;
constexpr uint64_t kTargetsBound = 536'870'912;
constexpr uint64_t kReceiptBound = 16'384;
constexpr uint64_t kEpochBound = 512;
constexpr int kReceiptNesting = 16;

// Ends the whole inspection from any depth: inspectOwnership catches the exception and stores the
// message as the reason.
[[noreturn]] void refuse(const std::string& message) {
    throw std::runtime_error(message);
}

std::string unrecognised(const std::string& version) {
    return "检测到本安装器认不出的Orvane旧文件（版本 " + version +
           "，可能是测试版或被改过），为安全起见已原样保留，没有安装。请点“导出诊断”发给我们处理。";
}

// "Exists" follows links, as the file system reports an object at the path.
bool somethingAt(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing object may also set the error code, so only other failures are raised. Treating an
    // unreadable path as absent would let the scan skip a file that is there.
    if (error && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("无法检查路径", path, error);
    return status.type() != fs::file_type::not_found;
}

// A failed check gives false, which each caller turns into a refusal.
bool regularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

uint64_t fileSize(const fs::path& path) {
    return static_cast<uint64_t>(fs::file_size(path));
}

// The payload rows a receipt of this schema lists. The Linux payload has had one layout since
// schema 3, so schemas 3 and 4 list the whole table; schemas 1 and 2 belong to the old Windows
// releases and can never match a row of this table beyond the third.
uint64_t recordedRows(int64_t schema) {
    switch (schema) {
    case 1:
        return 3;
    case 2:
        return 8;
    // inspect refuses schemas outside 1 to 4 before calling, so only 3 and 4 arrive here.
    default:
        return targets.size();
    }
}

// A JSON integer written without sign, fraction or exponent.
bool plainUnsigned(const nlohmann::json& value) {
    return value.is_number_unsigned();
}

// An absolute path whose parent folder is the root itself (not the root).
bool backupInsideRoot(const std::string& backup, const fs::path& root) {
    const fs::path path(backup);
    if (!path.is_absolute())
        return false;
    const std::string rootText = rootKey(root);
    // The path is normalised before its parent is taken: with root /p/plug, the backup
    // /p/plug/old/../b becomes /p/plug/b and is accepted, while /p/plug/old/b has the parent
    // /p/plug/old and is not.
    return rootKey(path) != rootText && rootKey(path.lexically_normal().parent_path()) == rootText;
}

// Relies on checkFiles having run: files then holds exactly count rows, each with a string digest.
// A release matches only when its version, its row count and every row's digest agree.
bool knownReleaseMatch(const std::string& version, uint64_t count, const nlohmann::json& files) {
    const auto matches = [&](const ReleaseIdentity& release) {
        if (release.version != version || release.fileCount != count || release.digests.size() != count)
            return false;
        for (uint64_t row = 0; row < count; ++row)
            if (!carriedDigestMatches(release.digests[row], files[row].at("sha256").get<std::string>()))
                return false;
        return true;
    };
    for (const ReleaseIdentity& release : knownReleases())
        if (matches(release))
            return true;
    return false;
}

// Records which payload targets exist and hashes those that do. It runs before the receipt is
// read, so checkFiles can compare the receipt with these results, and a root without a receipt can
// still be searched for stray targets.
void scanTargets(const fs::path& root, const PathGuard& guard, Ownership& out) {
    uint64_t total = 0;
    for (size_t row = 0; row < targets.size(); ++row) {
        const fs::path path = root / targetPath(row);
        // The guard sees each path before anything looks at it. Its result is not used, so it can
        // stop the scan only by throwing.
        guard(path);
        out.present[row] = somethingAt(path);
        if (!out.present[row])
            continue;
        if (!regularFile(path))
            refuse("插件目标不是普通文件");
        const uint64_t size = fileSize(path);
        total += size;
        // The running total is tested before this file is read, so the file that would cross the
        // limit is never loaded.
        if (size > kTargetBound || total > kTargetsBound)
            refuse("插件归属文件大小超出安全上限");
        out.presentDigests[row] = sha256(readBytes(path));
    }
}

nlohmann::json readReceipt(const fs::path& path, Ownership& out) {
    if (!regularFile(path) || fileSize(path) > kReceiptBound)
        refuse("安装记录不是有效的小型普通文件");
    const Bytes bytes = readBytes(path);
    // The digest and the parsed value come from the same buffer, so they describe the same bytes.
    out.receiptDigest = sha256(bytes);
    try {
        const auto parsed = orvane_json::parseStrictNoting(textOf(bytes), kReceiptNesting);
        // This refusal is a plain runtime_error, so the StrictError handler below does not catch
        // it and its message reaches the caller unchanged.
        if (parsed.repeatedKey)
            refuse("安装记录重复字段");
        return parsed.value;
    } catch (const orvane_json::StrictError& error) {
        if (error.kind() == orvane_json::StrictFailure::TooDeep)
            refuse("安装记录嵌套过深");
        refuse("安装记录重复字段");
    }
}

// Compares the receipt's rows with the payload table, in table order, and with what scanTargets
// found. A recorded file that is absent is accepted here; one that is present must have the
// recorded digest and size.
void checkFiles(const nlohmann::json& files, const fs::path& root, Ownership& out) {
    if (!files.is_array() || files.size() != out.recordedCount)
        refuse("安装记录目标数量不符");
    for (uint64_t row = 0; row < out.recordedCount; ++row) {
        const nlohmann::json& item = files[row];
        // The row bound comes first because an older schema's fixed row count need not fit the
        // table. Three members plus the three named keys means no other key is allowed, and the
        // keys must be known to exist before the const lookups.
        if (row >= targets.size() || !item.is_object() || item.size() != 3 || !item.contains("path") ||
            !item.contains("size") || !item.contains("sha256") || item["path"] != std::string(targets[row].path))
            refuse("安装记录文件身份无效");
        const auto digest = item["sha256"].get<std::string>();
        if (!isLowerHex(digest, 64) || !plainUnsigned(item["size"]))
            refuse("安装记录文件身份无效");
        out.recordedDigests[row] = digest;
        if (out.present[row] &&
            (out.presentDigests[row] != digest || fileSize(root / targetPath(row)) != item["size"].get<uint64_t>()))
            refuse("文件已修改或混装，不能按同名删除");
    }
    // Targets beyond the recorded rows must be absent. A schema 1 receipt covers rows 0 to 2, so a
    // file at row 3 has no recorded owner and is refused.
    for (size_t row = out.recordedCount; row < targets.size(); ++row)
        if (out.present[row])
            refuse("旧安装记录不包含新资源，存在未记录的同名文件；未覆盖");
}

// "4.", one to three digits forming a minor of at least 5, then ".".
bool epochEraVersion(const std::string& version) {
    if (!version.starts_with("4."))
        return false;
    // Reading stops at index 5, which allows at most three digits. "4.10.0" gives minor 10 and
    // passes; "4.4.2" gives 4 and fails; "4.1000.0" fails because a digit stands where the dot
    // must be.
    size_t at = 2;
    unsigned minor = 0;
    while (at < version.size() && at < 5 && version[at] >= '0' && version[at] <= '9')
        minor = minor * 10 + static_cast<unsigned>(version[at++] - '0');
    return at > 2 && minor >= 5 && at < version.size() && version[at] == '.';
}

// Used for schema 4 only. inspect must have set out.version and out.epochPresent first, since both
// are tested before the epoch file is opened.
void checkEpoch(const nlohmann::json& receipt, const fs::path& root, const PathGuard& guard, Ownership& out) {
    const fs::path epochPath = root / fs::path(std::string(epochTarget));
    if (!epochEraVersion(out.version) || !out.epochPresent)
        refuse("安装版本不受支持或缺少已验证代次");
    guard(epochPath);
    if (!regularFile(epochPath) || fileSize(epochPath) > kEpochBound)
        refuse("安装代次文件不是有效小型普通文件");
    const Bytes bytes = readBytes(epochPath);
    out.epochId = readEpoch(bytes);
    out.epochDigest = sha256(bytes);
    const nlohmann::json& recorded = receipt.at("installation_epoch");
    if (!recorded.is_string() || recorded.get<std::string>() != out.epochId)
        refuse("安装记录与安装代次不匹配");
    // A receipt of eight fields carries no update identity; only the ten-field form has the two
    // fields checked below.
    if (receipt.size() != 10)
        return;
    const nlohmann::json& sequence = receipt.at("update_sequence");
    const nlohmann::json& manifest = receipt.at("update_manifest");
    // An unsigned value too large for int64_t converts to a negative one, so the same test refuses
    // it.
    if (!sequence.is_number_integer() || sequence.get<int64_t>() < 0 || !manifest.is_string())
        refuse("更新安装身份无效");
    const auto text = manifest.get<std::string>();
    // Sequence 0 requires an empty manifest text; any higher sequence, such as 7, requires 64
    // lowercase hexadecimal digits.
    if (sequence.get<int64_t>() == 0 ? !text.empty() : !isLowerHex(text, 64))
        refuse("更新安装清单身份无效");
}

// Fills out step by step and sets verified only at its three successful ends: no receipt and no
// targets, a schema 3 receipt of the current release, or a schema 4 receipt with a matching epoch.
// Every other outcome leaves by an exception, including a missing or wrongly typed field, because
// the JSON accessors throw.
void inspect(const fs::path& root, const PathGuard& guard, const TrustedReceiptProof* proof, Ownership& out) {
    const fs::path receiptPath = root / fs::path(std::string(receiptTarget));
    const fs::path epochPath = root / fs::path(std::string(epochTarget));
    guard(root);
    guard(receiptPath);
    if (!proof)
        refuse("验证标准插件目录需要受保护目录证明。");
    verifyReplayContents(root, *proof);
    scanTargets(root, guard, out);

    out.receiptPresent = somethingAt(receiptPath);
    if (!out.receiptPresent) {
        // Without a receipt nothing proves who owns a file, so an epoch file or a single payload
        // target is enough to refuse the root.
        guard(epochPath);
        if (somethingAt(epochPath))
            refuse("无归属记录的安装代次，拒绝覆盖或删除");
        for (const bool present : out.present)
            if (present)
                refuse("标准插件目录里有Orvane插件文件，但没有安装记录，认不出版本，为安全起见已原样保留，没有安装。"
                       "请点“导出诊断”发给我们处理。");
        out.verified = true;
        return;
    }

    const nlohmann::json receipt = readReceipt(receiptPath, out);
    if (!receipt.is_object() || (receipt.size() != 7 && receipt.size() != 8 && receipt.size() != 10) ||
        receipt.at("product") != "orvane-prismo" || receipt.at("success") != true ||
        rootKey(fs::path(receipt.at("root").get<std::string>())) != rootKey(root))
        refuse("安装记录产品、状态或目标根不符");
    const nlohmann::json& schemaValue = receipt.at("schema");
    // A schema that is not an integer becomes 0 and falls to the range test below.
    const int64_t schema = schemaValue.is_number_integer() ? schemaValue.get<int64_t>() : 0;
    if (schema < 1 || schema > 4)
        refuse("安装记录版本不支持");
    out.version = receipt.at("version").get<std::string>();
    if (out.version.empty() || out.version.size() > 128)
        refuse("安装记录版本无效");
    out.recordedCount = recordedRows(schema);

    // Together with the earlier size test, schema 4 has 8 or 10 fields and schemas 1 to 3 have
    // exactly 7.
    if (schema == 4 ? receipt.size() == 7 : receipt.size() != 7)
        refuse("安装记录字段数量无效");
    // Guards the same paths a second time, now that the targets have been hashed and the receipt
    // read. For these schemas the row count equals the table size, so targetPath stays in range.
    if (schema >= 3) {
        guard(root);
        guard(receiptPath);
        for (uint64_t row = 0; row < out.recordedCount; ++row)
            guard(root / targetPath(row));
    }
    if (!backupInsideRoot(receipt.at("backup").get<std::string>(), root))
        refuse("安装记录备份路径无效");
    checkFiles(receipt.at("files"), root, out);

    const bool known = knownReleaseMatch(out.version, out.recordedCount, receipt.at("files"));
    if ((schema == 1 || schema == 2) && !known)
        refuse("旧安装记录未匹配已冻结发布身份");
    // Version 4.4.2 without a matching release passes this test, but it still ends as unrecognised
    // below because known is false.
    if (schema == 3 && !known && out.version != "4.4.2")
        refuse("新版安装记录版本不属于本维护助手");

    guard(epochPath);
    out.epochPresent = somethingAt(epochPath);
    // No receipt of schemas 1 to 3 reaches checkEpoch. Schemas 1 and 2 are refused in this block
    // even when their release is known; schema 3 is verified only when the release is known and
    // currentReleaseRecorded agrees.
    if (schema <= 3) {
        if (out.epochPresent)
            refuse("旧安装记录不包含已有代次文件，拒绝覆盖");
        // A receipt this build wrote before it kept an epoch: proved file by file against the
        // release this build ships, so its installation may be upgraded (never a foreign one).
        if (schema == 3 && known && currentReleaseRecorded(out)) {
            out.verified = true;
            return;
        }
        refuse(unrecognised(out.version));
    }
    checkEpoch(receipt, root, guard, out);
    // For schema 4 this match decides, not the known-release result, which is not consulted here.
    if (!replayOwnershipMatches(out))
        refuse(unrecognised(out.version));
    out.verified = true;
}

} // namespace

// Turns every exception from inspect into an unverified result with a reason. Fields filled before
// a refusal, such as version or the digests, keep their values, so callers must test verified
// before relying on them.
Ownership inspectOwnership(const fs::path& root, const PathGuard& guard, const TrustedReceiptProof* proof) {
    Ownership out;
    // Sized by construction: filling the empty vector<bool> in place goes through an insert of
    // nothing that the optimiser reports as a null dereference.
    out.present = std::vector<bool>(targets.size(), false);
    out.presentDigests.assign(targets.size(), std::string());
    out.recordedDigests.assign(targets.size(), std::string());
    try {
        inspect(root, guard, proof, out);
    } catch (const std::exception& error) {
        out.verified = false;
        out.reason = error.what();
    } catch (...) {
        // Reached when something not derived from std::exception is thrown, for instance by the
        // caller's guard; there is no message to pass on, so a fixed one is used.
        out.verified = false;
        out.reason = "安装记录无法核验";
    }
    return out;
}

} // namespace orvane_install
