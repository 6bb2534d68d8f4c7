// The roster import: the folder's export files in order, each preset named, checked against the
// names already taken and stored as a new profile that starts from the neutral one.
#include "douyin/roster_import.h"

#include "douyin/import_file.h"
#include "douyin/profile_names.h"
#include "douyin/utf8_repair.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace ov::line_a::roster {

namespace {

constexpr const char* kFallbackName = "导入的主播";

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i > 0 ? "、" : "") + parts[i];
    return text;
}

bool exportExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".json" || extension == ".zip";
}

// The regular files (links followed) with an export extension directly in folder; the first
// error of the listing ends it with what was found.
std::vector<std::filesystem::path> exportFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Kept apart from error, so an entry whose status can't be read is passed over and the
        // listing goes on.
        std::error_code statusError;
        if (it->is_regular_file(statusError) && exportExtension(it->path()))
            paths.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes runs repeatable, which matters when two files
    // hold the same name: the first gets it and the later one is skipped.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The names of the stored profiles; none when listing fails.
std::set<std::string> takenNames(ProfileStoreOps& store) {
    std::set<std::string> names;
    try {
        for (const ProfileName& profile : store.list())
            names.insert(profile.name);
    } catch (const std::exception&) {
        // With no stored names known, importResult can't spot a clash with them and create is left
        // to refuse names already taken.
        names.clear();
    }
    return names;
}

// The profile's name for card, or empty when the card is not a streamer's template.
std::string profileName(const douyin::Result& result, const douyin::Card& card, const std::string& stem,
                        const NameRule& validName) {
    // A lone preset called something like "预设1" doesn't tell whose it is, so the file's stem names
    // it. In a file with several presets such names are kept, as one stem can't tell them apart.
    if (result.cards.size() == 1 && isGenericName(card.name))
        return cleanName(stem, kFallbackName, validName);
    return cleanName(card.name, cleanName(stem, kFallbackName, validName), validName);
}

} // namespace

FileReport importResult(ProfileStoreOps& store, const douyin::Result& result, const std::string& fileName,
                        const std::string& stem) {
    FileReport report;
    report.file = fileName;
    if (!result.ok) {
        report.error = result.error;
        return report;
    }
    report.notes = result.notes;
    const std::map<std::string, double> neutral = store.neutralSettings();
    // Listed once: this import is the only writer while it runs, and adds what it creates.
    std::set<std::string> taken = takenNames(store);

    for (const douyin::Card& card : result.cards) {
        // The setting in effect is skipped only when other presets stand beside it; as the sole
        // card it is imported, under a name made from the file's stem.
        if (result.cards.size() > 1 && card.name.starts_with("当前生效")) {
            report.skipped.push_back("“" + card.name + "”是直播伴侣导出时正在用的设置，不是哪位主播的模板，所以没导入");
            continue;
        }
        const std::string name = profileName(result, card, stem, store.validName);
        // A clash is skipped rather than given a suffix, so importing the same folder twice adds
        // no second copy. taken also holds the names created from earlier cards.
        if (taken.contains(name)) {
            report.skipped.push_back("已有叫“" + name + "”的主播，没覆盖（要重新导入先把旧的删掉或改名）");
            continue;
        }
        try {
            ProfileDraft draft;
            draft.name = name;
            draft.sourceApp = "直播伴侣";
            // Settings the card lacks keep their neutral value, and keys outside the neutral set
            // are counted but not added. Of 10 card values with 2 lacking a slot, 8 are written
            // and notKept is 2.
            draft.settings = neutral;
            int notKept = 0;
            for (const auto& [key, value] : card.values) {
                const auto slot = draft.settings.find(key);
                if (slot == draft.settings.end())
                    ++notKept;
                else
                    slot->second = value;
            }
            // What follows runs only once create has succeeded, so a refused preset leaves its
            // name free for a later card and adds no notes.
            const int32_t id = store.create(std::move(draft));
            report.created.emplace_back(id, name);
            taken.insert(name);
            if (!card.unsupported.empty())
                report.notes.push_back(name + "：Orvane没有的项没导入：" + joined(card.unsupported));
            if (!card.unknown.empty())
                report.notes.push_back(name + "：有 " + std::to_string(card.unknown.size()) +
                                       " 个不认识的项（可能是新版直播伴侣加的），没导入");
            if (notKept > 0)
                report.notes.push_back(name + "：有 " + std::to_string(notKept) + " 个参数不跟人走，没存");
            for (const std::string& note : card.notes)
                report.notes.push_back(name + "：" + note);
        } catch (const std::exception& e) {
            const std::string message = e.what();
            report.skipped.push_back("“" + name + "”没建成：" + message);
            // Rests on the wording of create's message for a full store, which contains "64"; if
            // that limit or its text changes, this test must change with it.
            if (message.find("64") != std::string::npos)
                break; // the store is full: the file's other presets would fail alike
        }
    }
    // One created profile is enough for ok, even if other presets were skipped. A handled card
    // ends up in created or skipped, so both are empty only when the file gave no cards.
    report.ok = !report.created.empty();
    if (report.created.empty() && report.error.empty() && report.skipped.empty())
        report.error = "文件里没有能导入的主播";
    return report;
}

ImportReport importFolder(ProfileStoreOps& store, const std::filesystem::path& folder, const douyin::Tables& tables) {
    ImportReport report;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error) || error) {
        report.summary = "导入文件夹不存在，点“打开导入文件夹”会自动建好，再把直播伴侣导出的文件放进去";
        return report;
    }
    const std::vector<std::filesystem::path> paths = exportFiles(folder);
    if (paths.empty()) {
        report.summary = "导入文件夹里没有直播伴侣导出的文件（.zip 或 .json）";
        return report;
    }
    for (const std::filesystem::path& path : paths) {
        // importFile reports a bad file in its Result instead of throwing, so the loop goes on to
        // the next one.
        const douyin::Result result = douyin::importFile(path, tables);
        FileReport file =
            importResult(store, result, repairUtf8(path.filename().string()), repairUtf8(path.stem().string()));
        report.created += static_cast<int32_t>(file.created.size());
        // Also counts readable files whose presets were all skipped: importing the same 3 files
        // again while their profiles are still stored gives created 0 and failedFiles 3.
        if (!file.ok)
            ++report.failedFiles;
        report.files.push_back(std::move(file));
    }
    report.ok = report.created > 0;
    report.summary =
        "导入完成：" + std::to_string(paths.size()) + " 个文件，建好 " + std::to_string(report.created) + " 位主播";
    if (report.failedFiles > 0)
        report.summary += "，" + std::to_string(report.failedFiles) + " 个文件没导入成功（看下面原因）";
    return report;
}

} // namespace ov::line_a::roster
