/*
 * Throws the message as std::invalid_argument, so control never returns to callers.
 */
#include "studio/settings/fail.h"

#include <stdexcept>

namespace orvane {

void fail(const std::string& message) {
    throw std::invalid_argument(message);
}

} // namespace orvane
