// Preparation and deletion of one root of a group uninstall.
#include "maintenance/group/account_removal.h"

#include "maintenance/group/group_record.h"
#include "shared/journal/journal_record.h"
#include "shared/journal/transaction.h"
#include "shared/ledger/file_mode.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/ownership/inspect_ownership.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane_install {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Pairs a path relative to the root with the digest the ownership inspection found for it, so the
// bytes read later can be compared with what was inspected.
struct Recorded {
    fs::path relative;
    std::string digest;
};

// The files a proven installation holds, payload rows in table order, then receipt and epoch.
std::vector<Recorded> recordedFiles(const Ownership& ownership) {
    // The order built here becomes the order of the journal entries and so the order of deletion:
    // the receipt and the epoch go only after every payload file.
    std::vector<Recorded> files;
    for (size_t row = 0; row < targets.size() && row < ownership.present.size(); ++row)
        if (ownership.present[row])
            files.push_back({targetPath(row), ownership.presentDigests.at(row)});
    if (ownership.receiptPresent)
        files.push_back({fs::path(receiptTarget), ownership.receiptDigest});
    if (ownership.epochPresent)
        files.push_back({fs::path(epochTarget), ownership.epochDigest});
    return files;
}

// Root and backup are stored as journal text, the form commitPreparedAccountRemoval turns back
// into paths with pathOf.
nlohmann::json journalOf(const fs::path& root, const fs::path& backup, const std::string& manifest,
                         const nlohmann::json& entries, std::string_view phase) {
    return {{"schema", 1},
            {"product", journal::product},
            {"root", journal::journalText(root)},
            {"backup", journal::journalText(backup)},
            {"manifest", manifest},
            {"phase", phase},
            {"entries", entries}};
}

} // namespace

// Works in two halves: every recorded file is first read into memory and proved, and only then is
// the backup folder created and filled from those same bytes. A refusal in the first half
// therefore leaves no backup folder behind, and no installed file is deleted in either half.
nlohmann::json prepareAccountRemoval(const fs::path& root, const fs::path& backup, const PathGuard& guard,
                                     const MutationOps& ops, const FlushStep& flush, const TrustedReceiptProof& proof) {
    const Ownership ownership = inspectOwnership(root, guard, &proof);
    if (!ownership.verified)
        fail(ownership.reason);

    nlohmann::json entries = nlohmann::json::array();
    std::vector<Bytes> kept;
    uint64_t total = 0;
    for (const Recorded& file : recordedFiles(ownership)) {
        Bytes bytes = journal::boundedRead(root / file.relative, guard, journal::fileBound);
        // The sum is tested before it is added and may equal the bound: with 536,870,900 bytes
        // kept, a file of 12 bytes still passes and one of 13 is refused.
        if (total + bytes.size() > rootBackupBound)
            fail("单根备份超过512MiB上限");
        total += bytes.size();
        // The file may have changed since the inspection. Hashing the buffer that is later written
        // as the copy ties the backup to the inspected content.
        if (sha256(bytes) != file.digest)
            fail("整批备份前文件身份变化");
        // An empty new_sha256 marks a deletion without replacement; markRollingBack refuses to
        // undo an entry where it is filled.
        entries.push_back({{"path", journal::journalText(file.relative)},
                           {"existed", true},
                           {"old_sha256", file.digest},
                           {"new_sha256", ""}});
        kept.push_back(std::move(bytes));
    }
    if (entries.empty())
        fail("整批卸载不包含空安装根");

    const std::string manifest = rootManifest(entries);
    journal::scope(root, backup, guard, ops, flush, manifest);
    std::vector<fs::path> paths;
    for (const nlohmann::json& entry : entries)
        paths.push_back(journal::pathOf(entry.at("path").get<std::string>()));
    // One empty optional per path: the removal brings no new content for any file. The room is
    // checked before the backup folder exists.
    journal::requireRoom(root, paths, std::vector<std::optional<Bytes>>(paths.size()), guard, ops);
    ops.createBackupDirectory(backup);
    guard(backup);
    flush(root);

    // The journal goes in before the first copy. A run cut off while copying leaves the phase
    // "preparing", which checkMember refuses for a member of a group.
    nlohmann::json transaction = journalOf(root, backup, manifest, entries, journal::phase::preparing);
    journal::persist(backup, transaction, guard, ops, flush);
    for (size_t k = 0; k < kept.size(); ++k) {
        const fs::path relative = journal::pathOf(entries[k].at("path").get<std::string>());
        const fs::path destination = journal::originalCopy(backup, relative);
        // The copy keeps the file's mode: the key's copy is owner-only like the key.
        checkedWrite(destination, kept[k], guard, ops, installedMode(relative));
        // Each copy and its folder are flushed before "prepared" is journaled, since that phase
        // promises that every original can be restored.
        flush(destination);
        flush(destination.parent_path());
    }
    transaction["phase"] = journal::phase::prepared;
    journal::persist(backup, transaction, guard, ops, flush);
    return {{"root", transaction.at("root")},
            {"backup", transaction.at("backup")},
            {"manifest", manifest},
            {"entries", std::move(entries)}};
}

// Takes the entry returned by prepareAccountRemoval. A second call for the same root fails,
// because the phase has left "prepared" once the first file is due.
void commitPreparedAccountRemoval(const nlohmann::json& entry, const PathGuard& guard, const MutationOps& ops,
                                  const FlushStep& flush, const StepGate& gate) {
    const fs::path root = journal::pathOf(entry.at("root").get<std::string>());
    const fs::path backup = journal::pathOf(entry.at("backup").get<std::string>());
    const std::string manifest = entry.at("manifest").get<std::string>();
    nlohmann::json transaction = journal::load(root, backup, guard, manifest);
    if (transaction.at("phase") != journal::phase::prepared || transaction.at("entries") != entry.at("entries"))
        fail("整批删除未全部准备或计划改变");

    for (const nlohmann::json& item : transaction.at("entries")) {
        // A gate that raises stops before this file is touched; the journal then still says
        // "prepared" before the first file and "writing" after it.
        gate();
        const fs::path target = root / journal::pathOf(item.at("path").get<std::string>());
        // Content changed since the backup exists nowhere else, so deleting it would lose it for
        // good.
        if (!journal::matches(target, true, item.at("old_sha256").get<std::string>(), guard))
            fail("整批备份后文件变化");
        // Journaled before the removal, so a deleted file never stands beside a journal that still
        // says "prepared". Three entries give three writes of "writing" and one of "committed".
        transaction["phase"] = journal::phase::writing;
        journal::persist(backup, transaction, guard, ops, flush);
        guard(target);
        ops.remove(target);
        flush(target.parent_path());
        if (!journal::matches(target, false, {}, guard))
            fail("整批卸载后文件仍存在");
    }
    // Reached only when every entry was found absent after its removal; any earlier failure leaves
    // a phase that recovery rolls back.
    transaction["phase"] = journal::phase::committed;
    journal::persist(backup, transaction, guard, ops, flush);
}

} // namespace orvane_install
