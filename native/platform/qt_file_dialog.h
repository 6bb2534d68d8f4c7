#pragma once
// Stand-in for the save-file dialog and for showing a file in the file manager, with Qt 5 on the
// host's Qt thread.

#include <optional>
#include <string>

namespace platform_qt {

struct SaveRequest {
    std::string title;
    std::string filterText; // e.g. "诊断文件 (*.json)"
    std::string folder;     // initial folder
    std::string fileName;   // suggested name
    std::string extension;  // default extension without the dot
    void* owner = nullptr;  // QWidget* the dialog stands over, modal to it alone; null: to the application
};

// The chosen path, or nothing when cancelled or when no Qt application runs in the process.
// The dialog does not ask about overwriting: the caller only ever creates files new.
std::optional<std::string> chooseSaveFile(const SaveRequest& request);

// Opens the folder holding `path` in the desktop's file manager; false when that failed.
bool revealInFileManager(const std::string& path);

// The user's desktop folder (XDG), falling back to the home folder.
std::string desktopFolder();

} // namespace platform_qt
