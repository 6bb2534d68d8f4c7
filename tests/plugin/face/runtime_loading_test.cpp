// Loading ONNX Runtime once per process. These cases run in their own process, in order: the
// failures first (nothing is loaded yet), then the real library, after which loading is done.
#include "face/face_runtime.h"
#include "face/ort/ort_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace orvane {
namespace {

std::string loadError(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath) {
    try {
        loadOrtOnce(modelDir, runtimePath);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "loaded";
}

std::string constructionError(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath) {
    try {
        FaceRuntime runtime(modelDir, runtimePath);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "built";
}

size_t threadsOfThisProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

const std::filesystem::path goodModels = std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "good";

// One process, in order: every failure leaves the runtime unloaded, the next attempt tries again,
// and once loaded the library stays loaded whatever later calls name.
TEST(OrtLoading, FailuresAreRetriedUntilTheLibraryLoadsOnce) {
    ASSERT_EQ(ortApi(), nullptr);
    const std::filesystem::path folderWithRuntime = std::filesystem::path(ORVANE_TEST_ORT_PATH).parent_path();
    // An explicit path that does not exist fails even when the model folder holds the library.
    EXPECT_EQ(loadError(folderWithRuntime, "/nonexistent/libonnxruntime.so.1"), "face_runtime_missing");
    // A model folder without the library.
    EXPECT_EQ(loadError(goodModels, {}), "face_runtime_missing");
    // A library without OrtGetApiBase, and one without a version-23 table.
    EXPECT_EQ(loadError(goodModels, ORVANE_TEST_FAKE_NO_ENTRY), "face_runtime_version");
    EXPECT_EQ(loadError(goodModels, ORVANE_TEST_FAKE_NULL_TABLE), "face_runtime_version");
    // The engine lets the loader's failure through as its own.
    EXPECT_EQ(constructionError(goodModels, ORVANE_TEST_FAKE_NO_ENTRY), "face_runtime_version");
    EXPECT_EQ(ortApi(), nullptr);

    // By default the library is the model folder's libonnxruntime.so.1.
    EXPECT_EQ(loadError(folderWithRuntime, {}), "loaded");
    const auto* table = ortApi();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(loadError(goodModels, "/nonexistent/libonnxruntime.so.1"), "loaded");
    EXPECT_EQ(ortApi(), table);
    // Once loaded, engines build from any model folder with an explicit runtime path or none.
    EXPECT_EQ(constructionError(goodModels, {}), "built");
}

// An engine released leaves no thread of the runtime behind: a thread that ran on until the process
// exits races with the exit handlers freeing what it uses (in OBS, at every exit).
TEST(OrtLoading, AReleasedEngineLeavesNoThreadOfTheRuntimeBehind) {
    ASSERT_EQ(loadError(goodModels, ORVANE_TEST_ORT_PATH), "loaded");
    const size_t before = threadsOfThisProcess();
    for (int engine = 0; engine < 2; ++engine) {
        EXPECT_EQ(constructionError(goodModels, ORVANE_TEST_ORT_PATH), "built");
        EXPECT_EQ(threadsOfThisProcess(), before) << "engine " << engine;
    }
}

} // namespace
} // namespace orvane
