#pragma once
// Whether the system has the web engine the plug-in's panel window needs (Qt WebEngine 5, which
// the panel helper program loads), standing in for the probe of the WebView2 runtime.

#include "installer/setup_state.h"

#include <filesystem>

namespace orvane_setup {

// Present (state 0) with the library's version text, missing (1), or cannot tell (2).
RuntimeProbe probePanelRuntime(const std::filesystem::path& libraryFolder = "/usr/lib/x86_64-linux-gnu");

} // namespace orvane_setup
