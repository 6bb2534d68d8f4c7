#pragma once
// Reading one file exported by Douyin's live-streaming companion app: a zip holding "config.json",
// that JSON text, that text wrapped with "content" and "sign", or the app's stored effect
// configuration. Every preset becomes a Card; bad input ends in a Result with a Chinese error,
// never in an exception.

#include "douyin/preset_records.h"
#include "douyin/tables.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ov::line_a::douyin {

// The largest "config.json" a zip may inflate to (64 MiB).
inline constexpr uint64_t kEntryCap = 64ull * 1024 * 1024;

// The whole file's bytes.
Result importBytes(const std::vector<uint8_t>& bytes, const Tables& tables);

// The JSON text of an export.
Result importText(std::string text, const Tables& tables);

} // namespace ov::line_a::douyin
