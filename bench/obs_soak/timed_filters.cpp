// Registration of the soak's timed filters.
#include "timed_filters.h"

#include "core/filter/filter_source.h"

#include <obs.h>

namespace orvane::soak {

namespace {

// The two ids belong to the soak alone, so the project's own registration keeps its id and both
// can exist in one OBS process. timedFilterId hands out these same constants.
constexpr const char* kPassThroughId = "orvane_soak_passthrough";
constexpr const char* kPrismoId = "orvane_soak_prismo";

// The project's filter info as filterSourceInfo() returned it, with the original render callback.
// OBS passes a render callback only the instance data and the effect, so prismoRender has to find
// the original here.
obs_source_info prismoInfo;

const char* passThroughName(void*) {
    return "Soak pass-through";
}
// The source doubles as the instance data. Nothing is allocated, which is why the destroy callback
// has nothing to free.
void* passThroughCreate(obs_data_t*, obs_source_t* source) {
    return source;
}
void passThroughDestroy(void*) {}

void passThroughRender(void* data, gs_effect_t*) {
    auto* source = static_cast<obs_source_t*>(data);
    timed(renderCallbackTimer(), [source] {
        // When begin returns false, end must not be called. The return leaves only the lambda, not
        // the surrounding timed call.
        if (!obs_source_process_filter_begin(source, GS_RGBA, OBS_NO_DIRECT_RENDERING))
            return;
        obs_source_process_filter_end(source, obs_get_base_effect(OBS_EFFECT_DEFAULT), 0, 0);
    });
}

void prismoRender(void* data, gs_effect_t* effect) {
    timed(renderCallbackTimer(), [&] { prismoInfo.video_render(data, effect); });
}

void registerPassThrough() {
    obs_source_info info{};
    info.id = kPassThroughId;
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_SRGB;
    info.get_name = passThroughName;
    info.create = passThroughCreate;
    info.destroy = passThroughDestroy;
    info.video_render = passThroughRender;
    obs_register_source(&info);
}

void registerPrismo() {
    prismoInfo = filterSourceInfo();
    // prismoInfo keeps the original callback and only this copy gets the wrapper. Were the wrapper
    // stored in prismoInfo too, prismoRender would call itself without end.
    obs_source_info info = prismoInfo;
    info.id = kPrismoId;
    info.video_render = prismoRender;
    obs_register_source(&info);
}

} // namespace

void registerTimedFilters() {
    // The static's initialiser runs once, even with several threads calling, so a repeated call
    // does not register the ids again.
    static const bool registered = [] {
        registerPassThrough();
        registerPrismo();
        return true;
    }();
    (void)registered;
}

const char* timedFilterId(FilterKind kind) {
    switch (kind) {
    case FilterKind::None:
        return nullptr;
    case FilterKind::PassThrough:
        return kPassThroughId;
    case FilterKind::Prismo:
        return kPrismoId;
    }
    return nullptr;
}

CallbackTimer& renderCallbackTimer() {
    static CallbackTimer timer;
    return timer;
}

} // namespace orvane::soak
