#pragma once
// A file dialog the panel has its browser process show over the panel window, and the answer.
// The dialog is modal for the page only: the panel thread goes on while it is open, and the answer
// arrives later (or never, when the panel closes first).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

struct FileChoice {
    enum class Kind { Open, OpenMany, Save };
    Kind kind = Kind::Open;
    std::string title;       // empty: the dialog's own
    std::string filterLabel; // e.g. "主播截图（jpg、png）"
    std::string patterns;    // e.g. "*.jpg;*.jpeg;*.png"
    std::string fileName;    // offered by a save dialog
    std::string folder;      // where the dialog opens; empty: the dialog's own choice
};

struct FileChoiceAnswer {
    std::vector<std::string> paths; // none: the user cancelled
    int32_t failure = 0;            // not 0: the dialog could not be shown (its error code)
};

using FileChoiceDone = std::function<void(const FileChoiceAnswer&)>;

} // namespace orvane
