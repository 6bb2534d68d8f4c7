// The installer's discovery index as a small JSON file, replaced whole by rename.
#include "installer/discovery_index.h"

#include "shared/ledger/root_key.h"
#include "shared/ledger/sha256.h"
#include "platform/known_folders.h"
#include "shared/maintenance/installation_traces.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvane_setup {

namespace fs = std::filesystem;

namespace {

constexpr size_t kIndexLimit = 1 << 20;

nlohmann::json readIndex(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return nlohmann::json::object();
    std::string text(kIndexLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kIndexLimit)
        return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return nlohmann::json::object();
    return parsed;
}

// Adds each folder to the index's list under key (made a list when it is not one), once.
void recordFolders(nlohmann::json& index, const char* key, const std::vector<fs::path>& folders) {
    nlohmann::json& list = index[key];
    if (!list.is_array())
        list = nlohmann::json::array();
    for (const fs::path& folder : folders)
        if (std::find(list.begin(), list.end(), folder.string()) == list.end())
            list.push_back(folder.string());
}

} // namespace

fs::path indexPath(const Environment& env) {
    return env.indexFile.empty() ? orvane_traces::defaultIndexFile() : env.indexFile;
}

bool saveIndex(const Environment& env, const fs::path& obsFolder, bool add, const std::vector<fs::path>& created) {
    try {
        const fs::path file = indexPath(env);
        if (file.empty())
            return false;
        nlohmann::json index = readIndex(file);
        const std::string key = orvane_install::sha256(orvane_install::rootKey(obsFolder));
        if (add) {
            index[key] = {{"Root", obsFolder.string()}};
            // The folders made by any install so far: an uninstall removes those left empty.
            recordFolders(index, orvane_traces::kCreatedFoldersKey, created);
        } else {
            if (!index.contains(key))
                return true;
            index.erase(key);
        }
        // The folders above the index's own that this save makes (a fresh home has no
        // ~/.local/state): recorded so that the last uninstall removes them again when empty.
        const std::vector<fs::path> madeAbove = orvane_traces::missingFoldersAbove(file.parent_path());
        if (!madeAbove.empty())
            recordFolders(index, orvane_traces::kCreatedStateFoldersKey, madeAbove);
        fs::create_directories(file.parent_path());
        const fs::path staged = file.string() + ".new";
        {
            std::ofstream out(staged, std::ios::binary | std::ios::trunc);
            out << index.dump(2) << "\n";
            if (!out.flush())
                return false;
        }
        fs::rename(staged, file);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void removeFinishedUninstallTraces(const Environment& env) {
    try {
        orvane_traces::removeInstallationTraces(indexPath(env), platform_folders::userConfigHome());
    } catch (const std::exception&) {
    }
}

std::vector<fs::path> indexRoots(const Environment& env) {
    std::vector<fs::path> roots;
    try {
        const fs::path file = indexPath(env);
        if (file.empty())
            return roots;
        const nlohmann::json index = readIndex(file);
        for (const auto& [key, entry] : index.items())
            if (entry.is_object() && entry.contains("Root") && entry["Root"].is_string() &&
                !entry["Root"].get<std::string>().empty())
                roots.emplace_back(entry["Root"].get<std::string>());
    } catch (const std::exception&) {
        roots.clear();
    }
    return roots;
}

} // namespace orvane_setup
