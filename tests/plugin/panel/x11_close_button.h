#pragma once
// Presses the window manager's close button of every shown top-level window of a process
// (WM_DELETE_WINDOW, as a window manager sends it). Returns how many windows were asked.

#include <sys/types.h>

namespace orvane::test {

int closeWindowsOf(pid_t pid);

} // namespace orvane::test
