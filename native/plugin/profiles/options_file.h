#pragma once
// The options file ("设置.json") of a profile store. The reader never fails: whatever it cannot
// use keeps its default.

#include "profiles/profile.h"

#include <string>
#include <string_view>

namespace orvane::anchor {

std::string encodeOptions(const Options& options);
Options decodeOptions(std::string_view text);

} // namespace orvane::anchor
