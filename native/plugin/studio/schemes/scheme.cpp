/*
 * Turns a colour model into JSON text and reads such text back, with checks in both directions.
 * Decoding parses strictly, looks up the format by product and version, lays the stored settings
 * over the defaults, then gets slot occupancy and association in the way that suits a native or a
 * legacy document. The checks on names, times and association texts serve both directions and
 * report through fail, which ends the call. No state is kept between calls, but some helpers
 * return references into the parsed document, so it must outlive their use.
 */
#include "studio/schemes/scheme.h"

#include "shared/json/strict_json.h"
#include "studio/settings/bands.h"
#include "studio/settings/face_refine.h"
#include "studio/settings/fail.h"
#include "studio/settings/model.h"
#include "studio/settings/text_checks.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace orvane {

namespace {

using nlohmann::json;

// Deep enough for every member the reader looks at (a legacy scene object sits four levels
// down); anything deeper can only be padding and is refused rather than walked.
constexpr int kMaxEnclosing = 16;
constexpr size_t kMaxAssociationText = 512;
constexpr size_t kMaxScenes = 256;
// The text limits count bytes, not characters: 85 Chinese characters of three bytes each make 255
// and pass as a name, 86 make 258 and are refused.
constexpr size_t kMaxNameBytes = 256;
constexpr size_t kMaxTimeBytes = 128;

// One accepted pair of product and version. The native flag decides where the association is
// looked up, whether occupancy is read or inferred, and whether the number of settings must match
// exactly.
struct Format {
    std::string_view product;
    int version;
    bool native;
};

// A pair that is not listed is refused by formatOf. kSchemeVersion needs its own row here, or
// decode would reject what serialize writes.
constexpr Format kFormats[] = {
    {"orvane_prismo_native", 1, true},  {"orvane_prismo_native", 2, true}, {"orvane_prismo_native", 3, true},
    {"orvane_prismo_native", 4, true},  {"orvane_prismo_native", 5, true}, {"orvane_prismo_native", 6, true},
    {"orvane_prismo_native", 7, true},  {"orvane_prismo_native", 8, true}, {"orvane_prismo_native", 9, true},
    {"orvane_prismo_native", 10, true}, {"orvane_prismo", 3, false},       {"orvane_16band_hsl", 1, false},
};

// Number of schema keys a document of the format holds.
size_t keyCount(const Format& format) {
    // Legacy products number their versions on their own: orvane_prismo version 3 carries as many
    // keys as native version 1.
    if (!format.native)
        return format.product == "orvane_prismo" ? keyCountOfVersion(1) : kLegacyBandKeyCount;
    return keyCountOfVersion(format.version);
}

// The face refinement is text stored among the settings but outside the schema, so keyCount leaves
// it out and decode adds one for it.
bool holdsFaceRefine(const Format& format) {
    return format.native && format.version >= 8;
}

bool blank(std::string_view text) {
    return trim(text).empty();
}

void checkAssociationText(std::string_view text) {
    validUtf8(text);
    if (text.size() > kMaxAssociationText)
        fail("关联文字过长");
}

// The result refers into the given object, so it is valid only while the parsed document lives
// unchanged.
const std::string& requiredString(const json& object, const std::string& key) {
    if (!object.is_object())
        fail("文字类型不正确：" + key);
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        fail("文字类型不正确：" + key);
    return it->get_ref<const std::string&>();
}

// A missing member gives an empty string, but one that is present with another type, null
// included, is still refused.
std::string optionalString(const json& object, const std::string& key) {
    if (!object.is_object() || !object.contains(key))
        return {};
    return requiredString(object, key);
}

json identityJson(const SourceIdentity& identity) {
    return json{{"name", identity.name}, {"uuid", identity.uuid}, {"type_id", identity.typeId}};
}

SourceIdentity identityFromJson(const json& value) {
    if (!value.is_object())
        fail("来源关联不是有效对象");
    return {optionalString(value, "name"), optionalString(value, "uuid"), optionalString(value, "type_id")};
}

json associationJson(const Association& association) {
    return json{{"scene_collection", association.sceneCollection},
                {"filtered_source", identityJson(association.filteredSource)},
                {"filter", identityJson(association.filter)},
                {"scene_memberships", association.sceneMemberships},
                {"incomplete", association.incomplete}};
}

// Only the name of a legacy scene object is kept. Blankness is refused here because
// normalizedAssociation checks scene names for encoding and length alone.
std::string legacySceneName(const json& element) {
    const std::string& name = requiredString(element, "name");
    checkAssociationText(name);
    if (blank(name))
        fail("旧场景引用缺少有效名称");
    return name;
}

// Members that are missing keep the defaults of Association, so a record without an "incomplete"
// flag stays marked incomplete. Most texts are copied in unchecked because normalizedAssociation
// checks them at the end.
Association associationFromJson(const json& value, bool legacy) {
    if (!value.is_object())
        fail("关联不是有效对象");
    Association association;
    association.sceneCollection = optionalString(value, "scene_collection");
    if (const auto it = value.find("filtered_source"); it != value.end())
        association.filteredSource = identityFromJson(*it);
    if (const auto it = value.find("filter"); it != value.end())
        association.filter = identityFromJson(*it);
    if (const auto it = value.find("scene_memberships"); it != value.end()) {
        if (!it->is_array() || it->size() > kMaxScenes)
            fail("场景引用格式不正确");
        for (const json& element : *it) {
            if (element.is_string())
                association.sceneMemberships.push_back(element.get<std::string>());
            else if (legacy && element.is_object())
                association.sceneMemberships.push_back(legacySceneName(element));
            else
                fail("场景引用必须是名称文字");
        }
    }
    if (const auto it = value.find("incomplete"); it != value.end()) {
        if (!it->is_boolean())
            fail("关联完整性标记类型不正确");
        association.incomplete = it->get<bool>();
    }
    return normalizedAssociation(association);
}

json parseDocument(std::string_view text) {
    try {
        return orvane_json::parseStrict(text, kMaxEnclosing);
    } catch (const orvane_json::StrictError& e) {
        if (e.kind() == orvane_json::StrictFailure::DuplicateKey)
            fail("方案 JSON 含重复字段");
        fail("方案 JSON 无效：嵌套超过 16 层");
    } catch (const json::exception& e) {
        fail(std::string("方案 JSON 无效：") + e.what());
    }
}

const Format& formatOf(const json& root) {
    const std::string& product = requiredString(root, "product");
    const auto it = root.find("schema_version");
    if (it == root.end() || !it->is_number())
        fail("方案版本类型不正确");
    // Comparing as doubles lets 10 and 10.0 mean the same version. 10.5 fails the trunc test, and
    // a huge value such as 1e300 simply matches no row, with no narrowing cast to int.
    const double version = it->get<double>();
    if (!std::isfinite(version) || version != std::trunc(version))
        fail("方案版本必须是有限整数");
    for (const Format& format : kFormats)
        if (format.product == product && double(format.version) == version)
            return format;
    fail("方案产品或版本不支持");
}

// Switches become 1.0 or 0.0 because the values are held as numbers, and settingJson turns them
// back when writing. Types are not converted: the number 1 for a switch, or true for a numeric
// setting, is refused.
double readSetting(const json& settings, const SettingSpec& setting) {
    const auto it = settings.find(setting.key);
    if (it == settings.end())
        fail("缺少参数：" + setting.key);
    double value;
    if (setting.kind == SettingKind::Switch) {
        if (!it->is_boolean())
            fail("参数必须为布尔值：" + setting.key);
        value = it->get<bool>() ? 1.0 : 0.0;
    } else {
        if (!it->is_number())
            fail("参数必须为数字：" + setting.key);
        value = it->get<double>();
    }
    if (!acceptable(setting, value))
        fail("参数类型或范围不正确：" + setting.key);
    return value;
}

std::array<bool, 4> occupancyFromJson(const json& root) {
    const auto it = root.find("occupied");
    if (it == root.end() || !it->is_array() || it->size() != 4)
        fail("缺少四点占用状态");
    std::array<bool, 4> occupied{};
    for (size_t slot = 0; slot < 4; ++slot) {
        const json& flag = (*it)[slot];
        if (!flag.is_boolean())
            fail("占用状态必须为布尔值");
        occupied[slot] = flag.get<bool>();
    }
    return occupied;
}

// A legacy slot counts as used when any of its settings left its default.
std::array<bool, 4> inferredOccupancy(const Values& values) {
    std::array<bool, 4> occupied{};
    // Slot 0 belongs to group custom1 and slot 3 to custom4. Keys that the legacy format lacks
    // still hold the defaults decode put in, so they cannot mark a slot as used.
    for (size_t slot = 0; slot < 4; ++slot)
        for (const std::string& key : groupKeys("custom" + std::to_string(slot + 1)))
            if (!(values.at(key) == spec(key).defaultValue))
                occupied[slot] = true;
    return occupied;
}

json settingJson(const SettingSpec& setting, double value) {
    switch (setting.kind) {
    case SettingKind::Switch:
        return json(value != 0);
    case SettingKind::Integer:
        // Written as a JSON integer, so 12.0 appears as 12; a double would be dumped as 12.0 and
        // change the text.
        return json(static_cast<int64_t>(std::trunc(value)));
    case SettingKind::Number:
        break;
    }
    return json(value);
}

} // namespace

