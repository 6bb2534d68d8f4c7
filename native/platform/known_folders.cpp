#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

} // namespace

std::optional<std::filesystem::path> userConfigHome() {
    if (auto folder = absoluteVariable("XDG_CONFIG_HOME"))
        return folder;
    const auto home = homeFolder();
    if (!home)
        return std::nullopt;
    return *home / ".config";
}

std::optional<std::filesystem::path> userAppData() {
    std::optional<std::filesystem::path> folder = userConfigHome();
    if (!folder)
        return std::nullopt;
    std::error_code error;
    if (std::filesystem::create_directories(*folder, error) && !error)
        std::filesystem::permissions(*folder, std::filesystem::perms::owner_all, error);
    if (!std::filesystem::is_directory(*folder, error))
        return std::nullopt;
    return folder;
}

} // namespace platform_folders
