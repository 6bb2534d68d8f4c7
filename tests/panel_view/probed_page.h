#pragma once
// A copy of the panel page's folder with the test probe (page_probe.js) in front of the page's
// script; the document is copied unchanged, so the page runs under its own security policy.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProbedPage {
public:
    ProbedPage() {
        folder_ = fs::temp_directory_path() / ("orvane-page-engine-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        fs::copy_file(fs::path(ORVANE_PANEL_PAGE) / "index.html", folder_ / "index.html",
                      fs::copy_options::overwrite_existing);
        std::ofstream(folder_ / "app.js", std::ios::binary)
            << readText(ORVANE_PAGE_PROBE) << "\n" << readText(fs::path(ORVANE_PANEL_PAGE) / "app.js");
    }
    ~ProbedPage() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string folder() const { return folder_.string(); }

private:
    fs::path folder_;
};

} // namespace orvane::test
