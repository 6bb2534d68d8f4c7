#pragma once
// Finds, among a list of JSON values, the first one equal to a given value (the JSON library's
// equality: numbers by numeric value across integer and floating kinds) without comparing against
// every value of the list: values that can be equal share a bucket.

#include "douyin/export_json.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ov::line_a::douyin::detail {

class FirstEqualIndex {
public:
    // Adds value at position (positions must be added in ascending order).
    void add(size_t position, const Json& value);
    // The smallest position whose value equals value.
    std::optional<size_t> find(const Json& value) const;

private:
    std::unordered_map<std::string, std::vector<std::pair<size_t, const Json*>>> buckets_;
};

} // namespace ov::line_a::douyin::detail
