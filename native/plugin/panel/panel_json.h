#pragma once
// Strict reading of the JSON that arrives from the panel page: the parser rules every page message
// and embedded scheme document keeps (no repeated member names, at most 32 levels of nesting) and
// the field readers the request checks use. Every refusal is std::invalid_argument carrying the
// sentence shown on the page; syntax errors and missing keys stay nlohmann's own exceptions.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane {

// The largest number of arrays or objects that may enclose a value of a panel message.
inline constexpr int kPanelJsonMaxDepth = 32;
// The largest integer a page can send exactly (2^53 - 1).
inline constexpr uint64_t kPanelMaxSafeInteger = 9007199254740991ull;

// Parses one JSON value under the strict rules ("JSON字段重复", "消息嵌套过深").
nlohmann::json strictParse(std::string_view text);
// As strictParse, and the value must be an object ("消息必须为对象").
nlohmann::json strictJson(std::string_view text);

// Field readers: a string ("参数必须为文字"), a finite number ("参数必须为数值", "参数必须有限"),
// a boolean ("开关必须为布尔值"), an integral number in 0..max ("整数范围无效").
std::string text(const nlohmann::json& value);
double number(const nlohmann::json& value);
bool boolean(const nlohmann::json& value);
uint64_t integer(const nlohmann::json& value, uint64_t max);
// A number stored as an integer (40, not 40.0); otherwise fails with the caller's sentence.
void requireIntegerTyped(const nlohmann::json& value, const std::string& message);
// An object all of whose keys are allowed; "消息必须为对象", or "未知字段：" and the first other key
// in sorted order.
void fields(const nlohmann::json& object, std::initializer_list<std::string_view> allowed);

// The length (1..4) of the well-formed UTF-8 sequence at text[at] and its code point, or 0 for a
// bad lead byte, a cut sequence, a bad following byte, an overlong form, a surrogate or a value
// above U+10FFFF.
size_t utf8SequenceAt(std::string_view text, size_t at, char32_t& point);
// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
// The parser's error texts quote the input byte by byte and can cut a character in half; a reply
// must stay valid UTF-8 or it could not be posted at all.
std::string replaceInvalidUtf8(std::string_view text);

} // namespace orvane
