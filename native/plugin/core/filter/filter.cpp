#include "core/filter/filter.h"

#include "core/module/collection.h"
#include "core/filter/features.h"
#include "core/filter/filter_settings.h"
#include "core/render/gs_owners.h"
#include "core/module/log_exception.h"
#include "core/module/module_files.h"
#include "person/hub.h"
#include "profiles/anchor_library.h"
#include "studio/schemes/scheme_store.h"

#include <chrono>
#include <cstdlib>

namespace orvane {

const std::vector<std::string>& fixedEffectParameters() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = {"global_intensity", "studio_lut",
                                      "face_rect", "face_valid", "face_mask", "face_reference", "face_tone_a",
                                      "face_tone_b", "face_regions", "face_tone_map", "face_motion", "lb_beauty",
                                      "lb_beauty_a", "lb_beauty_b", "lb_beauty_c",
                                      "studio_pixel_size", "compare_split",
                                      "body_neck", "body_scale", "body_shoulders", "body_head", "body_head_axis",
                                      "body_wpos", "body_wneg", "body_amount", "body_amount2", "body_bounds",
                                      "body_amount3", "body_arm", "body_arm_l", "body_arm_r", "body_bust",
                                      "body_bust2", "body_bust3", "body_bust4", "body_bust5", "body_bust6",
                                      "body_hip", "body_hip_hand", "body_hip_span"};
        for (int i = 0; i <= 5; ++i)
            n.push_back("face_slim_r" + std::to_string(i));
        n.push_back("face_slim_field");
        n.push_back("face_shape_on");
        for (const char* prefix : {"face_shape_r", "face_shape_a", "face_shape_m"})
            for (int i = 0; i <= 5; ++i)
                n.push_back(prefix + std::to_string(i));
        n.push_back("face_shape_field");
        n.push_back("face_shape_mask");
        n.insert(n.end(), {"makeup_ctl", "makeup_soft", "makeup_eps"});
        for (int i = 0; i <= 5; ++i)
            n.push_back("makeup_r" + std::to_string(i));
        n.insert(n.end(), {"makeup_tex", "makeup_lut", "body_multi", "body_multi_map", "body_multi_field"});
        return n;
    }();
    return names;
}

std::filesystem::path faceModelFolder() {
    std::filesystem::path folder = moduleDataFile("face");
    if (const char* override = std::getenv("OV_FACE_DIR"); override && *override)
        folder = override;
    return folder;
}

