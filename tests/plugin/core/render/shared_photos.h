#pragma once
// The real models and photos beside the project in the render tests: the plug-in loaded with the
// shared model folder and the project's ONNX Runtime, and photos as pictures for the host.

#include "face_test_support.h"
#include "render_fixture.h"

#include <filesystem>
#include <optional>

namespace orvane::test {

// The shared folder when its models hold `model`: OV_FACE_DIR then names the model folder, the
// module's binary folder is the runtime's, and the plug-in is loaded. Nothing otherwise.
std::optional<std::filesystem::path> loadWithSharedModels(const char* model, const std::filesystem::path& runtime);
// Forgets the model folder again.
void forgetSharedModels();

Picture toPicture(const FaceInput& photo);

} // namespace orvane::test
