/*
 * Prepares the plug-in to run on the shared models and converts pictures between the photo
 * loader's form and the render host's.
 */
#include "shared_photos.h"

#include "core/module/module_files.h"

#include <cstdlib>

namespace orvane::test {

std::optional<std::filesystem::path> loadWithSharedModels(const char* model, const std::filesystem::path& runtime) {
    std::optional<std::filesystem::path> shared = sharedDir();
    // Checked before anything is changed, so an empty result leaves the environment and the
    // plug-in untouched.
    if (!shared || !std::filesystem::exists(*shared / "models" / model))
        return std::nullopt;
    ::setenv("OV_FACE_DIR", (*shared / "models").c_str(), 1);
    // The runtime path names the library itself, hence its parent; both folders are set before the
    // plug-in loads.
    orvane::setBinaryDirectory(runtime.parent_path().string());
    loadPluginWithProjectData();
    return shared;
}

void forgetSharedModels() {
    ::unsetenv("OV_FACE_DIR");
}

Picture toPicture(const FaceInput& photo) {
    Picture p;
    p.width = photo.width;
    p.height = photo.height;
    p.rgba = photo.pixels;
    return p;
}

void saveWhenAsked(const Picture& picture, const char* name) {
    const char* dir = std::getenv("ORVANE_TEST_SAVE");
    if (dir == nullptr)
        return;
    FaceInput out;
    out.width = picture.width;
    out.height = picture.height;
    out.pixels = picture.rgba;
    savePng(out, std::filesystem::path(dir) / name);
}

} // namespace orvane::test
