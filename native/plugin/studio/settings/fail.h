#pragma once
// The one way the grade and scheme checks report a failure: std::invalid_argument carrying a
// complete user-facing sentence.

#include <string>

namespace orvane {

[[noreturn]] void fail(const std::string& message);

} // namespace orvane
