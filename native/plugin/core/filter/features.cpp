/*
 * Decides whether a named switch is on, and whether a named test fault is requested. Filter
 * settings flow through the sync functions into one mutex-guarded table of overrides, which each
 * query consults after the environment and before the defaults. The environment texts are copied
 * into function-local statics, so later changes to the variables have no effect. Queries work
 * without a prior sync and then rest on environment and defaults alone.
 */
#include "core/filter/features.h"

#include <obs-data.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// True when match holds for any comma-separated token of list (empty tokens included).
template <class Match>
bool anyCommaToken(std::string_view list, Match&& match) {
    while (true) {
        // Without a comma, find gives npos and substr takes the whole rest, so the last token is
        // tested before the loop ends. An empty list still yields one empty token.
        const size_t comma = list.find(',');
        if (match(list.substr(0, comma)))
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

namespace ov::base {

namespace {

// The per-filter overrides; process-wide, so the filter whose settings were applied last decides.
class Overrides {
public:
    std::optional<bool> find(std::string_view name) const {
        const std::lock_guard lock(mutex_);
        const auto it = map_.find(name);
        if (it == map_.end())
            return std::nullopt;
        return it->second;
    }
    void set(std::string_view name, bool on) {
        const std::lock_guard lock(mutex_);
        const auto it = map_.find(name);
        if (it != map_.end())
            it->second = on;
        else
            map_.emplace(std::string(name), on);
    }
    void erase(std::string_view name) {
        const std::lock_guard lock(mutex_);
        const auto it = map_.find(name);
        if (it != map_.end())
            map_.erase(it);
    }

private:
    mutable std::mutex mutex_;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, bool, std::less<>> map_;
};

Overrides& overrides() {
    static Overrides table;
    return table;
}

std::string_view environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// OV_FEATURES, read on the first query and kept.
const std::vector<std::string>& environmentList() {
    static const std::vector<std::string> tokens = splitFeatureList(environmentText("OV_FEATURES"));
    return tokens;
}

} // namespace

const std::vector<std::string>& featureNames() {
    static const std::vector<std::string> names = {"line_a_anchor_beauty", "line_a_douyin_import", "line_b_pair",
                                                   "line_c_hip",           "line_d_bust",          "line_e_slim"};
    return names;
}

std::vector<std::string> splitFeatureList(std::string_view text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= text.size()) {
        // At the last token npos is cut to the text's size, and start then moves past it, which
        // ends the loop. For "a, b" the stretch between comma and space is empty and dropped,
        // leaving a and b.
        const size_t end = std::min(text.find_first_of(" ,;", start), text.size());
        if (end > start)
            tokens.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

bool listEnables(const std::vector<std::string>& tokens, std::string_view name) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [name](const std::string& token) { return token == name || token == "all"; });
}

bool featureDefaultOn(std::string_view name) {
    return anyCommaToken(kDefaultOnFeatures, [name](std::string_view token) { return token == name; });
}

// OV_FEATURES can only switch things on: a name it lists stays on even when the filter's override
// says false.
bool featureEnabled(std::string_view name) {
    if (listEnables(environmentList(), name))
        return true;
    if (const std::optional<bool> on = overrides().find(name))
        return *on;
    return featureDefaultOn(name);
}

void setFeatureFromSettings(std::string_view name, bool on) {
    overrides().set(name, on);
}

void clearFeatureOverride(std::string_view name) {
    overrides().erase(name);
}

// Switches without a value are cleared so that an override from previously applied settings does
// not linger. The lock is taken per switch, so another thread can see a half-finished sync.
void syncFeatures(const std::function<std::optional<bool>(const std::string& key)>& userValue) {
    for (const std::string& name : featureNames()) {
        const std::optional<bool> on = userValue(std::string(kFeatureKeyPrefix) + name);
        if (on)
            setFeatureFromSettings(name, *on);
        else
            clearFeatureOverride(name);
    }
}

void syncFeaturesFromObs(obs_data_t* settings) noexcept {
    if (!settings)
        return;
    try {
        syncFeatures([settings](const std::string& key) -> std::optional<bool> {
            // obs_data_get_bool also returns defaults, or false for an unknown key. Without this
            // test every switch would get an override and the built-in list would never decide.
            if (!obs_data_has_user_value(settings, key.c_str()))
                return std::nullopt;
            return obs_data_get_bool(settings, key.c_str());
        });
    } catch (...) {
        // An exception stops the sync; the overrides set so far stay.
    }
}

} // namespace ov::base

namespace ov::line_d {

namespace {

const std::string& faultList() {
    static const std::string list = [] {
        const char* value = std::getenv("OV_FAULT");
        return value ? std::string(value) : std::string();
    }();
    return list;
}

// Only spaces are trimmed, not tabs; a text of nothing but spaces becomes empty.
std::string_view trimSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

bool faultListed(std::string_view list, std::string_view name) {
    // Empty tokens are tested as well, so without this an empty name would match a list such as
    // "a,,b" or an unset variable.
    if (name.empty())
        return false;
    return anyCommaToken(list, [name](std::string_view token) { return trimSpaces(token) == name; });
}

bool faultInjected(std::string_view name) {
    return faultListed(faultList(), name);
}

} // namespace ov::line_d
