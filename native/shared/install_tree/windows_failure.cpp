/*
 * Joins a text with the system's reason for an errno, as a plain string or as an exception ready
 * to throw.
 */
#include "shared/install_tree/windows_failure.h"

namespace orvane_win_security {

std::string withSystemReason(const std::string& text, int error) {
    return text + platform_errors::reasonAndCode(error);
}

std::runtime_error errnoFailure(const std::string& text, int error) {
    return std::runtime_error(withSystemReason(text, error));
}

uint32_t codeOf(int error) {
    return static_cast<uint32_t>(error);
}

} // namespace orvane_win_security
