/*
 * Logs one line at load, with the libobs version, and one at unload; loading always succeeds.
 */
#include "core/module.h"

#include <obs-module.h>

namespace orvane {

bool moduleLoad() noexcept {
    blog(LOG_INFO, "[orvane native] module loaded (libobs %s)", obs_get_version_string());
    return true;
}

void moduleUnload() noexcept { blog(LOG_INFO, "[orvane native] module unloaded"); }

} // namespace orvane
