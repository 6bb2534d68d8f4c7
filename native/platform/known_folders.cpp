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

// The documents folder named in user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/..." or
// XDG_DOCUMENTS_DIR="/...".
std::optional<std::filesystem::path> namedDocuments(const std::filesystem::path& home) {
    const auto config = configFolder();
    if (!config)
        return std::nullopt;
    std::ifstream file(*config / "user-dirs.dirs");
    const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(file, line);) {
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
    if (std::filesystem::create_directories(*folder, error) && !error)
        std::filesystem::permissions(*folder, std::filesystem::perms::owner_all, error);
    if (!std::filesystem::is_directory(*folder, error))
        return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> userDocuments() {
    if (auto folder = absoluteVariable("XDG_DOCUMENTS_DIR"))
        return folder;
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    if (auto named = namedDocuments(*home))
        return named;
    return *home / "Documents";
}

} // namespace platform_folders
