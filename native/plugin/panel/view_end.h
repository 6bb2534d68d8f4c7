#pragma once
// What the plug-in says when a panel's browser process, or the page's process inside it, ends
// without being asked to (a crash, or the kernel ending it when memory runs out): one line for
// OBS's log and the text of the box that tells the streamer. Also the box's text when a click
// opens no panel at all.

#include <string>
#include <sys/types.h>

namespace orvane {

struct ViewEnd {
    bool pageOnly = false;  // the page's process ended; the browser process still ran
    bool codeKnown = false; // `code` was read
    int code = 0;           // exit status, or 128 + signal number (pageOnly: the engine's exit code)
    bool killed = false;    // pageOnly: the engine reports the page's process as killed
};

inline constexpr const char* kViewEndCaption = "Orvane · 调色面板";

// The log line (English), naming the browser process and how it ended.
std::string viewEndLogLine(pid_t browser, const ViewEnd& end);
// The streamer's text (Chinese): the panel closed, why as far as known, the edits are kept in the
// filter and the filter's button opens a new panel.
std::string viewEndNotice(const ViewEnd& end);

// Why a click on the filter's button opened no panel.
enum class NotOpened { maintenance, noWindow };

// The streamer's text (Chinese) for a panel that could not open: why, and what to do next.
std::string notOpenedNotice(NotOpened why);

} // namespace orvane
