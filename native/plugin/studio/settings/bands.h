#pragma once
// The sixteen hue bands of the colour grade and the edit groups that edits address.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

struct Band {
    std::string key;   // prefix of the band's four settings
    std::string label; // display label
    double hue;        // centre in degrees, 0 <= hue < 360
    uint32_t swatch;   // packed colour, red in the low byte
};

// The sixteen bands in schema order. Built once; the same list on every call.
const std::vector<Band>& bands();

// The setting keys of an edit group, in schema order. Unknown groups fail with "未知调整项目：".
std::vector<std::string> groupKeys(const std::string& group);

// True for every name groupKeys accepts.
bool isGroup(const std::string& group);

} // namespace orvane
