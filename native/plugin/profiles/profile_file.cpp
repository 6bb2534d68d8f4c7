/*
 * Converts a profile to its JSON text and back. encodeProfile checks id, settings, point-control
 * text and name before it builds the object, so an invalid profile yields an exception and no
 * text. decodeProfile first settles size, syntax, format, version and id, and only then reads the
 * fields. Both directions look settings up through personSpec, which keeps keys that do not follow
 * the person out of profiles.
 */
#include "profiles/profile_file.h"

#include "profiles/profile_json.h"
#include "profiles/profile_name.h"
#include "profiles/scopes.h"
#include "studio/settings/face_refine.h"
#include "studio/settings/fail.h"

#include <algorithm>
#include <cmath>

namespace orvane::anchor {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "norlite-anchor-profile";
constexpr const char* kFaceFileName = "脸.bin";

// The schema entry of a person-following key, or null for any other key.
const SettingSpec* personSpec(const std::string& key) {
    // Null also when the key has a scope but no schema entry, so callers need just one test.
    return scopeOfKey(key) != 0 ? specOf(key) : nullptr;
}

bool inRange(const SettingSpec& setting, double value) {
    // The finite test is what names NaN and infinity as refused; the bounds themselves are
    // inclusive.
    return std::isfinite(value) && value >= setting.minimum && value <= setting.maximum;
}

std::string bookkeeping(std::string_view text) {
    return std::string(utf8Prefix(text, kBookkeepingMaxBytes));
}

// The member's text cut to the bookkeeping limit, or empty when it is not a string.
std::string bookkeepingMember(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? bookkeeping(it->get_ref<const std::string&>()) : std::string();
}

json settingsObject(const Values& settings) {
    json object = json::object();
    for (const auto& [key, value] : settings) {
        const SettingSpec* setting = personSpec(key);
        // One foreign key fails the whole profile; dropping it silently would lose a setting
        // without notice.
        if (!setting)
            fail("档案里不能存调色键：" + key);
        if (!inRange(*setting, value))
            fail("档案参数超出范围：" + key);
        if (setting->kind == SettingKind::Number)
            object[key] = value;
        else
            object[key] = static_cast<int64_t>(std::trunc(value));
    }
    return object;
}

Values readSettings(const json& object) {
    Values settings;
    for (const auto& [key, member] : object.items()) {
        const SettingSpec* setting = personSpec(key);
        if (!setting)
            fail("档案含不认识或不跟人走的键：" + key);
        double value = 0;
        // A boolean is read as 1 or 0, and then has to pass the same range check as a number.
        if (member.is_boolean())
            value = member.get<bool>() ? 1 : 0;
        else if (member.is_number())
            value = member.get<double>();
        else
            fail("档案参数类型不对：" + key);
        // Stricter than the writer: 2.5 for a switch or choice is refused here, not truncated.
        // Keys absent from the file stay absent from the result; no defaults are filled in.
        if (!inRange(*setting, value) || (setting->kind != SettingKind::Number && value != std::trunc(value)))
            fail("档案参数超出范围：" + key);
        settings[key] = value;
    }
    return settings;
}

bool matches(const json& object, const char* key, int64_t wanted) {
    const auto it = object.find(key);
    int64_t value = 0;
    // The member must be a JSON integer: 1 matches, while 1.0, "1" and a missing member do not.
    return it != object.end() && integerOf(*it, value) && value == wanted;
}

} // namespace

