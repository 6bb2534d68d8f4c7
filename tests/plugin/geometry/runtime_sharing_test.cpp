// One ONNX Runtime for every worker of the process: whichever engine loads it first, later engines
// (of any worker, naming any library) reuse that one and never replace it. Each order runs in a
// process of its own (one test binary per order), so nothing is loaded when it starts.
#include "face/face_runtime.h"
#include "face/ort/ort_loader.h"
#include "geometry/geometry_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

const std::filesystem::path tinyModels = std::filesystem::path(ORVANE_TEST_TINY_MODELS) / "good";
const std::filesystem::path realRuntime = ORVANE_TEST_ORT_PATH;
const std::filesystem::path brokenRuntime = ORVANE_TEST_FAKE_NO_ENTRY;

#if ORVANE_TEST_ORDER == 1
TEST(SharedRuntime, GeometryFirstThenTheFaceWorkerReusesIt) {
    ASSERT_EQ(ortApi(), nullptr);
    // A failed load of the geometry engine leaves nothing behind.
    EXPECT_ANY_THROW(geometry::modelEngines(tinyModels, brokenRuntime)(false));
    EXPECT_EQ(ortApi(), nullptr);
    ASSERT_NE(geometry::modelEngines(tinyModels, realRuntime)(false), nullptr);
    const OrtApi* table = ortApi();
    ASSERT_NE(table, nullptr);
    // The face worker's engine names a library that would not load: it is never opened.
    EXPECT_NO_THROW(FaceRuntime(tinyModels, brokenRuntime));
    EXPECT_NO_THROW(geometry::modelEngines(tinyModels, "/nonexistent/libonnxruntime.so.1")(false));
    EXPECT_EQ(ortApi(), table);
}

#else
TEST(SharedRuntime, FaceFirstThenTheGeometryWorkerReusesIt) {
    ASSERT_EQ(ortApi(), nullptr);
    FaceRuntime face(tinyModels, realRuntime);
    const OrtApi* table = ortApi();
    ASSERT_NE(table, nullptr);
    EXPECT_NO_THROW(geometry::modelEngines(tinyModels, brokenRuntime)(false));
    EXPECT_NO_THROW(geometry::modelEngines(tinyModels, {})(false)); // the model folder holds no library
    EXPECT_EQ(ortApi(), table);
}
#endif

} // namespace
} // namespace orvane
