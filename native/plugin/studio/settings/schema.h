#pragma once
// The ordered, append-only list of the 226 numeric settings every settings map holds.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane {

enum class SettingKind : int32_t { Switch = 0, Number = 1, Integer = 2 };

struct SettingSpec {
    std::string key;
    SettingKind kind;
    double minimum;
    double maximum;
    double defaultValue;
};

// A complete settings set: every schema key with its value. Every value is a double, whatever
// its kind.
using Values = std::map<std::string, double>;

inline constexpr size_t kSettingCount = 226;

// Scheme versions hold a prefix of the schema: the number of keys each version holds.
inline constexpr size_t kLegacyBandKeyCount = 66;
size_t keyCountOfVersion(int version); // versions 1..10; 0 for an unknown version

// The 226 settings in their fixed order. Built once on first use, read-only afterwards.
const std::vector<SettingSpec>& schema();

// A new map holding every schema key with its default.
Values defaults();

// Fails unless values holds exactly the schema keys with valid values.
void validate(const Values& values);

// The setting of a key (linear search); an unknown key fails with "未知调色参数：".
const SettingSpec& spec(const std::string& key);

// True when value is finite, within the setting's range and integral where its kind demands.
bool acceptable(const SettingSpec& setting, double value);

} // namespace orvane
