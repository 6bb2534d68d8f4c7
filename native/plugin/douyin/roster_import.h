#pragma once
// Turning the Douyin exports of the import folder into streamer profiles: one new profile per
// preset, never overwriting one, with a report line per file and a summary for the user.

#include "douyin/preset_records.h"
#include "douyin/profile_store_ops.h"
#include "douyin/tables.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ov::line_a::roster {

struct FileReport {
    std::string file; // the file's name with its extension, as UTF-8
    bool ok = false;  // at least one profile was made from it
    std::string error;
    std::vector<std::pair<int32_t, std::string>> created; // (id, name), in preset order
    std::vector<std::string> skipped;                     // one sentence per preset not imported
    std::vector<std::string> notes;                       // the file's notes, then per profile made
};

struct ImportReport {
    bool ok = false; // at least one profile was made
    int32_t created = 0;
    int32_t failedFiles = 0;
    std::vector<FileReport> files; // in import order
    std::string summary;
};

// Imports every .json and .zip file (extension in any letter case) directly in folder, in path
// order.
ImportReport importFolder(ProfileStoreOps& store, const std::filesystem::path& folder, const douyin::Tables& tables);

// The profiles of one read file: fileName for the report, stem as the name of a file whose only
// preset has a generic name.
FileReport importResult(ProfileStoreOps& store, const douyin::Result& result, const std::string& fileName,
                        const std::string& stem);

} // namespace ov::line_a::roster
