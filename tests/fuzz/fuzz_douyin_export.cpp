// libFuzzer target: the Douyin export reader on any file (zip or JSON). It must never throw, a
// failure must carry an error and a success Cards, and every converted value must be a finite
// number in its setting's range.
#include "douyin/export_reader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ov::line_a::douyin;
    const std::vector<uint8_t> bytes(data, data + size);
    const Result result = importBytes(bytes, builtinTables());
    if (result.ok != result.error.empty() || result.ok == result.cards.empty())
        std::abort();
    for (const Card& card : result.cards)
        for (const auto& [key, value] : card.values) {
            const std::string_view name = key;
            if (!std::isfinite(value))
                std::abort();
            if (!name.ends_with("_enabled") && name != "look_mode" && (value < -100 || value > 100))
                std::abort();
        }
    return 0;
}
