// Building and tearing down the soak's OBS scene.
#include "soak_scene.h"

#include "face_test_support.h"
#include "obs_host.h"
#include "timed_filters.h"

#include "core/filter/filter_settings.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <obs.h>

#include <stdexcept>
#include <string>

namespace orvane::soak {

namespace {

// Base and output sizes are equal, so frames are not rescaled on the way to the output. The rate
// is a fraction with denominator 1, which limits it to whole frames per second.
void resetVideo(const SoakOptions& options) {
    obs_video_info ovi{};
    ovi.graphics_module = "libobs-opengl";
    ovi.fps_num = options.fps;
    ovi.fps_den = 1;
    ovi.base_width = options.width;
    ovi.base_height = options.height;
    ovi.output_width = options.width;
    ovi.output_height = options.height;
    ovi.output_format = VIDEO_FORMAT_NV12; // what a stream or recording takes
    ovi.gpu_conversion = true;
    ovi.colorspace = VIDEO_CS_SRGB;
    ovi.range = VIDEO_RANGE_PARTIAL;
    ovi.scale_type = OBS_SCALE_BICUBIC;
    const int result = obs_reset_video(&ovi);
    if (result != OBS_VIDEO_SUCCESS)
        throw std::runtime_error("obs_reset_video failed with " + std::to_string(result));
}

// Colour ramps across and down with a diagonal ripple: every hue band and lightness is present.
test::Picture soakPicture(uint32_t width, uint32_t height) {
    test::Picture p = test::Picture::filled(width, height, 0, 0, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = p.at(x, y);
            // The product is taken in 64 bits so that a large width cannot overflow it. Dividing
            // by the width, not width - 1, keeps the ramp just short of full: at 1920 the last
            // column gives 1919 * 255 / 1920 = 254.
            px[0] = static_cast<uint8_t>(uint64_t(x) * 255 / width);
            px[1] = static_cast<uint8_t>(uint64_t(y) * 255 / height);
            // Wraps every 256 pixels along a row or column, which makes the diagonal ripple. The
            // fourth byte of the pixel stays as filled() left it.
            px[2] = static_cast<uint8_t>((x + y) % 256);
        }
    return p;
}

// The photo scaled to fit the frame, centred on black.
test::Picture photoPicture(const std::string& file, uint32_t width, uint32_t height) {
    const FaceInput framed = test::letterbox(test::loadPhoto(file), width, height);
    test::Picture p;
    // The size is taken from the letterboxed result, so that it matches the pixels copied with it.
    p.width = framed.width;
    p.height = framed.height;
    p.rgba = framed.pixels;
    return p;
}

// Returns a new reference that the caller must release. Keys missing from settings.values are not
// written.
obs_data_t* settingsData(const FilterSettings& settings) {
    obs_data_t* data = obs_data_create();
    for (const auto& [key, value] : settings.values)
        writeSetting(data, spec(key), value);
    // Empty extra text is replaced by the serialized defaults. The temporary string behind c_str()
    // lives until the end of this call, which is long enough for OBS to copy it.
    obs_data_set_string(data, kExtraKey,
                        settings.extra.empty() ? serializeStudioExtra(studioDefaults()).c_str()
                                               : settings.extra.c_str());
    return data;
}

} // namespace

// Video is reset first because sources and the scene need a running graphics system. The raw
// callback is registered last and is given this object's address, so the object must stay where it
// is until the destructor unregisters it.
SoakScene::SoakScene(const SoakOptions& options) : rawOutput_(options.rawOutput) {
    resetVideo(options);
    picture_ = test::ObsHost::instance().createPictureSource(
        options.picture.empty() ? soakPicture(options.width, options.height)
                                : photoPicture(options.picture, options.width, options.height));
    if (!picture_)
        throw std::runtime_error("the picture source could not be created");
    scene_ = obs_scene_create_private("soak");
    obs_scene_add(scene_, picture_);
    obs_set_output_source(0, obs_scene_get_source(scene_));
    if (rawOutput_)
        obs_add_raw_video_callback(nullptr, &SoakScene::onRawFrame, this);
}

// Undoes the set-up while picture_ is still held: the filter comes off first, then the callback is
// removed with the same function and pointer it was added with, and the output channel lets go of
// the scene before its reference is released.
SoakScene::~SoakScene() {
    detach();
    if (rawOutput_)
        obs_remove_raw_video_callback(&SoakScene::onRawFrame, this);
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene_);
    obs_source_release(picture_);
}

void SoakScene::onRawFrame(void* param, video_data*) {
    // Atomic because OBS calls this from its video thread while the soak reads the count from the
    // main thread.
    static_cast<SoakScene*>(param)->rawFrames_.fetch_add(1);
}

// The old filter goes first, so at most one is attached. A kind without an id leaves the source
// bare, and update() then does nothing.
void SoakScene::attach(FilterKind kind, const FilterSettings& settings) {
    detach();
    const char* id = timedFilterId(kind);
    if (!id)
        return;
    obs_data_t* data = kind == FilterKind::Prismo ? settingsData(settings) : obs_data_create();
    filter_ = obs_source_create_private(id, id, data);
    // The new source keeps its own reference to the settings, so this one is released whether or
    // not creation succeeded.
    obs_data_release(data);
    if (!filter_)
        throw std::runtime_error(std::string("the filter ") + id + " could not be created");
    // The source takes its own reference to the filter; the one from creation stays in filter_
    // until detach().
    obs_source_filter_add(picture_, filter_);
}

void SoakScene::update(const FilterSettings& settings) {
    if (!filter_)
        return;
    obs_data_t* data = settingsData(settings);
    obs_source_update(filter_, data);
    obs_data_release(data);
}

void* SoakScene::filterData() const {
    return filter_ ? obs_obj_get_data(filter_) : nullptr;
}

// Removing the filter drops the source's reference and the release drops ours. Clearing filter_
// makes a second call harmless, as happens when attach() or the destructor follows soakFilter's
// own detach().
void SoakScene::detach() {
    if (!filter_)
        return;
    obs_source_filter_remove(picture_, filter_);
    obs_source_release(filter_);
    filter_ = nullptr;
}

} // namespace orvane::soak
