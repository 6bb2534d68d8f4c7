/*
 * Writes the shared error line for a caught exception; a null stage is logged as "callback".
 */
#include "core/module/log_exception.h"

#include <obs.h>

namespace orvane {

void logException(const char* stage) noexcept {
    blog(LOG_ERROR, "[orvane native] %s failed; no exception crossed OBS ABI", stage ? stage : "callback");
}

} // namespace orvane
