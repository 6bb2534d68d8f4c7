#pragma once
// The profile backup files the panel writes and reads at a place the user chose: written new only
// (an existing name is never replaced), flushed and read back before it counts as written; read
// whole within the largest backup size. Failures are std::runtime_error with the page's text.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

// The file dialogs of backups: the filter label, its patterns and the file name offered.
struct BackupDialog {
    const char* label;
    const char* patterns;
    const char* fileName; // empty for the open dialog
};
BackupDialog backupDialog(bool open, bool faces);

void writeBackup(const std::filesystem::path& path, std::string_view bytes);
std::string readBackup(const std::filesystem::path& path);

} // namespace orvane
