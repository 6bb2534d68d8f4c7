/*
 * Checks the face refinement text from the outside in and reports the first broken rule through
 * fail. Size and encoding are looked at before parsing, then the exact set of root fields, then
 * the manual rows and the auto block. Each level confirms type and size before anything inside it
 * is indexed. Nothing is converted or kept, so the caller goes on using its own text.
 */
#include "studio/settings/face_refine.h"

#include "shared/json/strict_json.h"
#include "studio/settings/fail.h"
#include "studio/settings/text_checks.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace orvane {

namespace {

using nlohmann::json;

// A valid text nests four containers at most: the root, auto, list and one row.
constexpr int kMaxEnclosing = 8;

void checkNumber(const json& value, double low, double high, const std::string& label) {
    if (!value.is_number())
        fail("点控塑形" + label + "必须为数字");
    const double number = value.get<double>();
    if (!std::isfinite(number) || number < low || number > high)
        fail("点控塑形" + label + "超出范围");
}

// Negative numbers need no test of their own: -1 cast to uint64_t becomes a huge value and fails
// the upper bound. A float such as 5.0 is refused as not an integer.
void checkPoint(const json& value) {
    if (!value.is_number_integer())
        fail("点控塑形点号必须为整数");
    const auto point = value.is_number_unsigned() ? value.get<uint64_t>() : static_cast<uint64_t>(value.get<int64_t>());
    if (point >= 478)
        fail("点控塑形点号超出 0..477");
}

// Equal size plus every name present rules out extra fields, provided the names passed in are
// distinct.
bool hasExactly(const json& object, std::initializer_list<const char*> names) {
    if (!object.is_object() || object.size() != names.size())
        return false;
    for (const char* name : names)
        if (!object.contains(name))
            return false;
    return true;
}

// Turns both kinds of parser exception into the std::invalid_argument thrown by fail; since fail
// does not return, neither handler needs a return value.
json parse(std::string_view text) {
    try {
        return orvane_json::parseStrict(text, kMaxEnclosing);
    } catch (const orvane_json::StrictError& e) {
        fail(e.kind() == orvane_json::StrictFailure::TooDeep ? "点控塑形数据嵌套过深" : "点控塑形数据含重复字段");
    } catch (const json::exception& e) {
        fail(std::string("点控塑形数据不是有效 JSON：") + e.what());
    }
}

void checkManual(const json& manual) {
    if (!manual.is_array() || manual.size() > kFaceRefineMaxRows)
        fail("点控塑形 manual 必须为不超过 126 条的数组");
    for (const json& row : manual) {
        if (!row.is_array() || row.size() != 5)
            fail("点控塑形 manual 每条要 5 个数：点号、dx、dy、r、r0");
        checkPoint(row[0]);
        checkNumber(row[1], -2, 2, "dx");
        checkNumber(row[2], -2, 2, "dy");
        checkNumber(row[3], 0.05, 0.5, "r");
        checkNumber(row[4], 0.1, 0.8, "r0");
    }
}

void checkAuto(const json& automatic) {
    if (!hasExactly(automatic, {"mode", "list", "amt"}))
        fail("点控塑形 auto 字段不完整或多余（要 mode、list、amt）");
    const json& mode = automatic["mode"];
    if (!mode.is_string())
        fail("点控塑形 auto.mode 必须为文字");
    // get_ref throws nlohmann's own type error for anything but a string, hence the check above.
    const auto& modeText = mode.get_ref<const std::string&>();
    if (!modeText.empty() && modeText != "L2R" && modeText != "R2L")
        fail("点控塑形 auto.mode 只能是空、L2R、R2L");
    const json& list = automatic["list"];
    if (!list.is_array() || list.size() > kFaceRefineMaxRows)
        fail("点控塑形 auto.list 必须为不超过 126 条的数组");
    for (const json& row : list) {
        if (!row.is_array() || row.size() != 3)
            fail("点控塑形 auto.list 每条要 3 个数：点号、dx、dy");
        checkPoint(row[0]);
        checkNumber(row[1], -2, 2, "dx");
        checkNumber(row[2], -2, 2, "dy");
    }
    checkNumber(automatic["amt"], 0, 1, "auto.amt");
}

} // namespace

void validateFaceRefine(std::string_view text) {
    if (text.empty())
        return;
    if (text.size() > kFaceRefineMaxBytes)
        fail("点控塑形数据超过 16 KB");
    validUtf8(text);
    const json root = parse(text);
    // operator[] on a const json object requires the key to exist, so this must precede the
    // lookups below.
    if (!hasExactly(root, {"v", "on", "manual", "auto"}))
        fail("点控塑形数据字段不完整或多余（要 v、on、manual、auto）");
    // A range of 1 to 1 accepts only the value 1, though 1.0 passes too.
    checkNumber(root["v"], 1, 1, "版本");
    if (!root["on"].is_boolean())
        fail("点控塑形 on 必须为布尔值");
    checkManual(root["manual"]);
    checkAuto(root["auto"]);
}

} // namespace orvane
