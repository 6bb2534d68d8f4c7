#pragma once
// The real models and photos beside the project in the render tests: the plug-in loaded with the
// shared model folder and the project's ONNX Runtime, and photos as pictures for the host.

#include "face_test_support.h"
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace orvane::test {

// The shared folder when its models hold `model`: OV_FACE_DIR then names the model folder, the
// module's binary folder is the runtime's, and the plug-in is loaded. Nothing otherwise.
std::optional<std::filesystem::path> loadWithSharedModels(const char* model, const std::filesystem::path& runtime);
// Forgets the model folder again.
void forgetSharedModels();

Picture toPicture(const FaceInput& photo);

// Saves the picture as `name` in the folder ORVANE_TEST_SAVE names, when it names one.
void saveWhenAsked(const Picture& picture, const char* name);

#ifdef ORVANE_TEST_ORT_PATH
// A parametrised test over the shared folder's models and the target's ONNX Runtime: skipped
// without them.
template <typename Param>
class SharedModelsTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        shared_ = loadWithSharedModels("face_detector.onnx", ORVANE_TEST_ORT_PATH);
        if (!shared_)
            GTEST_SKIP() << "no real models beside the project";
    }
    void TearDown() override { forgetSharedModels(); }

    std::optional<std::filesystem::path> shared_;
};
#endif

} // namespace orvane::test
