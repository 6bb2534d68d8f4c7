// The maintenance program's OBS check, backup folder names and elevation test.
#include "maintenance/care/maintenance_platform.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace orvane_maintenance_platform {

namespace fs = std::filesystem;

namespace {

bool isObsName(std::string name) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can become. With it "OBS64" turns into "obs64" and other bytes pass
    // through harmlessly.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "obs" || name == "obs64";
}

// The configuration folder an environment gives OBS: XDG_CONFIG_HOME when absolute, else
// HOME/.config; empty when neither is known.
std::string configHome(const char* xdg, const char* home) {
    // A relative or empty value is passed over in favour of HOME, as the XDG rules ask.
    // Normalising lets different spellings compare equal: HOME "/home/a//" gives
    // "/home/a/.config", the same as "/home/a".
    if (xdg && xdg[0] == '/')
        return fs::path(xdg).lexically_normal().string();
    if (home && home[0] == '/')
        return (fs::path(home) / ".config").lexically_normal().string();
    return {};
}

// Whether the process could load this user's plug-in folder: its configuration folder is ours, or
// its environment cannot be read (then it counts).
bool sharesOurConfig(const fs::path& process) {
    std::ifstream in(process / "environ", std::ios::binary);
    if (!in)
        return true;
    std::string xdg, home;
    bool hasXdg = false, hasHome = false;
    // Entries in environ are separated by NUL bytes, not newlines, so a value that holds a newline
    // stays whole. The substr offsets are the lengths of the two prefixes with their equals signs,
    // 16 and 5.
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.starts_with("XDG_CONFIG_HOME="))
            hasXdg = true, xdg = entry.substr(16);
        else if (entry.starts_with("HOME="))
            hasHome = true, home = entry.substr(5);
    }
    // Reaching the end sets eof and fail but not bad, so this catches a real read error. The
    // values gathered by then may be incomplete, and the process counts as sharing the folder.
    if (in.bad())
        return true;
    const std::string theirs = configHome(hasXdg ? xdg.c_str() : nullptr, hasHome ? home.c_str() : nullptr);
    const std::string ours = configHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // Only two known and different folders clear a process: "/home/b/.config" against our
    // "/home/a/.config" gives false. An unknown folder on either side counts as shared, so doubt
    // ends in a refusal.
    return theirs.empty() || ours.empty() || theirs == ours;
}

} // namespace

// Answers false whenever the state can't be read or parsed, so requireClosed goes on treating such
// a process as alive.
bool hasEnded(const fs::path& process) {
    std::ifstream in(process / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat))
        return false;
    // "pid (command) state ...": the command may itself hold spaces and brackets.
    const size_t close = stat.rfind(')');
    // The state letter stands two places after the last bracket: in "42 (obs) Z 1" the bracket is
    // at index 7 and 'Z' at 9. The size test keeps that index inside a cut-off line.
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

void requireClosed(const fs::path& procRoot) {
    std::error_code error;
    fs::directory_iterator it(procRoot, error);
    if (error)
        throw std::runtime_error("无法检查 OBS 进程，已停止。\r\n" + error.message());
    // A failing increment turns the iterator into the end iterator, so the loop stops just as it
    // does after a full listing. The error test after the loop tells the two apart; without it a
    // partial scan would pass as "OBS is closed".
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::ifstream comm(it->path() / "comm");
        std::string command;
        // The name is tested first, so stat and environ are read only for processes called obs or
        // obs64. A process that vanished after it was listed fails to open or read here and is
        // skipped.
        if (comm && std::getline(comm, command) && isObsName(command) && !hasEnded(it->path()) &&
            sharesOurConfig(it->path()))
            throw std::runtime_error(kObsRunningText);
    }
    if (error)
        throw std::runtime_error("进程检查未完整完成，已停止。");
}

fs::path backupName(const fs::path& parent) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The remainder keeps the millisecond part of the wall clock, 0 to 999, which localtime_r's
    // whole seconds lack.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // The wall clock can be set back and repeat a timestamp, so the monotonic count and the
    // process id are added to keep names apart. Two calls in one process within the same
    // millisecond still give the same name, so they need different parents.
    const auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // The fixed part up to the process id takes 40 characters with a four-digit year. Even two
    // 20-character numbers and their dash bring it to 81, so snprintf doesn't cut the name.
    char name[96];
    std::snprintf(name, sizeof name, "orvane-color-backup-%04d%02d%02d-%02d%02d%02d-%03lld-%ld-%lld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long long>(millis), static_cast<long>(getpid()), static_cast<long long>(ticks));
    return parent / name;
}

bool elevated() {
    return geteuid() == getuid();
}

} // namespace orvane_maintenance_platform