// Trimming comes before measuring, so a name of 256 bytes with spaces around it passes. The
// argument is left as it was, so a caller that stores the name must take the returned text.
std::string validName(std::string_view text) {
    validUtf8(text);
    std::string trimmed = trim(text);
    if (trimmed.empty() || trimmed.size() > kMaxNameBytes)
        fail("客户名称为空或超过 256 个 UTF-8 字节");
    return trimmed;
}

void validTime(std::string_view text) {
    validUtf8(text);
    if (blank(text) || text.size() > kMaxTimeBytes)
        fail("保存时间无效");
}

Association normalizedAssociation(const Association& association) {
    for (const std::string* text : {&association.sceneCollection, &association.filteredSource.name,
                                    &association.filteredSource.uuid, &association.filteredSource.typeId,
                                    &association.filter.name, &association.filter.uuid, &association.filter.typeId})
        checkAssociationText(*text);
    if (association.sceneMemberships.size() > kMaxScenes)
        fail("场景引用过多");
    for (const std::string& scene : association.sceneMemberships)
        checkAssociationText(scene);
    Association result = association;
    // The flag is only switched on here, never off: a record that arrives marked incomplete stays
    // so even with these five texts filled in. Blank uuids and scene names do not affect it.
    if (blank(result.sceneCollection) || blank(result.filteredSource.name) || blank(result.filteredSource.typeId) ||
        blank(result.filter.name) || blank(result.filter.typeId))
        result.incomplete = true;
    return result;
}

