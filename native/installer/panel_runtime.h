#pragma once
// The panel's web-view runtime on this system: the browser engine the panel helper program loads
// (Qt WebEngine 5), installed by the system's package manager. Its "registration" is the engine
// library's ABI link in a system library folder, whose target's file name carries the version.
// The installer carries no runtime installer here: when the engine is missing it says which
// package to install and never downloads or runs anything.

#include "installer/runtime_provisioning.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane_webview2 {

// The result of one read of a registration.
struct RuntimeRegistryValue {
    bool found = false;
    std::string version; // four dot-separated parts
    std::string error;   // empty unless the read failed for a reason other than absence
};

// The engine's ABI link, the package that provides it, and the oldest version the panel works with.
inline constexpr const char* kEngineLibrary = "libQt5WebEngineCore.so.5";
inline constexpr const char* kEnginePackage = "libqt5webenginewidgets5";
inline constexpr const char* kEngineMinimumVersion = "5.15.0.0";

// The runtime as the installer names it to the user: the engine of the panel's browser process.
inline constexpr const char* kRuntimeName = "Qt WebEngine（面板浏览组件）";

// The folders searched, in order (the system's own first).
std::vector<std::filesystem::path> engineLibraryFolders();

// The engine's version as registered in `folder`: the link `library` (ending in ".so." and the
// major version) must resolve to a regular file whose name extends it by "." and the rest of the
// version; the dotted version after ".so." is completed to four parts.
RuntimeRegistryValue runtimeRegistryValue(const std::filesystem::path& folder, const std::string& library);

// Reads every folder, then judges them in order: the first usable version wins; otherwise a
// failed read makes the result indeterminate; otherwise missing, with the best too-old version.
RuntimeProbe probeWebView2Runtime(const std::vector<std::filesystem::path>& folders = engineLibraryFolders());

// The installer's provisioning on this system: one probe; a missing runtime fails with what to
// install, nothing is staged or run.
EnsureResult ensureWebView2Runtime(const std::function<RuntimeProbe()>& probe);

} // namespace orvane_webview2
