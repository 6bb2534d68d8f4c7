#pragma once
// Stand-in for ShellExecuteW(open) of a web address: the desktop's opener program is started from
// an argument vector (never a shell) with a scrubbed environment, detached so that it outlives
// nothing of ours and leaves no child behind. The caller's own environment is never changed.

#include <string>
#include <vector>

namespace platform_shell {

// The variables a desktop opener needs to reach the user's session; nothing else is passed on
// (no loader, preload, Qt or engine switches of the host process).
const std::vector<std::string>& openerVariables();

// The environment a started opener gets: the listed variables of the current environment.
std::vector<std::string> scrubbedEnvironment();

// Starts `opener url` ("xdg-open" looked up in the scrubbed PATH when opener is empty). True when
// the opener program was started; false with errno in error otherwise.
bool openUrl(const std::string& url, int& error, const std::string& opener = {});

} // namespace platform_shell