namespace {

gs_effect_t* effectFromFile(const char* name) {
    const std::string path = moduleDataFile(name);
    if (path.empty())
        return nullptr;
    char* errors = nullptr;
    gs_effect_t* effect = gs_effect_create_from_file(path.c_str(), &errors);
    if (errors) {
        if (!effect)
            blog(LOG_WARNING, "[orvane native] %s: %s", name, errors);
        bfree(errors);
    }
    return effect;
}

void discard(Filter* filter) noexcept {
    if (!filter)
        return;
    try {
        if (filter->session) {
            {
                std::lock_guard lock(panelStatesMutex);
                panelStates.erase(filter->session.get());
            }
            filter->session->invalidate();
        }
    } catch (...) {
        logException("create");
    }
    {
        gs::GraphicsContext graphics;
        releaseGpu(*filter);
    }
    delete filter;
}

void loadEffects(Filter& filter) {
    const auto t0 = std::chrono::steady_clock::now();
    {
        gs::GraphicsContext graphics;
        filter.effect = effectFromFile("orvane.effect");
        filter.captureEffect = effectFromFile("capture.effect");
        filter.captureTexrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        filter.bodyTexrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        filter.geometryTexrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (ms >= 101)
        blog(LOG_INFO, "[orvane native] 4.9.1 filter effect fetch took %lld ms (effect not prebuilt or cache miss)",
             static_cast<long long>(ms));
}

void buildParameterTable(Filter& filter) {
    const Uniforms uniforms = makeUniforms(defaults(), studioDefaults());
    uniforms.params.forEach([&](const std::string& name, const Param4&) {
        filter.params[name] = gs_effect_get_param_by_name(filter.effect, name.c_str());
    });
    for (const std::string& name : fixedEffectParameters())
        filter.params[name] = gs_effect_get_param_by_name(filter.effect, name.c_str());
    for (const auto& [name, handle] : filter.params)
        if (!handle) {
            blog(LOG_ERROR, "[orvane native] orvane.effect is missing uniforms for this plugin version. 4.9.1: filter "
                            "kept in pass-through failure state.");
            failEffect(filter, 2);
            return;
        }
}

void attachProfiles(Filter& filter) {
    auto& library = anchor::Library::instance();
    if (!filter.modelDir.empty())
        library.setRulerDir(filter.modelDir / "anchor_ruler");
    std::filesystem::path root;
    if (const char* override = std::getenv("OV_ANCHOR_ROOT"); override && *override)
        root = override;
    else
        root = customerDirectory() / "主播档案";
    library.setRoot(root);
    library.attach(filter.session->profileRuntime);
}

std::vector<ov::base::PersonInfo> enrolledPersons() {
    std::vector<ov::base::PersonInfo> persons;
    for (const auto& entry : anchor::Library::instance().store().list())
        persons.push_back({entry.id, entry.name, entry.faces});
    return persons;
}

} // namespace

void* createFilter(obs_data_t* settings, obs_source_t* source) {
    Filter* filter = nullptr;
    try {
        filter = new Filter;
        filter->soloGate = std::make_shared<ov_live::SoloGate>();
        filter->source = source;

        const std::filesystem::path folder = faceModelFolder();
        if (!folder.empty()) {
            filter->bodyWorker = std::make_unique<body_shape::Worker>(folder);
            filter->modelDir = folder;
        }

        guarded("line_d_fault", [] {
            if (ov::line_d::faultInjected("body_model_missing"))
                blog(LOG_WARNING, "[orvane fault] body_model_missing injected by OV_FAULT (test only): body pose "
                                  "models are treated as missing");
        });

        filter->session = std::make_shared<Session>();
        guarded("anchor_profile", [&] { attachProfiles(*filter); });
        guarded("base_attach", [&] { ov::base::impl::Hub::instance().attach(filter, enrolledPersons); });
        anchor::startShotSelfTest();

        filter->session->filterRef = obs_source_get_weak_source(source);
        filter->session->epoch = collectionEpoch.load();
        if (!settings || !obs_data_has_user_value(settings, "orvane_studio_extra_v1"))
            blog(LOG_INFO, "[orvane native] V4.4 extra settings absent; complete neutral migration adopted");
        registerSession(filter->session);

        filter->panelState = std::make_shared<PanelState>();
        {
            std::lock_guard lock(panelStatesMutex);
            panelStates[filter->session.get()] = filter->panelState;
        }

        loadEffects(*filter);
        if (!filter->effect) {
            blog(LOG_ERROR, "[orvane native] Cannot load orvane.effect. 4.9.1: filter kept in pass-through failure "
                            "state (picture = original; properties and workbench say so); verify the plugin data "
                            "directory and preceding effect compiler errors.");
            failEffect(*filter, 1);
        } else {
            buildParameterTable(*filter);
        }
    } catch (...) {
        logException("create");
        discard(filter);
        return nullptr;
    }
    updateFilter(filter, settings);
    return filter;
}

void failEffect(Filter& filter, int32_t code) noexcept {
    if (filter.panelState)
        filter.panelState->effectFailure.exchange(code);
    filter.params.clear();
    filter.bodyWorker.reset();
}

void releaseGpu(Filter& filter) noexcept {
    filter.road.releaseGpu();
    gs_texrender_destroy(filter.geometryTexrender);
    filter.geometryTexrender = nullptr;
    gs_texrender_destroy(filter.bodyTexrender);
    filter.bodyTexrender = nullptr;
    gs_texrender_destroy(filter.captureTexrender);
    filter.captureTexrender = nullptr;
    gs_effect_destroy(filter.captureEffect);
    filter.captureEffect = nullptr;
    gs_effect_destroy(filter.effect);
    filter.effect = nullptr;
}

void destroyFilter(void* data) {
    auto* filter = static_cast<Filter*>(data);
    if (!filter)
        return;
    // Every step runs even when an earlier one failed: a step that throws is logged and the
    // next one still runs, so workers are always joined and graphics objects always released.
    bool clean = true;
    if (filter->session)
        filter->session->invalidate();
    clean &= guarded("destroy", [&] { ov::base::impl::Hub::instance().detach(filter); });
    clean &= guarded("destroy", [&] {
        std::lock_guard lock(panelStatesMutex);
        if (filter->session)
            panelStates.erase(filter->session.get());
    });
    clean &= guarded("destroy", [&] { filter->bodyWorker.reset(); });
    clean &= guarded("destroy", [&] {
        gs::GraphicsContext graphics;
        releaseGpu(*filter);
    });
    if (!clean)
        blog(LOG_WARNING, "[orvane native] destroy finished after a failed step; the filter's resources were released");
    delete filter;
}

namespace {

// A size of the filter's target; 0 when the data or the target is null.
uint32_t targetSize(void* data, uint32_t (*size)(obs_source_t*)) {
    auto* filter = static_cast<Filter*>(data);
    obs_source_t* target = filter ? obs_filter_get_target(filter->source) : nullptr;
    return target ? size(target) : 0;
}

} // namespace

uint32_t filterWidth(void* data) { return targetSize(data, obs_source_get_base_width); }

uint32_t filterHeight(void* data) { return targetSize(data, obs_source_get_base_height); }

} // namespace orvane
