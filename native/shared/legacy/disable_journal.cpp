// The old-module journal: its durable writes and the recovery that finishes an interrupted run.
#include "shared/legacy/disable_journal.h"

#include "shared/json/strict_json.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/sha256.h"
#include "shared/legacy/legacy_failure.h"
#include "shared/legacy/module_lease.h"
#include "shared/legacy/pinned_chain.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>

namespace orvane_legacy_flow {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// readBytes sets no limit of its own, so load compares the file size with this bound before
// reading.
constexpr uint64_t kJournalBound = 65'536;
const char* const kUnknownAtRestore = "旧插件恢复位置已出现未知文件；保留现场，未覆盖";

// Reads and checks the journal. A missing file gives an empty journal, so the first record needs
// no setup step. A symbolic link, a file over the bound or an unexpected top-level shape throws.
json load(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error)))
        return json{{"entries", json::array()}, {"product", "norlite.legacy"}, {"schema", 1}};
    if (!fs::is_regular_file(fs::symlink_status(file)) || fs::file_size(file) > kJournalBound)
        throw orvane_legacy::Failure(orvane_legacy::file_type, "旧插件停用记录无效");
    json journal = orvane_json::parseStrict(orvane_install::textOf(orvane_install::readBytes(file)), 4);
    // Three keys are checked and the size must be three, so no extra key passes. A missing
    // "entries" turns into null through operator[] and then fails the array test.
    if (!journal.is_object() || journal.size() != 3 || journal.value("product", "") != "norlite.legacy" ||
        journal.value("schema", 0) != 1 || !journal["entries"].is_array())
        throw orvane_legacy::Failure(orvane_legacy::file_type, "旧插件停用记录无效");
    return journal;
}

// Writes the whole journal to a ".staged" neighbour and then moves it over the real name, so an
// interrupted write hits the neighbour and not the journal in use. The folder is flushed as well
// as the file, because the changed name is stored in the folder.
void store(const fs::path& file, const json& journal, const orvane_install::MutationOps& ops,
           const orvane_install::FlushStep& flush) {
    const fs::path staged = fs::path(file).concat(".staged");
    ops.prepareParents(file.parent_path());
    ops.write(staged, orvane_install::bytesOf(journal.dump() + "\n"));
    ops.replace(staged, file);
    if (flush) {
        flush(file);
        flush(file.parent_path());
    }
}

// The digest of the module under `name` in the folder, or empty when nothing is there; anything
// but one single regular file of the allowed size is refused.
std::string digestAt(int folderFd, const std::string& name) {
    int error = 0;
    platform_files::File file = platform_files::openFileAt(folderFd, name, platform_files::FileAccess::Read, error);
    // Only ENOENT counts as absent. Any other error throws, so a module that cannot be opened is
    // never mistaken for a free place.
    if (error == ENOENT)
        return {};
    if (error != 0)
        throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法检查旧插件", error);
    mode_t mode = 0;
    nlink_t links = 0;
    orvane_legacy::detail::identityOf(file.fd(), mode, links);
    if (!S_ISREG(mode) || links != 1)
        throw orvane_legacy::Failure(orvane_legacy::file_type, "旧插件不是单一普通文件，未修改");
    return orvane_legacy::hashModule(file.fd());
}

