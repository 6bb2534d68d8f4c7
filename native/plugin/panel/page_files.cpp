// The page host's two files.
#include "panel/page_files.h"

#include <array>

namespace orvane {

// Decides which page URLs are served and which file stands behind each. embeddedAssetAllowed()
// compares whole URLs, while pageFile() strips the origin and looks the rest up in a fixed list;
// the path is built from the list's name, not from URL text.
bool embeddedAssetAllowed(std::string_view url) noexcept {
    return url == kPanelPageUrl || url == kPanelScriptUrl;
}

std::optional<PageFile> pageFile(const std::filesystem::path& pageFolder, std::string_view url) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kFiles{{
        {"index.html", "text/html; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
    }};
    const std::string origin = std::string(kPanelPageOrigin) + "/";
    if (!url.starts_with(origin))
        return std::nullopt;
    // Whatever follows the origin must equal a listed name, so "app.js?v=1" finds nothing.
    const std::string_view name = url.substr(origin.size());
    for (const auto& [file, mime] : kFiles) {
        if (name == file)
            return PageFile{pageFolder / std::string(file), std::string(mime)};
    }
    return std::nullopt;
}

} // namespace orvane
