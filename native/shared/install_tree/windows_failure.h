#pragma once
// Failures of the protected file operations: a user text followed by the system's reason for the
// failing call and its errno, "（设备上没有空间，错误码 28）".

#include "platform/system_error.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane_win_security {

// text + "（" + the system's reason + "，错误码 " + errno + "）".
std::string withSystemReason(const std::string& text, int error);

// A runtime error with the text of withSystemReason.
std::runtime_error errnoFailure(const std::string& text, int error);

// The error number the diagnostics and the retry engine keep of an errno: the errno itself.
uint32_t codeOf(int error);

} // namespace orvane_win_security
