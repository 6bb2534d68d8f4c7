/*
 * Resolves data file paths and the binary folder from one of two sources: the OBS module pointer
 * once it is set, otherwise folders stored by the host. The pointer is atomic and read without the
 * lock, while one mutex covers both folder strings.
 */
#include "core/module/module_files.h"

#include <obs-module.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace orvane {
namespace {
std::atomic<obs_module_t*> module{nullptr};
std::mutex directoryMutex; // guards directory
std::string directory;
std::string binaryDirectory; // guarded by directoryMutex
} // namespace

void setModule(obs_module* m) noexcept {
    module.store(m);
}
obs_module* currentModule() noexcept {
    return module.load();
}

void setDataDirectory(const std::string& d) {
    std::lock_guard lock(directoryMutex);
    directory = d;
}

std::string moduleDataFile(const char* name) {
    // With a module set the stored folder is not consulted, so a file OBS cannot find gives an
    // empty path.
    if (obs_module_t* m = module.load()) {
        char* found = obs_find_module_file(m, name);
        std::string path = found ? found : "";
        // The found string belongs to the caller, so it is copied before it is freed; bfree
        // accepts null.
        bfree(found);
        return path;
    }
    std::string base;
    {
        std::lock_guard lock(directoryMutex);
        base = directory;
    }
    if (base.empty())
        return {};
    std::error_code error;
    const std::filesystem::path path = std::filesystem::path(base) / name;
    // The error_code overload turns a failed check into an empty path instead of an exception.
    return std::filesystem::exists(path, error) ? path.string() : std::string{};
}

void setBinaryDirectory(const std::string& d) {
    std::lock_guard lock(directoryMutex);
    binaryDirectory = d;
}

std::string moduleBinaryDirectory() {
    if (obs_module_t* m = module.load()) {
        const char* binary = obs_get_module_binary_path(m);
        return binary ? std::filesystem::path(binary).parent_path().string() : std::string{};
    }
    std::lock_guard lock(directoryMutex);
    return binaryDirectory;
}

} // namespace orvane
