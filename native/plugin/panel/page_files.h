#pragma once
// The files the page's private host serves: exactly "/index.html" and "/app.js" of the installed
// page folder. Any other URL, including every spelling that could climb out of the folder, is
// refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr const char* kPanelPageHost = "prismo-panel.invalid";

struct PageFile {
    std::filesystem::path path; // inside the page folder
    std::string mimeType;
};

// The file behind a URL of the page host, or nothing.
std::optional<PageFile> pageFile(const std::filesystem::path& pageFolder, std::string_view url);

} // namespace orvane
