#include "shared/install_tree/windows_failure.h"

namespace orvane_win_security {

std::string withWindowsCode(const std::string& text, uint32_t code) {
    return text + "（Windows 错误码 " + std::to_string(code) + "）";
}

std::runtime_error windowsFailure(const std::string& text, uint32_t code) {
    return std::runtime_error(withWindowsCode(text, code));
}

uint32_t codeOf(int error, platform_errors::ExistsAs exists) {
    return static_cast<uint32_t>(platform_errors::windowsCode(error, exists));
}

std::runtime_error errnoFailure(const std::string& text, int error, platform_errors::ExistsAs exists) {
    return windowsFailure(text, codeOf(error, exists));
}

} // namespace orvane_win_security
