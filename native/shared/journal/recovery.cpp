// Recovery of an interrupted or failed install transaction from its journal.
#include "shared/journal/recovery.h"

#include "shared/ledger/file_mode.h"
#include "shared/ledger/sha256.h"

#include <stdexcept>
#include <vector>

namespace orvane_install::journal {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// A journal entry with its paths resolved. A target that did not exist before has existed false,
// and an empty newDigest marks a target the transaction removes.
struct Entry {
    fs::path relative;
    fs::path target;
    fs::path original;
    bool existed = false;
    std::string oldDigest;
    std::string newDigest;
};

std::vector<Entry> entriesOf(const fs::path& root, const fs::path& backup, const nlohmann::json& journal) {
    std::vector<Entry> entries;
    for (const nlohmann::json& item : journal["entries"]) {
        Entry entry;
        entry.relative = pathOf(item["path"].get<std::string>());
        entry.target = root / entry.relative;
        entry.original = originalCopy(backup, entry.relative);
        entry.existed = item["existed"].get<bool>();
        entry.oldDigest = item["old_sha256"].get<std::string>();
        entry.newDigest = item["new_sha256"].get<std::string>();
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool atOld(const Entry& entry, const PathGuard& guard) {
    return matches(entry.target, entry.existed, entry.oldDigest, guard);
}

bool atNew(const Entry& entry, const PathGuard& guard) {
    // An empty new digest turns the question into whether the target is absent, which is the
    // finished state of a removal.
    return matches(entry.target, !entry.newDigest.empty(), entry.newDigest, guard);
}

// Proves that every target is in a state the phase allows and that every backup copy the restore
// may need is intact. Changes nothing.
void verify(const std::vector<Entry>& entries, std::string_view current, const PathGuard& guard) {
    // In these phases targets may have to be put back, so the backup copies matter. The other
    // phases lead to no restore and their copies are not checked.
    const bool restoring = current == phase::prepared || current == phase::writing || current == phase::rollingBack;
    for (const Entry& entry : entries) {
        const bool old = atOld(entry, guard);
        const bool fresh = atNew(entry, guard);
        bool allowedState = false;
        // Targets are first changed after "writing" is recorded, so in "preparing" only the old
        // state is acceptable. In the restoring phases a mix is normal: a stop after the second of
        // three replacements leaves entries 0 and 1 new and entry 2 old, and all three pass.
        if (current == phase::preparing || current == phase::rolledBack)
            allowedState = old;
        else if (current == phase::committed)
            allowedState = fresh;
        else
            allowedState = old || fresh;
        if (!allowedState)
            fail("恢复位置已出现未知文件；保留现场，未覆盖");
        // Checked even for a target still in its old state, so a damaged copy stops the recovery
        // before the first target is changed.
        if (restoring && entry.existed && !matches(entry.original, true, entry.oldDigest, guard))
            fail("原始备份身份无效；未开始恢复");
    }
}

fs::path restoreStaging(const fs::path& backup, size_t index, const PathGuard& guard) {
    // Names left by an interrupted restore are skipped, not overwritten: if restore-2-0 exists,
    // entry 2 uses restore-2-1. After 1,024 taken names the restore gives up.
    for (int n = 0; n <= maxStagingNumber; ++n) {
        const fs::path candidate = backup / ("restore-" + std::to_string(index) + "-" + std::to_string(n));
        guard(candidate);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(candidate, error);
        // Tested before the error code, because an absent name may be reported together with an
        // error.
        if (status.type() == fs::file_type::not_found)
            return candidate;
        if (error)
            throw fs::filesystem_error("无法检查路径", candidate, error);
    }
    fail("恢复暂存次数已达上限");
}

// Newest entry first: every target not already at its previous state is put back.
void restore(const std::vector<Entry>& entries, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
             const FlushStep& flush) {
    // The decrement happens inside the test, so three entries are visited as 2, 1, 0 and the
    // unsigned index never wraps within the body.
    for (size_t k = entries.size(); k-- > 0;) {
        const Entry& entry = entries[k];
        // Skipping finished targets lets a recovery that was itself cut off run again and continue
        // with the rest.
        if (atOld(entry, guard))
            continue;
        // verify ran before the first change, so the state is proved again just before this target
        // is overwritten or deleted.
        if (!atNew(entry, guard))
            fail("恢复过程中目标再次改变，停止覆盖");
        if (!entry.existed) {
            guard(entry.target);
            ops.remove(entry.target);
            flush(entry.target.parent_path());
        } else {
            const Bytes previous = boundedRead(entry.original, guard, fileBound);
            // The digest is taken from the bytes in memory that are about to be written, so a copy
            // altered since verify is not restored.
            if (sha256(previous) != entry.oldDigest)
                fail("恢复过程中备份改变");
            const fs::path staging = restoreStaging(backup, k, guard);
            // The old content goes to a staging file first and is flushed before the move, so the
            // target is not written in place and its name does not come to point at content not
            // yet flushed.
            checkedWrite(staging, previous, guard, ops, installedMode(entry.relative));
            flush(staging);
            guard(staging);
            guard(entry.target);
            ops.replace(staging, entry.target);
            flush(entry.target);
            flush(entry.target.parent_path());
        }
        if (!atOld(entry, guard))
            fail("恢复后文件核对失败");
    }
}

} // namespace

Outcome recover(const fs::path& root, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
                const FlushStep& flush, const std::string& manifest) {
    try {
        scope(root, backup, guard, ops, flush, manifest);
        nlohmann::json journal = load(root, backup, guard, manifest);
        const std::string current = journal["phase"].get<std::string>();
        const std::vector<Entry> entries = entriesOf(root, backup, journal);
        verify(entries, current, guard);

        // verify has already proved that the targets match this final phase, so nothing needs
        // writing.
        if (current == phase::committed || current == phase::rolledBack)
            return {true, true, {}};
        if (current != phase::preparing) {
            // Recorded before the first restore, so a stop midway leaves a phase in which the next
            // run accepts both states and continues. "preparing" skips this because no target has
            // changed.
            journal["phase"] = phase::rollingBack;
            persist(backup, journal, guard, ops, flush);
            restore(entries, backup, guard, ops, flush);
        }
        // Written last, once each target is proved old; from then on a later run accepts nothing
        // but the old state.
        journal["phase"] = phase::rolledBack;
        persist(backup, journal, guard, ops, flush);
        return {true, true, {}};
    } catch (const std::exception& e) {
        return {false, false, e.what()};
    } catch (...) {
        return {false, false, "恢复中断：未知错误"};
    }
}

} // namespace orvane_install::journal
