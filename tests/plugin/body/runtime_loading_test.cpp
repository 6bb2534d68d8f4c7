// The body engine loads ONNX Runtime through the face analysis runtime's one process-wide loader,
// with its own error codes. One process, in order: the failures first (nothing loaded yet), then
// the real library, which then serves every engine of the process.
#include "body/body_worker.h"
#include "body/pose_engine.h"
#include "face/ort/ort_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace body_shape {
namespace {

const std::filesystem::path kGood = std::filesystem::path(ORVANE_TEST_TINY_BODY_MODELS) / "good";

std::string constructionError(const std::filesystem::path& runtimePath) {
    try {
        Engine engine(kGood, runtimePath, true);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "built";
}

TEST(BodyRuntimeLoading, OneLoaderForTheProcessWithTheBodyCodes) {
    ASSERT_EQ(orvane::ortApi(), nullptr);
    EXPECT_EQ(constructionError("/nonexistent/libonnxruntime.so.1"), "body_runtime_missing");
    EXPECT_EQ(constructionError({}), "body_runtime_missing"); // the model folder has no library
    EXPECT_EQ(constructionError(ORVANE_TEST_FAKE_NO_ENTRY), "body_runtime_version");
    EXPECT_EQ(constructionError(ORVANE_TEST_FAKE_NULL_TABLE), "body_runtime_version");
    EXPECT_EQ(orvane::ortApi(), nullptr);

    // The worker reduces a failed creation to its own code.
    {
        Worker worker(kGood, "/nonexistent/libonnxruntime.so.1");
        auto in = std::make_shared<Input>();
        worker.submit(in);
        for (int i = 0; i < 5000 && worker.lastError().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(worker.lastError(), "body_component_load_failed");
        EXPECT_EQ(worker.latest(), nullptr);
        EXPECT_EQ(worker.gpuState(), 0);
    }

    EXPECT_EQ(constructionError(ORVANE_TEST_ORT_PATH), "built");
    const auto* table = orvane::ortApi();
    ASSERT_NE(table, nullptr);
    // Once loaded, the process keeps that library whatever later engines name.
    EXPECT_EQ(constructionError("/nonexistent/libonnxruntime.so.1"), "built");
    EXPECT_EQ(orvane::ortApi(), table);
}

} // namespace
} // namespace body_shape
