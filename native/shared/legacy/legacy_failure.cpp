// The old-module failure and its message with the system code.
#include "shared/legacy/legacy_failure.h"

#include "shared/install_tree/windows_failure.h"

namespace orvane_legacy {

Failure::Failure(uint32_t kind, const std::string& text, uint32_t code)
    : std::runtime_error(code == 0 ? text : orvane_win_security::withSystemReason(text, static_cast<int>(code))),
      kind_(kind), code_(code) {}

Failure systemFailure(uint32_t kind, const std::string& text, int error) {
    return Failure(kind, text, orvane_win_security::codeOf(error));
}

} // namespace orvane_legacy
