/*
 * Builds the record that describes the filter to OBS and registers it. The record points at small
 * functions that hand each OBS call to the filter code. Those with a try block turn an exception
 * into a log line and a fallback value; the others forward directly. The pointer that create
 * returns comes back from OBS as the data argument of the other callbacks.
 */
#include "core/filter/filter_source.h"

#include "core/filter/filter.h"
#include "core/filter/filter_properties.h"
#include "core/filter/filter_settings.h"
#include "core/module/log_exception.h"
#include "core/render/render_road.h"

namespace orvane {
namespace {

// Thin trampolines: OBS sees plain functions; no exception and no C++ type crosses into libobs.

const char* getName(void*) noexcept {
    return kFilterName;
}

void* create(obs_data_t* settings, obs_source_t* source) noexcept {
    try {
        return createFilter(settings, source);
    } catch (...) {
        logException("create");
        return nullptr;
    }
}

void destroy(void* data) noexcept {
    try {
        destroyFilter(data);
    } catch (...) {
        logException("destroy");
    }
}

void getDefaults(obs_data_t* settings) noexcept {
    defaultsCallback(settings);
}

obs_properties_t* getProperties(void* data) noexcept {
    return filterProperties(data);
}

void update(void* data, obs_data_t* settings) noexcept {
    updateFilter(data, settings);
}

// If the computation throws, OBS is told a width of 0.
uint32_t getWidth(void* data) noexcept {
    try {
        return filterWidth(data);
    } catch (...) {
        logException("width");
        return 0;
    }
}

uint32_t getHeight(void* data) noexcept {
    try {
        return filterHeight(data);
    } catch (...) {
        logException("height");
        return 0;
    }
}

// The effect that OBS passes is not used; renderFrame gets only the filter.
void videoRender(void* data, gs_effect_t*) noexcept {
    renderFrame(static_cast<Filter*>(data));
}

} // namespace

obs_source_info filterSourceInfo() {
    // Value-initialisation leaves each callback not set below null, which OBS reads as not
    // provided.
    obs_source_info info{};
    info.id = kFilterId;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
    info.get_name = getName;
    info.create = create;
    info.destroy = destroy;
    info.get_defaults = getDefaults;
    info.get_properties = getProperties;
    info.update = update;
    info.get_width = getWidth;
    info.get_height = getHeight;
    info.video_render = videoRender;
    return info;
}

bool registerFilterSource() {
    // libobs reports 0 for an unknown id, so a non-zero answer means the id is taken.
    if (obs_get_source_output_flags(kFilterId) != 0)
        return false;
    const obs_source_info info = filterSourceInfo();
    obs_register_source(&info);
    // obs_register_source returns nothing, so the flags are read back to learn whether OBS
    // accepted the record.
    return obs_get_source_output_flags(kFilterId) == info.output_flags;
}

} // namespace orvane
