/*
 * Finds the processes that use a file by walking /proc and comparing device and inode numbers, so
 * renamed files and other hard links still match. usersOf takes the target's identity once, then
 * checks each numeric folder, first its open descriptors and then its memory mappings. Failures
 * inside one process count as no match, while a failure to list /proc itself discards the whole
 * result.
 */
#include "platform/restart_manager.h"

#include "platform/file_information.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform_restart {
namespace {

namespace fs = std::filesystem;

// An inode number is unique only within its device, so both must match.
struct Identity {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Accepts digits only: "1234" gives 1234, "self" is refused. from_chars reports a number too large
// for int, which is refused as well.
bool isPid(const std::string& name, int& pid) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && end == name.data() + name.size();
}

bool descriptorRefersTo(const fs::path& processFolder, const Identity& target) {
    std::error_code error;
    // If the folder cannot be opened, error is set and the loop body does not run, which gives
    // false.
    for (fs::directory_iterator entry(processFolder / "fd", error), end; !error && entry != end;
         entry.increment(error)) {
        struct stat s {};
        // The descriptor's link leads to the open file itself, even when its name has changed.
        if (::stat(entry->path().c_str(), &s) == 0 && static_cast<uint64_t>(s.st_dev) == target.device &&
            static_cast<uint64_t>(s.st_ino) == target.inode)
            return true;
    }
    return false;
}

// One line of /proc/<pid>/maps: "start-end perms offset major:minor inode [path]".
bool mappingRefersTo(const std::string& line, const Identity& target) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    uint64_t inode = 0;
    // Inode 0 marks a mapping with no file behind it, such as the heap or a stack.
    if (!(fields >> range >> perms >> offset >> device >> inode) || inode == 0)
        return false;
    const size_t colon = device.find(':');
    if (colon == std::string::npos)
        return false;
    unsigned major = 0, minor = 0;
    const char* text = device.data();
    // Both halves are hexadecimal: "08:10" is major 8, minor 16. makedev then packs them into the
    // form that st_dev has.
    if (std::from_chars(text, text + colon, major, 16).ec != std::errc() ||
        std::from_chars(text + colon + 1, text + device.size(), minor, 16).ec != std::errc())
        return false;
    return static_cast<uint64_t>(makedev(major, minor)) == target.device && inode == target.inode;
}

// Needed beside the descriptor check because a mapping stays in use after its descriptor is
// closed.
bool mappingsReferTo(const fs::path& processFolder, const Identity& target) {
    std::ifstream maps(processFolder / "maps");
    std::string line;
    while (std::getline(maps, line))
        if (mappingRefersTo(line, target))
            return true;
    return false;
}

std::string imageNameOf(const fs::path& processFolder) {
    std::error_code error;
    const fs::path image = fs::read_symlink(processFolder / "exe", error);
    // An unreadable link gives an empty name, and the process is still listed.
    return error ? std::string() : image.filename().string();
}

} // namespace

std::optional<std::vector<FileUser>> usersOf(const fs::path& file) {
    platform_files::FileStatus status;
    int statusError = 0;
    if (!platform_files::statusOfPath(file, status, statusError))
        return std::nullopt;
    const Identity target{status.device, status.inode};

    std::error_code error;
    fs::directory_iterator entry("/proc", error);
    if (error)
        return std::nullopt;
    std::vector<FileUser> users;
    for (const fs::directory_iterator end; !error && entry != end; entry.increment(error)) {
        int pid = 0;
        // /proc also holds entries that are not processes.
        if (!isPid(entry->path().filename().string(), pid))
            continue;
        // A process that ends meanwhile, or that this process may not examine, simply shows nothing.
        if (descriptorRefersTo(entry->path(), target) || mappingsReferTo(entry->path(), target))
            users.push_back({pid, imageNameOf(entry->path())});
    }
    // A walk that broke off would give a partial list, so no list is returned.
    if (error)
        return std::nullopt;
    // Directory order is not guaranteed to follow the process id.
    std::sort(users.begin(), users.end(), [](const FileUser& a, const FileUser& b) { return a.pid < b.pid; });
    return users;
}

} // namespace platform_restart
