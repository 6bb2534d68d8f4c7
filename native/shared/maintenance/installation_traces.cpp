// The removal of what an installation leaves outside its plug-in folder.
#include "shared/maintenance/installation_traces.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace orvane_traces {

namespace fs = std::filesystem;

namespace {

constexpr size_t kIndexLimit = 1 << 20;

nlohmann::json readIndex(const fs::path& indexFile) {
    std::ifstream in(indexFile, std::ios::binary);
    std::string text(kIndexLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (text.size() > kIndexLimit)
        return nlohmann::json();
    return nlohmann::json::parse(text, nullptr, false);
}

// The absolute folders the index lists under `key`; none when it cannot be read.
std::vector<fs::path> recordedFolders(const nlohmann::json& index, const char* key) {
    std::vector<fs::path> folders;
    if (!index.is_object() || !index.contains(key) || !index[key].is_array())
        return folders;
    for (const nlohmann::json& item : index[key])
        if (item.is_string() && fs::path(item.get<std::string>()).is_absolute())
            folders.push_back(fs::path(item.get<std::string>()).lexically_normal());
    return folders;
}

// Removes the folder when it is an empty folder (not a link); true when nothing is there after.
bool removeIfEmpty(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (status.type() != fs::file_type::directory || !fs::is_empty(folder, error) || error)
        return false;
    return fs::remove(folder, error) && !error;
}

} // namespace

std::vector<fs::path> missingFoldersAbove(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path above = folder.lexically_normal().parent_path();
         !above.empty() && above != above.root_path() && !fs::exists(fs::symlink_status(above, error));
         above = above.parent_path())
        missing.push_back(above);
    return missing;
}

fs::path defaultIndexFile() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return fs::path(state) / "orvane-setup/installations.json";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return fs::path(home) / ".local/state/orvane-setup/installations.json";
    return {};
}

fs::path panelCacheFolder(const fs::path& configHome) {
    return configHome / "Orvane" / "Prismo" / "V4.4-WebView缓存";
}

std::vector<fs::path> removeInstallationTraces(const fs::path& indexFile, const std::optional<fs::path>& configHome) {
    std::vector<fs::path> left;
    if (!indexFile.empty()) {
        const nlohmann::json index = readIndex(indexFile);
        std::vector<fs::path> folders = recordedFolders(index, kCreatedFoldersKey);
        const std::vector<fs::path> stateFolders = recordedFolders(index, kCreatedStateFoldersKey);
        std::error_code error;
        fs::remove(indexFile, error);
        if (error)
            left.push_back(indexFile);
        fs::remove(indexFile.string() + ".new", error);
        // The index's folder, then the folders above it that its first save made, nearest first,
        // while each is empty: only the index's own ancestors, whatever else the record names.
        if (removeIfEmpty(indexFile.parent_path()))
            for (fs::path above = indexFile.lexically_normal().parent_path().parent_path();
                 std::find(stateFolders.begin(), stateFolders.end(), above) != stateFolders.end() &&
                 removeIfEmpty(above);
                 above = above.parent_path()) {
            }
        // Deepest first, so a chain of folders the installer made goes as a whole; a folder that
        // holds anything (another plug-in, the streamer's own files) stays, and is no trace.
        std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
            return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
        });
        // Only folders in the user's configuration folder, where the plug-in folder lies: a record
        // naming anything else was not written by an install.
        const fs::path home = configHome ? configHome->lexically_normal() : fs::path();
        for (const fs::path& folder : folders) {
            const fs::path inside = folder.lexically_relative(home);
            if (!home.empty() && !inside.empty() && *inside.begin() != ".." && inside != ".")
                removeIfEmpty(folder);
        }
    }
    if (configHome) {
        // The cache is the panel browser's own; a link there is removed as a link, never followed.
        const fs::path cache = panelCacheFolder(*configHome);
        std::error_code error;
        fs::remove_all(cache, error);
        if (error || fs::exists(fs::symlink_status(cache, error)))
            left.push_back(cache);
    }
    return left;
}

} // namespace orvane_traces
