/*
 * Turns damage found in the store's files into log lines, each told once. Both public warnings
 * build their text and pass it to one helper, which keeps a set of what was told and hands new
 * lines to the installed sink. Sink and set share one mutex, and the sink is called outside it.
 */
#include "profiles/store_warnings.h"

#include <mutex>
#include <set>
#include <string>

namespace orvane::anchor {

namespace {

// Beyond this many remembered files the memory starts afresh (a store holds at most 9999).
constexpr size_t kMostRemembered = 4096;

struct Warnings {
    std::mutex mutex;
    std::function<void(std::string_view)> sink;
    std::set<std::string> told; // file, reason and identity of every damage told
};

Warnings& warnings() {
    static Warnings state;
    return state;
}

// The key joins path, reason and device:inode with NUL bytes, so neighbouring parts cannot run
// together; a change in one of them makes the warning new.
void warnOnce(const std::string& line, const std::filesystem::path& file, const platform_files::EntryStatus& identity,
              std::string_view reason) {
    std::string key = file.string();
    key += '\0';
    key += reason;
    key += '\0' + std::to_string(identity.device) + ':' + std::to_string(identity.inode);
    std::function<void(std::string_view)> sink;
    {
        std::lock_guard lock(warnings().mutex);
        // Leaves before the key is remembered, so damage met without a sink can still be told
        // later.
        if (!warnings().sink)
            return;
        if (warnings().told.size() >= kMostRemembered)
            warnings().told.clear();
        if (!warnings().told.insert(std::move(key)).second)
            return;
        sink = warnings().sink;
    }
    // Called unlocked, so a slow sink does not hold up other threads and one that re-enters this
    // code does not deadlock.
    sink(line);
}

std::string tail(const std::filesystem::path& file, std::string_view reason) {
    std::string text = file.string();
    text += ": ";
    text += reason;
    return text;
}

} // namespace

void setStoreLogSink(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(warnings().mutex);
    warnings().sink = std::move(sink);
    // A new sink starts with an empty memory and hears of existing damage again.
    warnings().told.clear();
}

void warnUnloadableProfile(int id, const std::filesystem::path& file, const platform_files::EntryStatus& identity,
                           std::string_view reason) {
    warnOnce("[Norlite anchor] profile " + std::to_string(id) + " skipped: " + tail(file, reason), file, identity,
             reason);
}

void warnUnreadableFaces(int id, const std::filesystem::path& file, const platform_files::EntryStatus& identity,
                         std::string_view reason) {
    warnOnce("[Norlite anchor] face samples of profile " + std::to_string(id) + " not used: " + tail(file, reason),
             file, identity, reason);
}

} // namespace orvane::anchor
