// The transaction journal's reader, writer and the checked file steps shared by the transaction
// and its recovery.
#include "shared/journal/journal_record.h"

#include "shared/json/strict_json.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/sha256.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <system_error>

namespace orvane_install::journal {

namespace fs = std::filesystem;

namespace {

// An element at depth 17 or more is refused: at most 16 containers enclose any element.
constexpr int kMaxEnclosing = 16;

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// Recognises Windows spellings as well as the platform's own, since a POSIX path parser takes C:/x
// for a relative path. allowed refuses a path of this shape, while scope demands it of the root.
bool isAbsoluteShape(const fs::path& path) {
    const std::string text = path.string();
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory())
        return true;
    // Two leading separators of either kind count, even where a backslash is an ordinary file name
    // character.
    if (text.size() >= 2 && (text[0] == '/' || text[0] == '\\') && (text[1] == '/' || text[1] == '\\'))
        return true;
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '/' || text[2] == '\\');
}

// Compared as text: a doubled separator is not the normal form either.
bool isNormal(const fs::path& path) {
    return path.native() == path.lexically_normal().native();
}

// The value must already be known to be a string, because get_ref raises on any other type; load
// tests that first.
bool isDigestOrEmpty(const nlohmann::json& value) {
    const auto& text = value.get_ref<const std::string&>();
    return text.empty() || isLowerHex(text, 64);
}

} // namespace

// Looks at the link itself and not at what it points to, so a dangling symlink counts as an object
// and its name as taken.
bool anyObjectAt(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // Tested before error, because a missing path can set the error code too. Any other failure
    // raises below, so a path that can't be examined is not mistaken for a free one.
    if (status.type() == fs::file_type::not_found)
        return false;
    if (error)
        throw fs::filesystem_error("无法检查路径", path, error);
    return true;
}

bool isPhase(std::string_view name) {
    return name == phase::preparing || name == phase::prepared || name == phase::writing || name == phase::committed ||
           name == phase::rollingBack || name == phase::rolledBack;
}

