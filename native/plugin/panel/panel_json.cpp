// Strict page JSON and its field readers.
#include "panel/panel_json.h"

#include "shared/json/strict_json.h"
#include "studio/settings/fail.h"

#include <algorithm>
#include <cmath>

namespace orvane {

nlohmann::json strictParse(std::string_view text) {
    try {
        return orvane_json::parseStrict(text, kPanelJsonMaxDepth);
    } catch (const orvane_json::StrictError& e) {
        // Every kind except DuplicateKey gets the nesting sentence, so a further kind would need
        // its own case here.
        fail(e.kind() == orvane_json::StrictFailure::DuplicateKey ? "JSON字段重复" : "消息嵌套过深");
    }
}

nlohmann::json strictJson(std::string_view text) {
    nlohmann::json value = strictParse(text);
    if (!value.is_object())
        fail("消息必须为对象");
    return value;
}

std::string text(const nlohmann::json& value) {
    if (!value.is_string())
        fail("参数必须为文字");
    return value.get<std::string>();
}

double number(const nlohmann::json& value) {
    if (!value.is_number())
        fail("参数必须为数值");
    const double result = value.get<double>();
    if (!std::isfinite(result))
        fail("参数必须有限");
    return result;
}

bool boolean(const nlohmann::json& value) {
    if (!value.is_boolean())
        fail("开关必须为布尔值");
    return value.get<bool>();
}

uint64_t integer(const nlohmann::json& value, uint64_t max) {
    // Tested first because is_number_integer is also true for unsigned values, and reading a large
    // one as int64_t would turn it negative. Parsed text 40 takes this branch, -1 the next, and
    // 40.0 the last.
    if (value.is_number_unsigned()) {
        const uint64_t result = value.get<uint64_t>();
        if (result > max)
            fail("整数范围无效");
        return result;
    }
    if (value.is_number_integer()) {
        const int64_t result = value.get<int64_t>();
        if (result < 0 || static_cast<uint64_t>(result) > max)
            fail("整数范围无效");
        return static_cast<uint64_t>(result);
    }
    const double result = number(value);
    // Compared as doubles first so that no out-of-range value is ever converted.
    if (result < 0 || result != std::trunc(result) || result > static_cast<double>(max))
        fail("整数范围无效");
    const auto whole = static_cast<uint64_t>(result);
    // The double form of max can round up: for 9007199254740995 it is 9007199254740996, which
    // passes the comparison above and is refused here.
    if (whole > max)
        fail("整数范围无效");
    return whole;
}

void requireIntegerTyped(const nlohmann::json& value, const std::string& message) {
    // Only the stored type is checked: -40 passes, so range remains the caller's concern.
    if (!value.is_number_integer())
        fail(message);
}

void fields(const nlohmann::json& object, std::initializer_list<std::string_view> allowed) {
    if (!object.is_object())
        fail("消息必须为对象");
    // Only unexpected names are refused; a missing one is not noticed here.
    for (const auto& item : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
            fail("未知字段：" + item.key());
    }
}

size_t utf8SequenceAt(std::string_view text, size_t at, char32_t& point) {
    // Read as unsigned because plain char may be signed, which would make bytes from 0x80 up
    // negative. The caller must keep at below text.size().
    const auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only begin overlong forms, and F5 upwards only values above U+10FFFF, so
    // they get length 0.
    const size_t length = lead < 0x80                      ? 1
                          : (lead >= 0xC2 && lead <= 0xDF) ? 2
                          : (lead >= 0xE0 && lead <= 0xEF) ? 3
                          : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                           : 0;
    if (length == 0 || text.size() - at < length)
        return 0;
    point = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. point may already be
        // changed when 0 is returned, so callers must test the length first.
        point = (point << 6) | (next & 0x3Fu);
    }
    // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes must reach.
    const char32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t point = 0;
        const size_t length = utf8SequenceAt(text, i, point);
        if (length != 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            // Moves on by one byte only, so a valid character right after a cut sequence survives:
            // E2 82 41 becomes two replacement characters and then A.
            ++i;
        }
    }
    return out;
}

} // namespace orvane
