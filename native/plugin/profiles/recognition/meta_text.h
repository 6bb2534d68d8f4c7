#pragma once
// The ruler folder's meta.txt: lines of a key, a space and a value, read into text entries
// (block lists and threshold overrides) and integer entries (ruler dimensions). Numbers are read
// the same in every process locale.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rr {

inline constexpr size_t kMetaReadLimit = 65536;

struct MetaEntries {
    std::map<std::string, std::string> strings;
    // An entry holding an integer that does not fit 64 bits is kept with an empty list, which no
    // dimension line accepts.
    std::map<std::string, std::vector<int64_t>> ints;
};

MetaEntries parse_meta(std::string_view text);
// The leading decimal floating-point number of text (optional sign); 0 when text does not start
// with one. Independent of the process locale.
double leading_number(std::string_view text);

} // namespace rr