std::string serialize(const Model& model, const std::string& name, const Association& association,
                      const std::string& savedAt) {
    // The name and the association are checked further down, while the document is built; bad ones
    // still throw before any text is returned.
    validate(model.values);
    validateOccupancy(model.values, model.occupied);
    validateFaceRefine(model.faceRefine);
    validTime(savedAt);

    json settings = json::object();
    for (const SettingSpec& setting : schema())
        settings[setting.key] = settingJson(setting, model.values.at(setting.key));
    // This makes the settings object one member larger than the schema, which decode expects from
    // version 8 on.
    settings["face_refine"] = model.faceRefine;

    json document = json::object();
    document["product"] = kNativeProduct;
    document["schema_version"] = kSchemeVersion;
    document["name"] = validName(name);
    document["saved_at"] = savedAt;
    document["settings"] = std::move(settings);
    document["occupied"] = model.occupied;
    document["association"] = associationJson(normalizedAssociation(association));
    // nlohmann's object keeps its members in std::string order, which is byte order.
    return document.dump(2, ' ', false, json::error_handler_t::strict);
}

Scheme decode(std::string_view text) {
    const json root = parseDocument(text);
    if (!root.is_object())
        fail("不是有效方案对象");
    const Format& format = formatOf(root);

    Scheme scheme;
    scheme.name = validName(requiredString(root, "name"));
    scheme.savedAt = requiredString(root, "saved_at");
    validTime(scheme.savedAt);

    const auto settingsIt = root.find("settings");
    if (settingsIt == root.end() || !settingsIt->is_object())
        fail("调色参数不是有效对象");
    const json& settings = *settingsIt;
    const size_t count = keyCount(format);
    // A version 10 document must hold keyCountOfVersion(10) + 1 settings. As readSetting also
    // fails on a missing key, the exact count leaves no room for unknown ones. Legacy documents
    // skip this test, so their extra settings are ignored.
    if (format.native && settings.size() != count + (holdsFaceRefine(format) ? 1 : 0))
        fail("原生方案调色字段数量与版本不符");

    scheme.values = defaults();
    const std::vector<SettingSpec>& settingList = schema();
    // Relies on the schema listing its keys in the order the versions added them: the first count
    // entries are those of this format, and later ones keep their defaults. A new setting placed
    // in the middle would make older documents fail on a missing key.
    for (size_t i = 0; i < count; ++i)
        scheme.values[settingList[i].key] = readSetting(settings, settingList[i]);
    validate(scheme.values);

    if (holdsFaceRefine(format)) {
        const auto it = settings.find("face_refine");
        if (it == settings.end() || !it->is_string())
            fail("点控塑形必须为文字：face_refine");
        scheme.faceRefine = it->get<std::string>();
        validateFaceRefine(scheme.faceRefine);
    }

    if (format.native) {
        scheme.migrated = format.version < kSchemeVersion;
        scheme.occupied = occupancyFromJson(root);
        const auto it = root.find("association");
        if (it == root.end())
            fail("缺少方案关联");
        scheme.association = associationFromJson(*it, false);
    } else {
        // Legacy documents keep the association under "context" and may omit it, which leaves the
        // default one, marked incomplete.
        scheme.migrated = true;
        scheme.occupied = inferredOccupancy(scheme.values);
        if (const auto it = root.find("context"); it != root.end())
            scheme.association = associationFromJson(*it, true);
    }
    validateOccupancy(scheme.values, scheme.occupied);
    return scheme;
}

// The text has fixed-width fields from year down to second, always in UTC, so comparing two of
// them as text orders them by time. Store::list sorts on that.
std::string utcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[32] = {};
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

} // namespace orvane
