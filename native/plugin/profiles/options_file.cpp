/*
 * Writes the options as indented JSON and reads them back leniently. decodeOptions starts from
 * default Options and overwrites a field only when its member has a usable type, so one bad member
 * does not cost the others. Text that does not parse, is not an object or carries another format
 * gives the defaults throughout.
 */
#include "profiles/options_file.h"

#include "profiles/profile_json.h"
#include "profiles/scopes.h"

namespace orvane::anchor {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "norlite-anchor-options";

void readBool(const json& root, const char* key, bool& field) {
    const auto it = root.find(key);
    if (it != root.end() && it->is_boolean())
        field = it->get<bool>();
}

// Elements that are not strings are skipped. If scopeFromNames refuses the remaining names, all
// scopes apply, not just the names it would know.
uint32_t readScope(const json& list) {
    std::vector<std::string> names;
    for (const json& element : list)
        if (element.is_string())
            names.push_back(element.get<std::string>());
    try {
        return scopeFromNames(names);
    } catch (const std::invalid_argument&) {
        return kAllScopes;
    }
}

} // namespace

std::string encodeOptions(const Options& options) {
    json root = json::object();
    root["autoSwitch"] = options.autoSwitch;
    root["blendMs"] = options.blendMs;
    root["format"] = kFormat;
    root["leave"] = options.leave;
    root["neutral"] = options.neutral;
    root["scope"] = scopeNames(options.scope);
    root["unknown"] = options.keepUnknown ? "keep" : "default";
    root["unverified"] = options.unverified;
    root["version"] = 1;
    return writeIndented(root);
}

Options decodeOptions(std::string_view text) {
    Options options;
    json root;
    try {
        root = readProfileJson(text);
    } catch (const std::exception&) {
        return options;
    }
    if (!root.is_object())
        return options;
    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() || *format != kFormat)
        return options;

    readBool(root, "autoSwitch", options.autoSwitch);
    readBool(root, "leave", options.leave);
    readBool(root, "neutral", options.neutral);
    readBool(root, "unverified", options.unverified);
    int64_t blend = 0;
    // 300 passes by way of the fallback, being the default: 600 stays 600, 300 stays 300 and 450
    // becomes 300. Comparing in 64 bits means that only 0 or 600 is ever narrowed.
    if (const auto it = root.find("blendMs"); it != root.end() && integerOf(*it, blend))
        options.blendMs = blend == 0 || blend == 600 ? int32_t(blend) : kDefaultBlendMs;
    if (const auto it = root.find("scope"); it != root.end() && it->is_array())
        options.scope = readScope(*it);
    // Any string other than "default" reads as keep; a missing member or another type leaves
    // keepUnknown false.
    if (const auto it = root.find("unknown"); it != root.end() && it->is_string())
        options.keepUnknown = *it != "default";
    return options;
}

} // namespace orvane::anchor
