/*
 * Looks through the backup folders directly under a root, reads the JSON record in each and counts
 * the installs and uninstalls that never reached a final state. The counts then feed the sentences
 * shown before and after a recovery. Those sentences share one wording helper and two marker
 * phrases, and the result page's line is made by searching a finished text for these same words,
 * so a change of wording must keep both sides in step.
 */
#include "installer/interrupted_work.h"

#include "maintenance/group/group_record.h"
#include "platform/file_io.h"
#include "platform/whole_file.h"
#include "shared/journal/journal_record.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <system_error>

namespace orvane_setup {

namespace fs = std::filesystem;

namespace {

// Limits how many backup folders are examined; other entries in the root do not count towards it.
constexpr size_t kMostFolders = 128;

// The record at path as JSON: nullopt when there is none, a discarded value when it is there but
// unreadable (a link, too large, not JSON).
std::optional<nlohmann::json> recordAt(const fs::path& path) {
    std::error_code error;
    // Looks at the entry itself, so a dangling link counts as present and ends up unreadable, not
    // missing.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() == fs::file_type::not_found)
        return std::nullopt;
    int code = 0;
    const platform_files::File file = platform_files::openRegularForRead(path, code);
    std::vector<uint8_t> bytes;
    if (!file.valid() || !platform_files::readWhole(file, orvane_install::journal::journalBound, bytes, code))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // With exceptions turned off, broken JSON yields a discarded value instead of a throw.
    return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// A discarded record, a missing key and a non-string value all give an empty text, which is no
// final phase, so damaged records count as unfinished.
std::string textOf(const nlohmann::json& record, const char* key) {
    if (!record.is_object())
        return {};
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool finished(const std::string& phase) {
    return phase == orvane_install::journal::phase::committed || phase == orvane_install::journal::phase::rolledBack;
}

// A transaction that writes nothing new removes files: an uninstall.
bool removesOnly(const nlohmann::json& record) {
    // A missing or empty list proves no removal, so such a record counts as an install.
    const auto entries = record.find("entries");
    if (entries == record.end() || !entries->is_array() || entries->empty())
        return false;
    for (const nlohmann::json& entry : *entries)
        if (!entry.is_object() || textOf(entry, "new_sha256") != "")
            return false;
    return true;
}

std::string whatWasCut(const InterruptedWork& work) {
    // With both counts zero this would speak of an install, so it needs work for which any() is
    // true.
    if (work.installs > 0 && work.uninstalls > 0)
        return "上一次安装和卸载都在中途被打断";
    return work.uninstalls > 0 ? "上一次卸载在中途被打断" : "上一次安装在中途被打断";
}

} // namespace

InterruptedWork findInterruptedWork(const fs::path& root) {
    InterruptedWork work;
    std::error_code error;
    size_t seen = 0;
    // Each increment sets the error anew, so a failed check on one entry does not end the scan,
    // while a failed increment does. A root that cannot be opened gives zero counts.
    for (fs::directory_iterator it(root, error), end; !error && it != end && seen < kMostFolders; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // is_directory follows links, hence the separate link test.
        if (!name.starts_with(orvane_install::journal::backupPrefix) || !it->is_directory(error) ||
            it->is_symlink(error))
            continue;
        ++seen;
        // A group record settles the folder alone: its transaction record is not read, so one
        // folder adds at most one to the counts.
        if (const auto group = recordAt(it->path() / orvane_install::uninstallGroupFile)) {
            if (!finished(textOf(*group, "decision")))
                ++work.uninstalls;
            continue;
        }
        const auto transaction = recordAt(it->path() / orvane_install::journal::fileName);
        if (!transaction || finished(textOf(*transaction, "phase")))
            continue;
        ++(removesOnly(*transaction) ? work.uninstalls : work.installs);
    }
    return work;
}

std::string interruptedNotice(const InterruptedWork& work) {
    return whatWasCut(work) +
           "，没有做完。插件文件夹里还留着它的备份和记录；下次安装或卸载时，会先用它们把插件文件夹恢复成"
           "那次开始前的样子，再做你点的事。";
}

std::string interruptedSummary(const InterruptedWork& work) {
    return whatWasCut(work) + "，这次会先恢复原状";
}

std::string recoveredNotice(const InterruptedWork& work, bool uninstallRun, bool done) {
    const std::string own = uninstallRun ? "卸载" : "安装";
    // recoveredLine looks for both marker phrases, so the failure wording must not contain the one
    // for success.
    return whatWasCut(work) + "，没有做完：这次" + kRecoveredMark +
           "它做到一半的改动，用它留下的备份把插件文件夹恢复成了那次开始前的样子，用完的备份已删除；" +
           (done ? kDoneAfterRecovery + own + "。" : "这次的" + own + "没有做成（原因见上），插件文件夹保持恢复后的样子。");
}

std::string recoveredLine(const std::string& status, bool uninstallRun) {
    if (status.find(kRecoveredMark) == std::string::npos)
        return {};
    // Stays general if none of the three wordings is found.
    std::string cut = "上一次被打断的操作";
    for (const InterruptedWork work : {InterruptedWork{1, 1}, InterruptedWork{0, 1}, InterruptedWork{1, 0}})
        if (status.find(whatWasCut(work)) != std::string::npos) {
            cut = whatWasCut(work);
            break;
        }
    // A notice about a cut uninstall, followed by a successful install, gives
    // "上一次卸载在中途被打断，已先撤回，这次已装好".
    const bool done = status.find(kDoneAfterRecovery) != std::string::npos;
    return cut + "，" + kRecoveredMark + (done ? (uninstallRun ? "，这次已卸载" : "，这次已装好") : "，这次没有做成");
}

} // namespace orvane_setup
