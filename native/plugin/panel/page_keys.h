#pragma once
// The vocabulary the panel page uses against the native one: the fixed table of page setting keys
// and the native settings they name, and the page's names of the edit targets.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

using PageKeyRow = std::pair<std::string, std::string>; // page key, native setting key

// Band rows ("band<i>_hue|sat|light|enabled"), custom slot rows ("custom<j>_...", page slots 0..3
// naming native slots 1..4), then every schema setting with one of the shared beauty, body and
// makeup prefixes under its own name. Built once on first use; read-only afterwards.
const std::vector<PageKeyRow>& mapping();

// "band<i>" (i = 0..15) to the band's key, "custom<j>" (j = 0..3) to "custom<j+1>"; anything else
// fails with "目标色段无效".
std::string nativeTarget(std::string_view pageTarget);
// The page's name of a native target; "band0" when the text names no target.
std::string pageTarget(std::string_view nativeTarget);

} // namespace orvane