// Gives UTF-8 with forward slashes whatever the platform's narrow encoding, so that paths can be
// compared as text with what a journal holds: a\b becomes a/b.
std::string journalText(const fs::path& path) {
    const std::u8string raw = path.u8string();
    std::string text(raw.begin(), raw.end());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

fs::path pathOf(const std::string& text) {
    // The char8_t string makes the path constructor read the text as UTF-8, which matches what
    // journalText writes.
    return fs::path(std::u8string(text.begin(), text.end()));
}

nlohmann::json parse(const Bytes& bytes) {
    orvane_json::NotedParse<nlohmann::json> parsed;
    try {
        parsed = orvane_json::parseStrictNoting(textOf(bytes), kMaxEnclosing);
    } catch (const orvane_json::StrictError&) {
        fail("恢复记录嵌套过深");
    }
    // A repeated key is only noted by the parser, so it is refused here; otherwise one of two
    // conflicting values would be used without notice.
    if (parsed.repeatedKey || !parsed.value.is_object())
        fail("恢复记录重复字段或结构无效");
    return std::move(parsed.value);
}

// Limits a journal to the two record files and the rows of the payload table. The path must be in
// normal form already: a/../b is refused even when b is listed.
bool allowed(const fs::path& relative) {
    if (relative.empty() || isAbsoluteShape(relative) || !isNormal(relative))
        return false;
    if (relative == fs::path(receiptTarget) || relative == fs::path(epochTarget))
        return true;
    for (size_t row = 0; row < targets.size(); ++row)
        if (relative == targetPath(row))
            return true;
    return false;
}

void scope(const fs::path& root, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
           const FlushStep& flush, const std::string& manifest) {
    if (!ops.complete())
        fail("安装文件变更适配器不完整");
    const std::string leaf = journalText(backup.filename());
    // The parent is compared with the root itself, so a backup folder nested deeper is refused.
    // The guard is called only after this has shown that it is set.
    const bool valid = guard && flush && isLowerHex(manifest, 64) && isAbsoluteShape(root) && isNormal(root) &&
                       backup.parent_path() == root && isNormal(backup) && leaf.starts_with(backupPrefix);
    if (!valid)
        fail("恢复事务根目录、清单或适配器无效");
    guard(root);
    guard(backup);
}

Bytes boundedRead(const fs::path& path, const PathGuard& guard, uint64_t bound) {
    guard(path);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // The status is that of the link itself, so a symlink is refused even when it leads to a
    // regular file.
    if (error || status.type() != fs::file_type::regular)
        fail("恢复文件不是有效的有界普通文件");
    const uint64_t size = fs::file_size(path, error);
    if (error || size > bound)
        fail("恢复文件不是有效的有界普通文件");
    Bytes bytes = readBytes(path);
    // Checked again on the bytes read, since the file may have grown after its size was taken.
    if (bytes.size() > bound)
        fail("恢复文件超出上限");
    return bytes;
}

// When the file should be absent the digest is ignored and an object of any type gives false. When
// it should exist, a folder, a link or a file above fileBound raises instead of giving false, so
// callers must expect both outcomes.
bool matches(const fs::path& path, bool shouldExist, const std::string& digest, const PathGuard& guard) {
    guard(path);
    const bool exists = anyObjectAt(path);
    if (!shouldExist)
        return !exists;
    if (!exists)
        return false;
    return sha256(boundedRead(path, guard, fileBound)) == digest;
}

std::string serialise(const nlohmann::json& journal) {
    // The strict handler raises on text that isn't valid UTF-8 instead of replacing bytes, which
    // would record a different path.
    return journal.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

// Replaces a record in one step: the text goes to a staging file in the same folder, is flushed,
// and then takes the destination's name. A run cut off before the replace leaves the previous
// record in place and a staging file behind.
void persistRecord(const fs::path& folder, std::string_view name, const std::string& text, const StagedRecord& kind,
                   const PathGuard& guard, const MutationOps& ops, const FlushStep& flush) {
    const fs::path destination = folder / name;
    fs::path candidate;
    // Names left by earlier runs are skipped, not overwritten: with numbers 0 and 1 taken, 2 is
    // used. maxStagingNumber itself is still tried.
    for (int n = 0; n <= maxStagingNumber && candidate.empty(); ++n) {
        const fs::path staging = folder / (std::string(kind.stagingStem) + std::to_string(n));
        guard(staging);
        if (!anyObjectAt(staging))
            candidate = staging;
    }
    if (candidate.empty())
        fail(kind.namesExhausted);
    checkedWrite(candidate, bytesOf(text), guard, ops);
    // The contents are flushed before the rename, or a crash could leave the destination naming
    // data that never reached the disk.
    flush(candidate);
    guard(candidate);
    guard(destination);
    ops.replace(candidate, destination);
    flush(destination);
    // The folder is flushed as well because the rename is a change to the folder, not to the file.
    flush(folder);
    // A difference raises only after the replacement, when the previous record is already gone.
    if (textOf(boundedRead(destination, guard, kind.bound)) != text)
        fail(kind.readBackDiffers);
}

void persist(const fs::path& backup, const nlohmann::json& journal, const PathGuard& guard, const MutationOps& ops,
             const FlushStep& flush) {
    // cutOffAtStart in the backup retention code recognises unfinished first writes by this same
    // stem, so the two must change together.
    static constexpr StagedRecord kJournal{"TRANSACTION.next-", "恢复暂存次数已达上限，保留现场",
                                           "恢复记录原子写入后核对失败", journalBound};
    persistRecord(backup, fileName, serialise(journal), kJournal, guard, ops, flush);
}

// Returns a journal only when its header and every entry have passed, so callers can read the
// fields without testing types again. The record must name this very root, backup folder and
// manifest, so one copied from another folder is refused.
nlohmann::json load(const fs::path& root, const fs::path& backup, const PathGuard& guard, const std::string& manifest) {
    nlohmann::json journal = parse(boundedRead(backup / fileName, guard, journalBound));

    const auto stringIs = [&](const char* key, std::string_view expected) {
        const auto found = journal.find(key);
        return found != journal.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
    };
    const auto schema = journal.find("schema");
    const auto phaseValue = journal.find("phase");
    const auto entries = journal.find("entries");
    // Seven fields in total and seven checked by name leave no room for an unknown one. An empty
    // entry list is refused too.
    const bool header = journal.size() == 7 && schema != journal.end() && schema->is_number() && *schema == 1 &&
                        stringIs("product", product) && stringIs("root", journalText(root)) &&
                        stringIs("backup", journalText(backup)) && stringIs("manifest", manifest) &&
                        phaseValue != journal.end() && phaseValue->is_string() && entries != journal.end() &&
                        entries->is_array() && !entries->empty() && entries->size() <= maxEntries;
    if (!header)
        fail("恢复记录产品、清单或路径不匹配");
    if (!isPhase(phaseValue->get_ref<const std::string&>()))
        fail("恢复记录阶段无效");

    std::set<std::string> seen;
    for (const nlohmann::json& entry : *entries) {
        const auto has = [&](const char* key, bool (nlohmann::json::*is)() const noexcept) {
            const auto found = entry.find(key);
            return found != entry.end() && ((*found).*is)();
        };
        // is_object is tested first and the four fields next, because the lookups by key below
        // need them to be present in a const object.
        const bool shaped = entry.is_object() && entry.size() == 4 && has("path", &nlohmann::json::is_string) &&
                            has("existed", &nlohmann::json::is_boolean) &&
                            has("old_sha256", &nlohmann::json::is_string) &&
                            has("new_sha256", &nlohmann::json::is_string);
        if (!shaped)
            fail("恢复记录文件结构无效");
        const auto& path = entry["path"].get_ref<const std::string&>();
        const auto& oldDigest = entry["old_sha256"].get_ref<const std::string&>();
        const bool existed = entry["existed"].get<bool>();
        // The order matters: a NUL is ruled out before the text becomes a path, and insert fails
        // on a path listed twice. A file that existed needs a 64-digit old digest and one that
        // didn't needs an empty one; an empty new digest means the change leaves no file.
        const bool identity = path.find('\0') == std::string::npos && allowed(pathOf(path)) &&
                              seen.insert(path).second && isDigestOrEmpty(entry["new_sha256"]) &&
                              (existed ? isLowerHex(oldDigest, 64) : oldDigest.empty());
        if (!identity)
            fail("恢复记录文件不在白名单或身份无效");
    }
    return journal;
}

fs::path originalCopy(const fs::path& backup, const fs::path& relative) {
    // Keeps the sub-folders, so a/b lands in a/b under originalFolder. The path must be relative,
    // since joining an absolute one would drop the backup folder.
    return backup / originalFolder / relative;
}

fs::path stagedFile(const fs::path& backup, size_t index) {
    // Staged files lie flat in the backup folder and are told apart by index alone: 3 gives
    // stage-3.
    return backup / ("stage-" + std::to_string(index));
}

} // namespace orvane_install::journal
