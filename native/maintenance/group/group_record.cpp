// The uninstall-group record: canonical text, identity, validation and the durable write.
#include "maintenance/group/group_record.h"

#include "shared/journal/journal_record.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/sha256.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

// Each prefix ends in a line feed and the two differ, so one JSON text hashed as a group identity
// and as a root manifest gives two different digests. A changed byte in kIdentityLine makes
// groupIdentity disagree with the digest stored in records already on disk, and
// validateRemovalGroup then refuses them.
constexpr std::string_view kIdentityLine = "norlite.uninstall.group.v1\n";
constexpr std::string_view kRootManifestLine = "norlite.uninstall.group.root.v1\n";
constexpr size_t kMaxRootEntries = 40;

constexpr const char* kStructure = "整批卸载恢复记录结构或计划身份无效";
constexpr const char* kDecision = "整批卸载裁决无效";
constexpr const char* kRootRecord = "整批卸载根记录无效";
constexpr const char* kRootPaths = "整批卸载恢复根目录无效或重复";
constexpr const char* kEntries = "整批卸载只允许已存在的明确资源、receipt及epoch";
constexpr const char* kCoordinator = "整批卸载裁决不属于第一受保护备份根";

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

bool hasString(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string();
}

// Throws when the key is absent or not a string, so callers run hasString first. The reference
// points into the JSON object and lives only as long as that value is neither changed nor
// destroyed.
const std::string& text(const nlohmann::json& object, const char* key) {
    return object.at(key).get_ref<const std::string&>();
}

bool isDecision(std::string_view name) {
    return name == decision::prepared || name == decision::removing || name == decision::committed ||
           name == decision::rollingBack || name == decision::rolledBack;
}

// An absolute POSIX path below the file-system root, in lexically normal form.
bool isInstallRootShape(const fs::path& root) {
    const std::string& native = root.native();
    // "/" fails on its length and "//srv" on its second character; "/opt/../srv" passes this line
    // but fails the comparison with its normal form "/srv" below.
    if (native.size() < 2 || native[0] != '/' || native[1] == '/')
        return false;
    return root.has_relative_path() && native == root.lexically_normal().native();
}

bool isBackupOf(const fs::path& backup, const fs::path& root) {
    // Comparing the parent with the root admits only a direct child: for root "/opt/app", a folder
    // two levels down is refused whatever its name.
    if (backup.native() != backup.lexically_normal().native() || backup.parent_path() != root)
        return false;
    const std::string leaf = journal::journalText(backup.filename());
    return leaf.size() >= 20 && leaf.starts_with(journal::backupPrefix);
}

void validateEntries(const nlohmann::json& entries) {
    // The set lives for one call, so a path may appear once per root, while two different roots
    // may both list the same path.
    std::set<std::string> seen;
    for (const nlohmann::json& entry : entries) {
        // Four required keys and a size of exactly four leave no room for an unknown key. The &&
        // order matters: the type tests come before text() and at() read the values.
        const bool shaped = entry.is_object() && entry.size() == 4 && hasString(entry, "path") &&
                            entry.contains("existed") && hasString(entry, "old_sha256") &&
                            hasString(entry, "new_sha256");
        if (!shaped)
            fail(kEntries);
        const std::string& path = text(entry, "path");
        // An entry must describe a file that existed, with its old digest and an empty new one,
        // because a removal puts nothing in its place. is_boolean comes before get<bool>, which
        // would otherwise throw the JSON library's own error instead of kEntries.
        const bool valid = path.find('\0') == std::string::npos && journal::allowed(journal::pathOf(path)) &&
                           seen.insert(path).second && entry.at("existed").is_boolean() &&
                           entry.at("existed").get<bool>() && isLowerHex(text(entry, "old_sha256"), 64) &&
                           text(entry, "new_sha256").empty();
        if (!valid)
            fail(kEntries);
    }
}

void validateRoots(const nlohmann::json& roots) {
    std::set<std::string> keys;
    for (const nlohmann::json& item : roots) {
        // The entries array must hold 1 to 40 items; a root with nothing to remove is refused
        // here.
        const bool shaped = item.is_object() && item.size() == 4 && hasString(item, "root") &&
                            hasString(item, "backup") && hasString(item, "manifest") &&
                            isLowerHex(text(item, "manifest"), 64) && item.contains("entries") &&
                            item.at("entries").is_array() && !item.at("entries").empty() &&
                            item.at("entries").size() <= kMaxRootEntries;
        if (!shaped)
            fail(kRootRecord);
        const fs::path root = journal::pathOf(text(item, "root"));
        const fs::path backup = journal::pathOf(text(item, "backup"));
        // Duplicates are found by root key, not by the stored text. The insert comes last, so only
        // a root that passed both shape tests enters the set.
        if (!isInstallRootShape(root) || !isBackupOf(backup, root) || !keys.insert(rootKey(root)).second)
            fail(kRootPaths);
        validateEntries(item.at("entries"));
    }
}

