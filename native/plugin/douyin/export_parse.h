#pragma once
// Parsing of an export's JSON text into values with object keys in document order. Unlike the
// library's own ordered parse, inserting a key costs constant time however large its object is,
// and nesting is bounded so that no later walk over the value can exhaust the stack. A key
// repeated within one object keeps its first place and takes its last value, as the app's own
// reading of its files does.

#include "douyin/export_json.h"

#include <optional>
#include <string_view>

namespace ov::line_a::douyin::detail {

// The most arrays and objects that may enclose one another.
inline constexpr size_t kMaxExportNesting = 64;

// The value of text (one JSON value, nothing but white space after it, no comments); empty when
// the text is not such a value or nests deeper than kMaxExportNesting. Throws only when memory
// runs out.
std::optional<Json> parseExport(std::string_view text);

} // namespace ov::line_a::douyin::detail
