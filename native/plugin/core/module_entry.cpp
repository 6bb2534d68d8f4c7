// The functions OBS looks up in the module. Each one is a thin call into the plug-in library.
#include "core/module.h"

#include <obs-module.h>

OBS_DECLARE_MODULE()

MODULE_EXPORT const char* obs_module_description(void) { return orvane::kModuleDescription; }

bool obs_module_load(void) { return orvane::moduleLoad(); }

void obs_module_unload(void) { orvane::moduleUnload(); }
