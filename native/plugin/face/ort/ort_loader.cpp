#include "face/ort/ort_loader.h"

#include "platform/load_library.h"

#include <onnxruntime_c_api.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace orvane {
namespace {

std::mutex loadMutex;                          // serialises loading
std::atomic<const OrtApi*> loadedApi{nullptr}; // set once, read by every engine

} // namespace

void keepOrtTelemetryOff() noexcept {
    // The runtime reads the switch at the creation of each environment; it is changed only when it
    // is not already set this way.
    const char* now = std::getenv("ORT_DISABLE_TELEMETRY");
    if (!now || std::strcmp(now, "1") != 0)
        ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
}

const OrtApi* ortApi() noexcept {
    return loadedApi.load(std::memory_order_acquire);
}

void loadOrtOnce(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath) {
    std::lock_guard<std::mutex> lock(loadMutex);
    if (loadedApi.load(std::memory_order_acquire))
        return;
    keepOrtTelemetryOff(); // before any environment: no environment exists until the table is set

    const std::filesystem::path path = runtimePath.empty() ? modelDir / kOrtLibraryName : runtimePath;
    platform_library::Library library = platform_library::Library::open(path);
    if (!library.loaded())
        throw std::runtime_error("face_runtime_missing");

    using GetApiBase = const OrtApiBase* (*)();
    auto getApiBase = reinterpret_cast<GetApiBase>(library.symbol("OrtGetApiBase"));
    const OrtApiBase* base = getApiBase ? getApiBase() : nullptr;
    const OrtApi* api = (base && base->GetApi) ? base->GetApi(kOrtApiVersion) : nullptr;
    if (!api) {
        library.close();
        throw std::runtime_error("face_runtime_version");
    }
    loadedApi.store(api, std::memory_order_release); // the library stays loaded for the process
}

} // namespace orvane