// The same for a folder moved aside: it is found by its volume and file number under exactly one
// of its two names.
std::string finishFolder(const json& entry, bool restore, const std::function<bool()>& mutationAllowed) {
    const std::string parent = orvane_legacy::detail::rootText(entry.at("folder").get<std::string>());
    const auto originalName = entry.at("original_name").get<std::string>();
    const auto retiredName = entry.at("disabled_name").get<std::string>();
    const orvane_legacy::detail::Identity recorded{entry.at("volume").get<uint64_t>(),
                                                   entry.at("file_index").get<uint64_t>()};
    // Both names come from the journal and are used relative to the pinned parent; a separator or
    // a dot name could lead to another folder.
    for (const std::string& name : {originalName, retiredName})
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            throw orvane_legacy::Failure(orvane_legacy::file_type, "旧插件停用记录无效");
    std::vector<orvane_legacy::detail::Directory> chain;
    // This has to succeed before chain.back() is used below, which needs a non-empty chain.
    if (!orvane_legacy::detail::pinChain(parent, chain, "无法固定标准插件目录"))
        throw orvane_legacy::Failure(orvane_legacy::changed, kUnknownAtRestore);
    const int parentFd = chain.back().handle.fd();
    // Returns whether the entry exists and its identity. `ours` says only that it is a folder; the
    // comparison with the recorded identity follows below.
    const auto folderAt = [parentFd](const std::string& name, bool& ours) {
        orvane_legacy::detail::Identity found;
        mode_t mode = 0;
        const bool there = orvane_legacy::detail::entryAt(parentFd, name, found, mode, "无法复核标准插件目录");
        ours = there && S_ISDIR(mode);
        return std::make_pair(there, found);
    };
    bool originalOurs = false;
    bool asideOurs = false;
    const auto [originalThere, originalId] = folderAt(originalName, originalOurs);
    const auto [asideThere, asideId] = folderAt(retiredName, asideOurs);
    // Volume and file number must both match, so a different folder that merely carries the
    // expected name is not accepted.
    const bool atOriginal = originalOurs && originalId == recorded;
    const bool aside = asideOurs && asideId == recorded;
    if (restore) {
        // Either the folder was never moved or it is already back, so nothing needs renaming. An
        // entry under the retired name rules this case out and leads to the refusal below.
        if (atOriginal && !asideThere)
            return std::string(disable_state::restored);
        if (!aside || originalThere)
            throw orvane_legacy::Failure(orvane_legacy::changed, kUnknownAtRestore);
        // An empty mutationAllowed refuses too. It is asked only when a rename is needed, so an
        // entry already in place finishes without it.
        if (!mutationAllowed || !mutationAllowed())
            throw orvane_legacy::Failure(orvane_legacy::redirection, "系统目录防护未启用，旧版保持原状");
        // The rename works through parentFd, so the chain is verified once more just before it, in
        // case the path has come to mean another folder since it was pinned.
        orvane_legacy::detail::verifyChain(chain, "标准插件上级目录已变化，未继续修改");
        orvane_legacy::detail::renameNoReplace(parentFd, retiredName, originalName);
        return std::string(disable_state::restored);
    }
    // Committing renames nothing; it only confirms that the recorded folder lies under its retired
    // name.
    if (!aside)
        throw orvane_legacy::Failure(orvane_legacy::changed, "旧版文件夹身份已变化，未继续修改");
    return std::string(disable_state::committed);
}

// Brings one unfinished entry to its end state; returns that state.
std::string finish(const json& entry, bool restore, const std::function<bool()>& mutationAllowed) {
    // recordFolder writes "kind" and record does not, so its presence tells the two entry forms
    // apart.
    if (entry.contains("kind"))
        return finishFolder(entry, restore, mutationAllowed);
    const std::string folder = orvane_legacy::detail::rootText(entry.at("folder").get<std::string>());
    const auto sha256 = entry.at("sha256").get<std::string>();
    const auto disabledName = entry.at("disabled_name").get<std::string>();
    // Limits what a journal entry can make recovery rename. The digest check also guarantees that
    // sha256 is not empty, so it can never equal the empty result digestAt gives for an absent
    // file.
    if (!orvane_install::isLowerHex(sha256, 64) || disabledName.find('/') != std::string::npos ||
        !disabledName.starts_with(std::string(orvane_legacy::moduleName) + ".norlite-disabled-"))
        throw orvane_legacy::Failure(orvane_legacy::file_type, "旧插件停用记录无效");
    std::vector<orvane_legacy::detail::Directory> chain;
    if (!orvane_legacy::detail::pinChain(folder, chain, "无法固定旧插件目录进行检查"))
        throw orvane_legacy::Failure(orvane_legacy::changed, kUnknownAtRestore);
    const int folderFd = chain.back().handle.fd();
    const std::string original = digestAt(folderFd, std::string(orvane_legacy::moduleName));
    const std::string aside = digestAt(folderFd, disabledName);
    if (restore) {
        if (aside.empty() && original == sha256)
            return std::string(disable_state::restored); // never renamed, or already back
        // Restoring needs the recorded content under the set-aside name and nothing at the
        // original one. If another module has appeared there, both files stay as they are and the
        // entry fails.
        if (aside != sha256 || !original.empty())
            throw orvane_legacy::Failure(orvane_legacy::changed, kUnknownAtRestore);
        if (!mutationAllowed || !mutationAllowed())
            throw orvane_legacy::Failure(orvane_legacy::redirection, "系统目录防护未启用，旧插件保持原状");
        orvane_legacy::detail::verifyChain(chain, "旧插件目录身份已变化，未继续修改");
        orvane_legacy::detail::renameNoReplace(folderFd, disabledName, std::string(orvane_legacy::moduleName));
        return std::string(disable_state::restored);
    }
    // Committing needs the same layout but renames nothing. A file at the original name is refused
    // even when its digest equals the recorded one, since OBS could load it.
    if (aside != sha256 || !original.empty())
        throw orvane_legacy::Failure(orvane_legacy::changed, "旧插件停用后原位置又出现文件，已停止以防重复加载");
    return std::string(disable_state::committed);
}

} // namespace

