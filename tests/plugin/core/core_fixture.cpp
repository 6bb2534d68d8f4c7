/*
 * Runs the plug-in library inside the test process and builds what tests need around it: a
 * presenter that records message boxes, a folder with a generated effect file, and a source with
 * the filter attached. Module load happens once per process and its state is shared by the tests
 * that follow. FilterOnPicture does not load the module itself, so loadPluginInProcess comes
 * first. The presenter and the filter undo their own setup when they go out of scope.
 */
#include "core_fixture.h"

#include "core/filter/filter_source.h"
#include "core/module/module.h"
#include "core/module/module_files.h"
#include "core/render/decisions/grade_technique.h"
#include "core/render/decisions/later_technique.h"
#include "core/render/effect/effect_params.h"
#include "gates/host_check.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace orvane::test {

RecordingPresenter::RecordingPresenter() {
    // The callbacks hold `this`, which is why the class cannot be copied. The presenter that was
    // installed before is kept for the destructor.
    previous_ = orvane_dialog::setPresenter({[this](const orvane_dialog::Box& box, void* owner) {
                                                 std::lock_guard lock(mutex_);
                                                 // The owner is reduced to whether there was one, so
                                                 // a record stays usable after the owner window is
                                                 // gone.
                                                 shown_.push_back({box, owner != nullptr});
                                                 return answer_;
                                             },
                                             [this] {
                                                 std::lock_guard lock(mutex_);
                                                 ++closeAllCalls_;
                                                 return size_t{0};
                                             },
                                             {}}); // no `open`: posted boxes are recorded as shown too
}

RecordingPresenter::~RecordingPresenter() {
    // Presenters must be put back in the reverse order of their installation, or an older one
    // would be restored over a newer one.
    orvane_dialog::setPresenter(previous_);
}

std::vector<ShownBox> RecordingPresenter::shown() const {
    // The caller gets a copy made under the lock, so boxes recorded later do not change what it is
    // reading.
    std::lock_guard lock(mutex_);
    return shown_;
}

// Without a name this is the test data folder itself. With one, an effect file is generated that
// lacks it, and the name may be a parameter or a technique. ViewProj and image are written in any
// case.
std::filesystem::path effectFolder(const std::string& missing) {
    if (missing.empty())
        return ORVANE_TEST_DATA_DIR;
    // Every parameter and technique the filter looks up, all but one, each parameter declared and
    // used by the shader.
    std::set<std::string> names;
    for (const orvane::EffectParam& param : orvane::mainEffectParams())
        names.insert(std::string(param.name));
    // These two are declared by hand below with their own types; left in the set they would be
    // declared again as float4.
    names.erase("ViewProj");
    names.erase("image");
    names.erase(missing);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvane-effects-" + std::to_string(::getpid()) + "-" + missing);
    std::filesystem::create_directories(folder);
    std::ofstream main(folder / "orvane.effect");
    main << "uniform float4x4 ViewProj;\nuniform texture2d image;\n";
    for (const std::string& name : names)
        main << "uniform float4 " << name << ";\n";
    main << "sampler_state def_sampler { Filter = Linear; AddressU = Clamp; AddressV = Clamp; };\n"
            "struct VertInOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
            "VertInOut VSDefault(VertInOut vert_in) { VertInOut vert_out; vert_out.pos = mul(float4(vert_in.pos.xyz, "
            "1.0), "
            "ViewProj); vert_out.uv = vert_in.uv; return vert_out; }\n"
            "float4 PSDraw(VertInOut vert_in) : TARGET { return image.Sample(def_sampler, vert_in.uv)";
    // Multiplying by zero leaves the picture as it is, yet counts as a use, so compiling the
    // shader does not drop the parameter.
    for (const std::string& name : names)
        main << " + " << name << " * 0.0";
    main << "; }\n";
    // The names come from the plug-in's own lists, so a technique added there appears here without
    // a change.
    std::vector<std::string_view> techniques{orvane::kMainTechnique, orvane::kFaceTechnique};
    for (std::string_view technique : orvane::gradeTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::faceTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::plainFaceTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::laterTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::tilesTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::warpRegionTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::drawRegionTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : orvane::sharpenSourceTechniques())
        techniques.push_back(technique);
    for (std::string_view technique : techniques)
        if (technique != missing)
            main << "technique " << technique
                 << " { pass { vertex_shader = VSDefault(vert_in); pixel_shader = PSDraw(vert_in); } }\n";
    // The stream closes on return, so the file is complete when the caller gets the path.
    return folder;
}

// Something thrown that is not a std::exception passes through to the caller.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void loadPluginInProcess() {
    // A static initialiser runs once even when several tests or threads call this. The data folder
    // and program image are set before moduleLoad, so the load finds them in place.
    static const bool loaded = [] {
        // The host's UI task handler marks the test thread as OBS's UI thread once its first
        // queued task runs.
        ObsHost::instance().runUiTasks();
        orvane::setDataDirectory(effectFolder().string());
        // This test program stands in for the OBS executable of the installed OBS.
        orvane_host::setProgramImageForTestHost("/usr/bin/obs");
        return orvane::moduleLoad();
    }();
    (void)loaded;
}

FilterOnPicture::FilterOnPicture(obs_data_t* settings) {
    ObsHost& host = ObsHost::instance();
    source = host.createPictureSource(Picture::filled(8, 4, 50, 60, 70));
    filter = host.attachFilter(source, orvane::kFilterId, settings);
}

void FilterOnPicture::remove() {
    if (filter) {
        // The filter leaves the source first, then this object's own reference is released.
        // Clearing the pointer makes a second call, such as the destructor's, do nothing.
        obs_source_filter_remove(source, filter);
        obs_source_release(filter);
        filter = nullptr;
        obs_wait_for_destroy_queue(); // OBS destroys sources on its destruction thread
    }
}

FilterOnPicture::~FilterOnPicture() {
    remove();
    obs_source_release(source);
}

} // namespace orvane::test