std::string encodeProfile(const Profile& profile) {
    if (profile.id < 1 || profile.id > kMaxStoredId)
        fail("档案编号无效");
    json settings = settingsObject(profile.settings);
    if (!profile.faceRefine.empty())
        validateFaceRefine(profile.faceRefine);
    // The name is written as validName returns it, not as the profile holds it.
    const std::string name = validName(profile.name);

    json root = json::object();
    // Without a consent time the member is left out entirely, and a consent text alone is not
    // stored.
    if (!profile.consentAt.empty())
        root["consent"] = {{"at", bookkeeping(profile.consentAt)}, {"text", bookkeeping(profile.consentText)}};
    root["createdAt"] = profile.createdAt;
    // The file name is written for the record; decodeProfile does not read it back, nor the scope
    // list below.
    root["face"] = {{"count", profile.faceCount}, {"file", kFaceFileName}, {"rulerVersion", profile.rulerVersion}};
    root["faceRefine"] = profile.faceRefine;
    root["format"] = kFormat;
    root["id"] = profile.id;
    root["isDefault"] = profile.isDefault;
    root["name"] = name;
    root["scope"] = json::array({kScopeNames[0], kScopeNames[1], kScopeNames[2], kScopeNames[3]});
    root["settings"] = std::move(settings);
    root["source"] = {{"app", profile.sourceApp}};
    root["updatedAt"] = profile.updatedAt;
    root["version"] = 1;
    return writeIndented(root);
}

Profile decodeProfile(std::string_view text, int32_t id) {
    // Bounds the parser's work before it starts.
    if (text.empty() || text.size() > kProfileFileMaxBytes)
        fail("档案文件为空或过大");
    json root;
    try {
        root = readProfileJson(text);
    } catch (const std::exception&) {
        // Turns the parser's different exception types into the one refusal that callers expect.
        fail("档案不是有效 JSON");
    }
    const auto format = root.is_object() ? root.find("format") : root.end();
    // The object test comes first, so that format is not dereferenced for an array or a plain
    // value.
    if (!root.is_object() || format == root.end() || !format->is_string() || *format != kFormat)
        fail("不是主播档案");
    if (!matches(root, "version", 1))
        fail("档案版本不支持");
    // A profile file moved under another id is refused, since the caller's id and the stored one
    // must agree.
    if (!matches(root, "id", id))
        fail("档案编号和文件夹不一致");

    Profile profile;
    profile.id = id;
    const auto name = root.find("name");
    if (name == root.end() || !name->is_string())
        fail("档案缺名字");
    profile.name = validName(name->get_ref<const std::string&>());
    profile.createdAt = bookkeepingMember(root, "createdAt");
    profile.updatedAt = bookkeepingMember(root, "updatedAt");
    const auto isDefault = root.find("isDefault");
    // Only a literal true sets the flag; 1 or "true" leaves it off.
    profile.isDefault = isDefault != root.end() && isDefault->is_boolean() && isDefault->get<bool>();
    if (const auto source = root.find("source"); source != root.end() && source->is_object()) {
        const auto app = source->find("app");
        // Just this one value is taken over; any other source keeps the default of Profile.
        if (app != source->end() && app->is_string() && *app == kSourceDouyin)
            profile.sourceApp = kSourceDouyin;
    }

    const auto settings = root.find("settings");
    if (settings == root.end() || !settings->is_object())
        fail("档案缺参数");
    profile.settings = readSettings(*settings);

    // A member that is not a string is ignored, but a non-empty string that fails validation
    // refuses the whole profile.
    if (const auto refine = root.find("faceRefine"); refine != root.end() && refine->is_string()) {
        profile.faceRefine = refine->get<std::string>();
        if (!profile.faceRefine.empty())
            validateFaceRefine(profile.faceRefine);
    }
    if (const auto face = root.find("face"); face != root.end() && face->is_object()) {
        int64_t count = 0;
        // Clamped while still 64 bits wide, so that the cast cannot wrap: -3 becomes 0 and
        // 5000000000 becomes kMaxFaceSamples. A count such as 2.0 is no JSON integer and leaves
        // the default.
        if (const auto member = face->find("count"); member != face->end() && integerOf(*member, count))
            profile.faceCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, kMaxFaceSamples));
        profile.rulerVersion = bookkeepingMember(*face, "rulerVersion");
    }
    if (const auto consent = root.find("consent"); consent != root.end() && consent->is_object()) {
        profile.consentAt = bookkeepingMember(*consent, "at");
        profile.consentText = bookkeepingMember(*consent, "text");
    }
    return profile;
}

} // namespace orvane::anchor
