// The folder the depth helper is started with: where it finds its model and its runtime library.

#include "body/body_multi_depth/depth_config.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace body_multi::depth_detail {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRuntimeName = "libonnxruntime.so.1";
constexpr const char* kModelName = "depth_anything_v2_small.onnx";

// One private folder of links per process, removed with the process's static objects.
struct LinkFolder {
    std::mutex mutex;
    std::string made; // empty until made
    std::string model;
    std::string runtime;

    ~LinkFolder() {
        if (made.empty())
            return;
        std::error_code ignored;
        fs::remove_all(made, ignored);
    }

    std::string get(const std::string& modelPath, const std::string& runtimePath) {
        const std::lock_guard lock(mutex);
        if (!made.empty() && model == modelPath && runtime == runtimePath)
            return made;
        std::error_code ec;
        if (!made.empty())
            fs::remove_all(made, ec);
        made.clear();
        const fs::path base = fs::temp_directory_path(ec);
        if (ec)
            return {};
        std::string pattern = (base / "orvane-gauge-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp makes the folder exclusively, readable and writable by this user only.
        if (::mkdtemp(name.data()) == nullptr)
            return {};
        const fs::path dir(name.data());
        fs::create_symlink(runtimePath, dir / kRuntimeName, ec);
        if (!ec)
            fs::create_symlink(modelPath, dir / kModelName, ec);
        if (ec) {
            fs::remove_all(dir, ec);
            return {};
        }
        made = dir.string();
        model = modelPath;
        runtime = runtimePath;
        return made;
    }
};

LinkFolder& linkFolder() {
    static LinkFolder folder;
    return folder;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

} // namespace

std::string helperFolder(const DepthConfig& config) {
    if (config.runtime.empty() || sameFile(fs::path(config.folder) / kRuntimeName, config.runtime))
        return config.folder;
    const fs::path runtime = absoluteFolder(config.runtime);
    return linkFolder().get((fs::path(config.folder) / kModelName).string(), runtime.string());
}

} // namespace body_multi::depth_detail