// Element by element, either separator.
bool samePath(const std::string& left, const fs::path& right) {
    // Only the stored text has its separators converted: "\srv\app" compares equal to "/srv/app".
    // The four-iterator std::equal returns false for paths of different length instead of reading
    // past the shorter one.
    std::string slashed = left;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const fs::path leftPath = journal::pathOf(slashed);
    return std::equal(leftPath.begin(), leftPath.end(), right.begin(), right.end());
}

} // namespace

std::string canonicalText(const nlohmann::json& value) {
    try {
        // Both digests are taken over these bytes, so another indentation or escaping setting
        // would change every identity. Strict handling throws on invalid UTF-8 rather than
        // replacing it, and the catch turns that into this module's own error type.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        fail("整批卸载记录含无效 UTF-8 文本");
    }
}

std::string rootManifest(const nlohmann::json& entries) {
    return sha256(std::string(kRootManifestLine) + canonicalText(entries));
}

std::string groupIdentity(const nlohmann::json& record) {
    // The decision is not part of the digest, so persistCoordinator can move a record from one
    // decision to the next without computing group_sha256 again. The order of the roots is part of
    // it.
    return sha256(std::string(kIdentityLine) + text(record, "coordinator") + "\n" + canonicalText(record.at("roots")));
}

void validateRemovalGroup(const nlohmann::json& record) {
    const auto isOne = [](const nlohmann::json& value) { return value.is_number() && value == 1; };
    // The six keys tested here and the size of six exclude extra fields. At least one root is
    // required, which lets the later front() call rely on a first element.
    const bool shaped =
        record.is_object() && record.size() == 6 && record.contains("schema") && isOne(record.at("schema")) &&
        hasString(record, "product") && text(record, "product") == groupProduct && hasString(record, "coordinator") &&
        hasString(record, "group_sha256") && hasString(record, "decision") && record.contains("roots") &&
        record.at("roots").is_array() && !record.at("roots").empty() && record.at("roots").size() <= maxGroupRoots;
    if (!shaped)
        fail(kStructure);
    std::string identity;
    // canonicalText throws when a string in the roots is not valid UTF-8; the caller then gets the
    // structure message like for other malformed records.
    try {
        identity = groupIdentity(record);
    } catch (const std::exception&) {
        fail(kStructure);
    }
    // The identity is compared before the roots are examined, so a record whose coordinator or
    // roots were altered without a new digest stops here and not with an entry or path message.
    if (text(record, "group_sha256") != identity)
        fail(kStructure);
    if (!isDecision(text(record, "decision")))
        fail(kDecision);
    validateRoots(record.at("roots"));
    // The order of the roots carries meaning: the coordinator must be the group file inside the
    // first root's backup. This runs after validateRoots, which has proved that "backup" is a
    // string of the right shape.
    const fs::path firstBackup = journal::pathOf(text(record.at("roots").front(), "backup"));
    if (!samePath(text(record, "coordinator"), firstBackup / uninstallGroupFile))
        fail(kCoordinator);
}

void persistRemovalGroup(const fs::path& folder, const nlohmann::json& record, const PathGuard& guard,
                         const MutationOps& ops, const FlushStep& flush) {
    // Validation comes before any write, so a record that loadRemovalGroup would refuse does not
    // reach the disk.
    validateRemovalGroup(record);
    const std::string bytes = canonicalText(record);
    // The same bound limits the read in loadRemovalGroup, so a record that was written can also be
    // read back: 65,536 bytes pass, 65,537 do not.
    if (bytes.size() > groupRecordBound)
        fail("整批裁决超过64KiB安全上限");
    static constexpr journal::StagedRecord kGroup{"GROUP.next-", "整批裁决暂存次数超限", "整批裁决写入后身份不一致",
                                                  groupRecordBound};
    journal::persistRecord(folder, uninstallGroupFile, bytes, kGroup, guard, ops, flush);
}

nlohmann::json loadRemovalGroup(const fs::path& file, const PathGuard& guard) {
    nlohmann::json record = journal::parse(journal::boundedRead(file, guard, groupRecordBound));
    validateRemovalGroup(record);
    return record;
}

} // namespace orvane_install
