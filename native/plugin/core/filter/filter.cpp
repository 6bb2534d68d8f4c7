#include "core/filter/filter.h"

#include "core/filter/features.h"
#include "core/filter/filter_settings.h"
#include "core/module/collection.h"
#include "core/module/log_exception.h"
#include "core/module/module_files.h"
#include "core/render/draw/technique_warmup.h"
#include "core/render/effect/gs_owners.h"
#include "person/hub.h"
#include "profiles/anchor_library.h"
#include "profiles/shots/shot_self_test.h"
#include "studio/schemes/scheme_store.h"

#include <chrono>
#include <cstdlib>

namespace orvane {

std::filesystem::path faceModelFolder() {
    std::filesystem::path folder = moduleDataFile("face");
    if (const char* override = std::getenv("OV_FACE_DIR"); override && *override)
        folder = override;
    return folder;
}

std::filesystem::path onnxRuntimeLibrary() {
    // Installed, the runtime sits in the face folder beside the models and the depth helper; in
    // the build tree it sits beside the module.
    const std::filesystem::path face = faceModelFolder();
    std::error_code error;
    if (!face.empty() && std::filesystem::is_regular_file(face / "libonnxruntime.so.1", error))
        return face / "libonnxruntime.so.1";
    const std::string binary = moduleBinaryDirectory();
    return binary.empty() ? std::filesystem::path() : std::filesystem::path(binary) / "libonnxruntime.so.1";
}

namespace {

// How long a filter's creation may spend building the effect's techniques (OBS's graphics thread
// waits meanwhile); what is left is built by the next filter created.
constexpr std::chrono::milliseconds kTechniqueWarmupBudget{2000};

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
    guarded("create", [&] { ov::base::impl::Hub::instance().detach(filter); });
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
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (ms >= 101)
        blog(LOG_INFO, "[orvane native] 4.9.1 filter effect fetch took %lld ms (effect not prebuilt or cache miss)",
             static_cast<long long>(ms));
}

// One handle per parameter of the effect's list and every technique the road draws with; a
// missing one keeps the filter in the pass-through failure state.
void buildParameterTable(Filter& filter) {
    bool complete = true;
    for (size_t i = 0; i < kMainEffectParamCount; ++i) {
        const std::string name(mainEffectParams()[i].name);
        filter.params[i] = gs_effect_get_param_by_name(filter.effect, name.c_str());
        complete = complete && filter.params[i];
    }
    for (std::string_view technique : roadTechniques())
        complete = complete && gs_effect_get_technique(filter.effect, std::string(technique).c_str());
    if (!complete) {
        blog(LOG_ERROR, "[orvane native] orvane.effect is missing uniforms for this plugin version. 4.9.1: filter "
                        "kept in pass-through failure state.");
        failEffect(filter, 2);
    }
}

// Builds the techniques the filter's first settings draw and those one grade switch away. Not
// every technique of the road: the software renderer keeps each built technique's shaders, about
// 20 MB apiece on Debian's Mesa, for as long as OBS runs, and the rest are built when first drawn.
void warmEffect(const Filter& filter) {
    if (!filter.effect || !filter.panelState || filter.panelState->effectFailure.load() != 0)
        return;
    const std::shared_ptr<const RenderInput> input = filter.session->renderInput.newest();
    if (!input)
        return;
    const std::vector<std::string_view> techniques = techniquesOneSwitchAway(input->uniforms->params);
    gs::GraphicsContext graphics;
    warmTechniques(filter.effect, techniques, kTechniqueWarmupBudget);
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
        persons.push_back({entry.id, entry.name, entry.faceCount});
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
            filter->faceWorker = std::make_unique<FaceWorker>(folder, onnxRuntimeLibrary());
            filter->faceWorker->setSoloGate(filter->soloGate);
            body_shape::Services bodyServices;
            bodyServices.featureEnabled = [](std::string_view name) { return ov::base::featureEnabled(name); };
            bodyServices.faultInjected = [](std::string_view name) { return ov::line_d::faultInjected(name); };
            filter->bodyWorker = std::make_unique<body_shape::Worker>(folder, onnxRuntimeLibrary(), bodyServices);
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
        startShotSelfTest();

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
    guarded("create", [&] { warmEffect(*filter); });
    return filter;
}

void failEffect(Filter& filter, int32_t code) noexcept {
    if (filter.panelState)
        filter.panelState->effectFailure.exchange(code);
    filter.params.fill(nullptr);
    filter.faceWorker.reset();
    filter.bodyWorker.reset();
    filter.smoothFaceWorker.reset();
}

void releaseGpu(Filter& filter) noexcept {
    filter.road.releaseGpu();
    filter.recorder.releaseGpu();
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
    // A replay run ends here, before the workers are joined (which may take a while): a run whose
    // time would end meanwhile must not write its results for a filter that is going away.
    filter->recorder.cancel();
    clean &= guarded("destroy", [&] { ov::base::impl::Hub::instance().detach(filter); });
    clean &= guarded("destroy", [&] {
        std::lock_guard lock(panelStatesMutex);
        if (filter->session)
            panelStates.erase(filter->session.get());
    });
    clean &= guarded("destroy", [&] {
        filter->faceWorker.reset();
        filter->bodyWorker.reset();
        filter->smoothFaceWorker.reset();
    });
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

uint32_t filterWidth(void* data) {
    return targetSize(data, obs_source_get_base_width);
}

uint32_t filterHeight(void* data) {
    return targetSize(data, obs_source_get_base_height);
}

} // namespace orvane
