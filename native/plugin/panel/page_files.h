#pragma once
// The page's private origin and the files it serves: exactly "/index.html" and "/app.js" of the
// installed page folder. Any other URL, including every spelling that could climb out of the
// folder, is refused. The origin uses a scheme of the panel's own (registered as secure in the
// browser process), since the browser serves no handler-made content under https.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr const char* kPanelPageScheme = "orvane-page";
inline constexpr const char* kPanelPageHost = "prismo-panel.invalid";
inline constexpr const char* kPanelPageOrigin = "orvane-page://prismo-panel.invalid";
inline constexpr const char* kPanelPageUrl = "orvane-page://prismo-panel.invalid/index.html";
inline constexpr const char* kPanelScriptUrl = "orvane-page://prismo-panel.invalid/app.js";

struct PageFile {
    std::filesystem::path path; // inside the page folder
    std::string mimeType;
};

// True only for the page URL or the script URL, byte for byte (no query, fragment or case folding).
bool embeddedAssetAllowed(std::string_view url) noexcept;

// The file behind a URL of the page host, or nothing.
std::optional<PageFile> pageFile(const std::filesystem::path& pageFolder, std::string_view url);

} // namespace orvane
