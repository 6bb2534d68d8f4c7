// The functions OBS looks up in the module. Each one is a thin call into the plug-in library.
// OBS_DECLARE_MODULE provides obs_module_set_pointer, obs_current_module and obs_module_ver (the
// libobs API version of the headers built against).
#include "core/module/module.h"
#include "core/module/module_files.h"

#include <obs-module.h>

// obs_current_module is exported as well: OBS and other modules may ask for it by name.
#pragma GCC visibility push(default)
OBS_DECLARE_MODULE()
#pragma GCC visibility pop

MODULE_EXPORT const char* obs_module_description(void) {
    return orvane::kModuleDescription;
}

bool obs_module_load(void) {
    orvane::setModule(obs_current_module());
    return orvane::moduleLoad();
}

void obs_module_unload(void) {
    orvane::moduleUnload();
}
