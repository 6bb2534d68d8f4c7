#pragma once
// Failures of the protected file operations: a user text followed by the Windows-style code of the
// failing call, "（Windows 错误码 N）", and no system text.

#include "platform/system_error.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvane_win_security {

// text + "（Windows 错误码 " + code + "）".
std::string withWindowsCode(const std::string& text, uint32_t code);

std::runtime_error windowsFailure(const std::string& text, uint32_t code);

// The Windows-style code of an errno (see platform/system_error.h).
uint32_t codeOf(int error, platform_errors::ExistsAs exists = platform_errors::ExistsAs::AlreadyExists);

// windowsFailure with the code of an errno.
std::runtime_error errnoFailure(const std::string& text, int error,
                                platform_errors::ExistsAs exists = platform_errors::ExistsAs::AlreadyExists);

} // namespace orvane_win_security