DisableJournal::DisableJournal(fs::path file, orvane_install::MutationOps ops, orvane_install::FlushStep flush)
    : file_(std::move(file)), ops_(std::move(ops)), flush_(std::move(flush)) {}

// Keeps one module entry per folder: a later state replaces the earlier entry, so "disabling"
// followed by "disabled" leaves a single one. Each call loads the journal from disk and rewrites
// it whole, and a journal that fails the checks in load makes it throw before writing.
void DisableJournal::record(const std::string& pluginDirectory, const std::string& sha256,
                            const std::string& disabledName, std::string_view state) {
    json journal = load(file_);
    json* found = nullptr;
    for (json& entry : journal["entries"])
        if (!entry.contains("kind") && entry["folder"] == pluginDirectory)
            found = &entry;
    const json entry{{"disabled_name", disabledName},
                     {"folder", pluginDirectory},
                     {"sha256", sha256},
                     {"state", std::string(state)}};
    if (found)
        *found = entry;
    else
        journal["entries"].push_back(entry);
    store(file_, journal, ops_, flush_);
}

// Does the same for a folder that was moved aside. Entries are matched by parent and original name
// together, because one parent can hold several such folders. The volume and file number are what
// finishFolder later uses to recognise the folder.
void DisableJournal::recordFolder(const std::string& parent, const std::string& originalName,
                                  const std::string& retiredName, uint64_t volume, uint64_t fileIndex,
                                  std::string_view state) {
    json journal = load(file_);
    json* found = nullptr;
    // Module entries have no "original_name"; value() then yields an empty string, which matches
    // no real folder name.
    for (json& entry : journal["entries"])
        if (entry["folder"] == parent && entry.value("original_name", "") == originalName)
            found = &entry;
    const json entry{
        {"disabled_name", retiredName},  {"file_index", fileIndex},     {"folder", parent}, {"kind", "folder"},
        {"original_name", originalName}, {"state", std::string(state)}, {"volume", volume}};
    if (found)
        *found = entry;
    else
        journal["entries"].push_back(entry);
    store(file_, journal, ops_, flush_);
}

// Finishes each journal entry that is not yet restored or committed, in journal order. An entry
// whose finish throws keeps its state, so a later run tries it again, and the remaining entries
// are still handled. The result counts every failure but keeps only the first message. A journal
// that cannot be loaded gives one failure and no entry is touched.
RecoveryResult recoverDisabledModules(const fs::path& file, bool restore, const orvane_install::MutationOps& ops,
                                      const orvane_install::FlushStep& flush,
                                      const std::function<bool()>& mutationAllowed) {
    RecoveryResult result;
    const auto fail = [&result](const std::string& message) {
        result.ok = false;
        ++result.failures;
        if (result.message.empty())
            result.message = message;
    };
    json journal;
    try {
        journal = load(file);
    } catch (const std::exception& error) {
        fail(error.what());
        return result;
    }
    for (json& entry : journal["entries"]) {
        try {
            const auto state = entry.at("state").get<std::string>();
            // Every other state counts as unfinished, including "disabled": that copy was set
            // aside, but its install was never settled.
            if (state == disable_state::restored || state == disable_state::committed)
                continue;
            entry["state"] = finish(entry, restore, mutationAllowed);
            // Stored after each entry, so a crash later in the loop keeps the progress made. If
            // the crash falls between a restoring rename and this write, the next restore finds
            // the module back under its original name and simply records it as restored.
            store(file, journal, ops, flush);
        } catch (const std::exception& error) {
            fail(error.what());
        }
    }
    return result;
}

} // namespace orvane_legacy_flow
