#pragma once
// What the installer window shows, decided from its state alone: the phase line, the progress
// bar's lead and caption, and the view record with the texts of the window's controls. Pure
// functions of a snapshot, so the window only publishes what they return.

#include "installer/setup_state.h"

#include <string>
#include <vector>

namespace installer_ui {

// Everything the window shows that is not a child control's own text. The layout and the
// painting tell only phases 1 and 2 (the busy look) from the rest.
enum class Icon : int { none = 0, success = 1, warning = 2, error = 3 };

struct View {
    int phase = 0; // 0 ready, 1 working, 2 waiting for OBS, 3 completed, 4 cannot install, 5 failed
    Icon icon = Icon::none;
    std::string title = "安装Orvane", lead, hint, footnote, cardAction;
    int primary = 11;  // the gradient button's control id; 0 none
    int secondary = 0; // the white button's control id; 0 none
    std::vector<int> links;
    bool showCaption = false, notice = false, cardInstalled = false;
    bool operator==(const View&) const = default;
};

} // namespace installer_ui

namespace orvane_setup {

// A consistent copy of the state the window reads.
struct ViewInputs {
    bool busy = false, waiting = false, removing = false, completedView = false;
    Progress progress;
    int32_t stage = 0, outcome = 0;
    bool wantInstall = false, wantUninstall = false;
    size_t candidates = 0;
    uint32_t legacyReadyCount = 0;
    bool selectedUntested = false;
    std::string archNotes, installedBefore, hostNoteSummary, selectedLabel, status;
    std::string pluginFolder; // the standard plug-in folder, or empty when it cannot be named
};

ViewInputs snapshot(const Setup& setup);

// The phase box's text from the last stage and outcome.
std::string phaseLine(const ViewInputs& in);

struct ProgressTexts {
    std::string lead, caption;
};
ProgressTexts progressTexts(const Progress& progress, bool removing);

// The whole screen: the view and the texts of the phase box, caption box, install, close and
// details buttons, and the progress bar's state.
struct Screen {
    installer_ui::View view;
    std::string phase, caption;
    std::string installText = "安装到 OBS", closeText = "关闭", detailsText = "查看详情";
    bool showBar = false, marquee = false;
    uint32_t barValue = 0;
    int barState = 0; // 0 normal, 1 error, 2 paused
    bool closeEnabled = true;
};
Screen buildScreen(const ViewInputs& in);

} // namespace orvane_setup
