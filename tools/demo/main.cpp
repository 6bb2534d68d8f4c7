// Loads the built orvane-prismo module into a headless OBS (real libobs, OpenGL renderer), adds
// its filter to a picture source, shows the filter's properties and draws one frame through it,
// and prints what OBS logged while doing so.
#include "obs_host.h"

#include <obs-module.h>

#include <cstdio>
#include <exception>

namespace {

void showFilter(orvane::test::ObsHost& host) {
    const auto picture = orvane::test::Picture::filled(64, 36, 200, 120, 90);
    obs_source_t* source = host.createPictureSource(picture);
    obs_source_t* filter = host.attachFilter(source, "orvane_prismo_native_filter");
    if (!filter) {
        std::printf("demo: the filter could not be created\n");
        obs_source_release(source);
        return;
    }
    std::printf("demo: filter \"%s\" added to a %ux%u picture\n", obs_source_get_display_name("orvane_prismo_native_filter"),
                obs_source_get_width(filter), obs_source_get_height(filter));
    obs_properties_t* props = obs_source_properties(filter);
    for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p))
        std::printf("demo:   property %-28s %s\n", obs_property_name(p), obs_property_description(p));
    obs_properties_destroy(props);
    const auto drawn = host.render(source, picture.width, picture.height);
    std::printf("demo: one frame drawn through the filter: %s\n",
                drawn.rgba == picture.rgba ? "picture unchanged (pass-through)" : "picture changed");
    obs_source_filter_remove(source, filter);
    obs_source_release(filter);
    obs_source_release(source);
}

} // namespace

int main() {
    try {
        auto& host = orvane::test::ObsHost::instance();
        obs_module_t* module = host.loadProjectModule();
        if (!module) {
            std::fprintf(stderr, "demo: OBS could not load the module\n");
            host.shutdown();
            return 1;
        }
        std::printf("demo: OBS loaded %s: %s\n", obs_get_module_file_name(module), obs_get_module_description(module));
        showFilter(host);
        host.shutdown();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo: %s\n", e.what());
        return 1;
    }
}
