// Bucketed search for the first equal JSON value: the bucket key writes numbers by their value as a
// double, so 5 and 5.0 share one; every candidate of the bucket is confirmed with the library's
// own equality.
#include "douyin/first_equal_index.h"

#include <charconv>

namespace ov::line_a::douyin::detail {

namespace {

// Finds the earliest added JSON value equal to a given one without comparing against them all.
// Each value is written as a key text that selects a bucket, and find then tests the bucket's
// candidates in the order they were added. Equal values must produce the same key or a match would
// be missed, while unequal values may share one because equality is checked afterwards.
void appendKey(const Json& value, std::string& out) {
    switch (value.type()) {
    case Json::value_t::null:
        out += 'n';
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? 't' : 'f';
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        double number = value.get<double>();
        // Without this, to_chars would write "-0" and put the value in another bucket than 0.
        if (number == 0)
            number = 0; // -0 equals 0
        char buffer[64];
        // Writes the shortest text that reads back as the same double. Large integers that round
        // to one double share a key, and find tells them apart.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out += '#';
        out.append(buffer, result.ptr);
        out += ';';
        break;
    }
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        // The length prefix marks where a string ends whatever it contains: ["a","b"] becomes
        // "[s1:as1:b]".
        out += 's' + std::to_string(text.size()) + ':' + text;
        break;
    }
    case Json::value_t::array:
        out += '[';
        for (const Json& element : value)
            appendKey(element, out);
        out += ']';
        break;
    case Json::value_t::object:
        out += '{';
        for (const auto& [key, member] : value.items()) {
            out += 's' + std::to_string(key.size()) + ':' + key;
            appendKey(member, out);
        }
        out += '}';
        break;
    default:
        out += '?';
        break;
    }
}

std::string keyOf(const Json& value) {
    std::string key;
    appendKey(value, key);
    return key;
}

} // namespace

// Stores the address of value, not a copy, so the JSON must outlive the index. Adding in ascending
// position makes find return the lowest one.
void FirstEqualIndex::add(size_t position, const Json& value) {
    buckets_[keyOf(value)].emplace_back(position, &value);
}

std::optional<size_t> FirstEqualIndex::find(const Json& value) const {
    const auto bucket = buckets_.find(keyOf(value));
    if (bucket == buckets_.end())
        return std::nullopt;
    for (const auto& [position, candidate] : bucket->second)
        if (*candidate == value)
            return position;
    return std::nullopt;
}

} // namespace ov::line_a::douyin::detail
