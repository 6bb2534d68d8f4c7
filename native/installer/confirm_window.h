#pragma once
// The installer's yes-or-no question in a small modal window of its own look: the brand tile, a
// title, an optional body on a grey panel, "取消" on the left and the confirm button on the right.
// In high contrast, or without the smooth painter, a standard question box asks instead.

#include <QString>

#include <string>

class QWidget;

namespace installer_ui {

// The title and body one prompt text gives: a short first paragraph of one line is the title and
// the rest the body; otherwise "确认<label>？" over the whole prompt.
struct PromptParts {
    std::string title, body;
    bool operator==(const PromptParts&) const = default;
};
PromptParts splitPrompt(const std::string& prompt, const std::string& confirmLabel);

// The window's width at 96 DPI, and the widest it grows to for a long body: never taller than the
// installer's own window while that width holds the body.
inline constexpr int kConfirmWidth = 380, kConfirmWidestWidth = 540;

// The window's vertical plan from the measured title and body heights, at `width` pixels (0: the
// usual width at the DPI).
struct ConfirmGeometry {
    int width = 0, headerHeight = 0, titleHeight = 0, bodyTop = 0, bodyHeight = 0, buttonsTop = 0, height = 0;
    bool operator==(const ConfirmGeometry&) const = default;
};
ConfirmGeometry confirmGeometry(int dpi, int measuredTitleHeight, bool hasBody, int measuredBodyHeight, int width = 0);

// Asks on the calling (UI) thread; true only when the user chose the confirm button. `kind` is the
// confirm button's pill kind: 1 for ordinary questions, 3 for destructive ones.
bool confirm(QWidget* owner, const std::string& prompt, const std::string& confirmLabel, int kind);

} // namespace installer_ui
