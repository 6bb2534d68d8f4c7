#pragma once
// The checks of the page requests that the panel itself carries out (windows, schemes, previews,
// notices, streamer profiles): everything about such a request that can be judged before any
// window, file or profile is touched. Each failure is std::invalid_argument with the page's text.

#include "studio/settings/model.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace orvane {

// The further keys a request type may carry besides protocol, id, type and revision; false for an
// unknown type.
bool allowedRequestKeys(std::string_view type, std::vector<std::string_view>& keys);
// Runs the checks of one native-action type in their fixed order; `occupied` is the mirror's slots.
void checkNativeAction(const std::string& type, const nlohmann::json& request, const SlotFlags& occupied);

// A scheme export name: 1..80 code points of clean UTF-8, at most 256 bytes.
std::string exportName(const nlohmann::json& value);
// A backup passphrase: 8..256 bytes, no control characters. Never echoes the text.
void backupPassphrase(const nlohmann::json& value);

} // namespace orvane
