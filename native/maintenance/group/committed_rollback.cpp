// Undoing a committed uninstall transaction from its backup copies.
#include "maintenance/group/committed_rollback.h"

#include "shared/journal/recovery.h"

#include <stdexcept>

namespace orvane_install::journal {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* message) {
    throw std::runtime_error(message);
}

// Proves that the journal may be turned back and marks it "rolling_back"; false when it is already
// rolled back and only needs the recovery's confirmation.
bool markRollingBack(const fs::path& root, const fs::path& backup, const PathGuard& guard, const MutationOps& ops,
                     const FlushStep& flush, const std::string& manifest) {
    scope(root, backup, guard, ops, flush, manifest);
    nlohmann::json journal = load(root, backup, guard, manifest);
    const std::string current = journal.at("phase").get<std::string>();
    if (current == phase::rolledBack)
        return false;
    // A journal already at "rolling_back" is refused here as well; recoverRemovalGroup sends such
    // a member straight to recover.
    if (current != phase::committed)
        fail("只允许明确回退已提交的卸载事务");
    // Every entry is proved before the phase changes, so one that fails leaves the journal at
    // "committed".
    for (const nlohmann::json& entry : journal.at("entries")) {
        if (!entry.at("new_sha256").get_ref<const std::string&>().empty())
            fail("卸载回退目标已改变或含替换事务");
        const fs::path relative = pathOf(entry.at("path").get<std::string>());
        // A file that is back at the target was not left by this uninstall, and restoring the
        // original would replace it.
        if (!matches(root / relative, false, {}, guard))
            fail("卸载回退目标已改变或含替换事务");
        if (entry.at("existed").get<bool>() &&
            !matches(originalCopy(backup, relative), true, entry.at("old_sha256").get<std::string>(), guard))
            fail("卸载回退备份身份无效");
    }
    // Must be on disk before recover runs, because recover is handed only the paths and the
    // manifest, not this changed object.
    journal["phase"] = phase::rollingBack;
    persist(backup, journal, guard, ops, flush);
    return true;
}

} // namespace

Outcome rollbackCommittedDeletion(const fs::path& root, const fs::path& backup, const PathGuard& guard,
                                  const MutationOps& ops, const FlushStep& flush, const std::string& manifest) {
    try {
        // The result is not needed: whether the journal was just marked or was already rolled
        // back, recover runs next and supplies the outcome.
        markRollingBack(root, backup, guard, ops, flush, manifest);
    } catch (const std::exception& e) {
        // A failed proof ends here, before recover could restore anything.
        return {false, false, e.what()};
    }
    return recover(root, backup, guard, ops, flush, manifest);
}

} // namespace orvane_install::journal
