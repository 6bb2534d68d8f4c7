/*
 * Resolves the current user's folders from the environment, with defaults below the home folder.
 * Each public call goes through absoluteVariable first, and the documents and desktop lookups also
 * read user-dirs.dirs before they settle for a default. Nothing is cached, so a changed variable
 * or file shows up at the next call. Only userAppData and userDesktopForSaving create folders; the
 * others compute a path or check what exists.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace platform_folders {

namespace {

// Unset, empty and relative values all count as missing, so callers move on to their next source
// instead of resolving a path against the working directory.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> homeFolder() {
    if (auto home = absoluteVariable("HOME"))
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing account entry returns 0 with found left null, so both are checked. The strings of
    // entry live in buffer; the path below copies pw_dir before buffer is destroyed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    std::filesystem::path path(found->pw_dir);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> configFolder() {
    if (auto folder = absoluteVariable("XDG_CONFIG_HOME"))
        return folder;
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home / ".config";
}

// A folder named in user-dirs.dirs: a line XDG_<KEY>_DIR="$HOME/..." or XDG_<KEY>_DIR="/...".
std::optional<std::filesystem::path> namedUserDir(const std::filesystem::path& home, const std::string& variable) {
    const auto config = configFolder();
    if (!config)
        return std::nullopt;
    std::ifstream file(*config / "user-dirs.dirs");
    const std::string prefix = variable + "=\"";
    // A file that can't be opened yields no lines and ends in the empty result. The first usable
    // line wins.
    for (std::string line; std::getline(file, line);) {
        // The size test drops a line that stops after its opening quote, which would otherwise
        // pass as its own closing quote.
        if (!line.starts_with(prefix) || !line.ends_with('"') || line.size() <= prefix.size())
            continue;
        const std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.starts_with("$HOME/"))
            return home / value.substr(6);
        if (value.starts_with('/'))
            return std::filesystem::path(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> userConfigHome() {
    return configFolder();
}

std::optional<std::filesystem::path> userAppData() {
    std::optional<std::filesystem::path> folder = configFolder();
    if (!folder)
        return std::nullopt;
    std::error_code error;
    // create_directories returns true only when it made the folder, so one that already existed
    // keeps its permissions. The is_directory check below decides the result, whatever error
    // holds.
    if (std::filesystem::create_directories(*folder, error) && !error)
        std::filesystem::permissions(*folder, std::filesystem::perms::owner_all, error);
    if (!std::filesystem::is_directory(*folder, error))
        return std::nullopt;
    return folder;
}

namespace {

struct UserDir {
    std::filesystem::path path;
    bool configured = false; // named by the variable or by user-dirs.dirs, not the default
};

// $VARIABLE when absolute, else its line in user-dirs.dirs, else ~/fallback.
std::optional<UserDir> findUserDir(const char* variable, const char* fallback) {
    if (auto folder = absoluteVariable(variable))
        return UserDir{*folder, true};
    // The home folder is required before user-dirs.dirs is read, even if its line turns out to
    // hold an absolute path.
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    if (auto named = namedUserDir(*home, variable))
        return UserDir{*named, true};
    return UserDir{*home / fallback, false};
}

std::optional<std::filesystem::path> userDir(const char* variable, const char* fallback) {
    if (auto found = findUserDir(variable, fallback))
        return found->path;
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> userDocuments() {
    return userDir("XDG_DOCUMENTS_DIR", "Documents");
}

std::optional<std::filesystem::path> userDesktop() {
    return userDir("XDG_DESKTOP_DIR", "Desktop");
}

std::optional<std::filesystem::path> userDesktopForSaving() {
    std::error_code error;
    // Uses findUserDir rather than userDesktop because the configured flag decides whether a
    // missing folder may be created.
    if (auto desktop = findUserDir("XDG_DESKTOP_DIR", "Desktop")) {
        if (desktop->configured && !std::filesystem::exists(desktop->path, error))
            std::filesystem::create_directories(desktop->path, error);
        if (std::filesystem::is_directory(desktop->path, error))
            return desktop->path;
    }
    if (auto home = homeFolder(); home && std::filesystem::is_directory(*home, error))
        return home;
    return std::nullopt;
}

std::optional<std::filesystem::path> userDesktopOrHome() {
    std::error_code error;
    if (auto desktop = userDesktop(); desktop && std::filesystem::is_directory(*desktop, error))
        return desktop;
    // Unlike the desktop, the home folder is returned without checking that it exists.
    return homeFolder();
}

} // namespace platform_folders
