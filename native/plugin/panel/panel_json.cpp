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
    if (whole > max)
        fail("整数范围无效");
    return whole;
}

void requireIntegerTyped(const nlohmann::json& value, const std::string& message) {
    if (!value.is_number_integer())
        fail(message);
}

void fields(const nlohmann::json& object, std::initializer_list<std::string_view> allowed) {
    if (!object.is_object())
        fail("消息必须为对象");
    for (const auto& item : object.items()) {
        if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
            fail("未知字段：" + item.key());
    }
}

} // namespace orvane
