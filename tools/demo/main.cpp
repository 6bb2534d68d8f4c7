// Loads the built orvane-prismo module into a headless OBS (real libobs, OpenGL renderer) and
// prints what OBS logged while doing so.
#include "obs_host.h"

#include <obs-module.h>

#include <cstdio>
#include <exception>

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
        host.shutdown();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo: %s\n", e.what());
        return 1;
    }
}
