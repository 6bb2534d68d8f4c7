// The page's state object (writer and strict reader) and the snapshot reply of the bridge.
#include "panel/embedded_bridge.h"
#include "panel/page_keys.h"
#include "panel/panel_json.h"

#include "studio/settings/colour.h"
#include "studio/settings/fail.h"

#include <array>
#include <set>

namespace orvane {
namespace {

using Json = nlohmann::json;

// The state object must have exactly these keys; parseState refuses both extra and missing ones.
constexpr std::array<std::string_view, 11> kStateKeys{"samples",      "selected", "faceRefine", "values",
                                                      "enabled",      "global",   "curves",     "style",
                                                      "whiteEnabled", "multiply", "add"};
constexpr std::array<std::string_view, kCurveCount> kCurveNames{"RGB", "L", "R", "G", "B"};

// The nine extra-block numbers of "values", by page key.
constexpr std::array<std::pair<std::string_view, double StudioExtra::*>, 9> kExtraFields{{
    {"gamma", &StudioExtra::gamma},
    {"contrast", &StudioExtra::contrast},
    {"brightness", &StudioExtra::brightness},
    {"saturation", &StudioExtra::saturation},
    {"hueShift", &StudioExtra::hueShift},
    {"temperature", &StudioExtra::temperature},
    {"tint", &StudioExtra::tint},
    {"sharpness", &StudioExtra::sharpness},
    {"opacity", &StudioExtra::opacity},
}};

// "未知字段：" for the first key (sorted order) outside the allowed set.
template <class Allowed>
void onlyKeys(const Json& object, const Allowed& allowed) {
    // Tested first, because a value that is not an object has no keys of its own to check.
    if (!object.is_object())
        fail("消息必须为对象");
    for (const auto& item : object.items()) {
        if (!allowed.count(item.key()))
            fail("未知字段：" + item.key());
    }
}

// The page keys of the mapping and of the extra block together, built on the first call.
// parseState uses the set twice, for unknown names and for the count, which together prove that no
// key is missing.
const std::set<std::string, std::less<>>& valueKeys() {
    static const std::set<std::string, std::less<>> keys = [] {
        std::set<std::string, std::less<>> all;
        for (const PageKeyRow& row : mapping())
            all.insert(row.first);
        for (const auto& [key, field] : kExtraFields)
            all.emplace(key);
        return all;
    }();
    return keys;
}

int lookMode(const Values& values) {
    return static_cast<int>(values.at("look_mode"));
}

// The number of points is checked before memory is reserved for them. validCurve runs last, since
// order and end points can be judged only on the whole curve.
Curve readCurve(const Json& channel) {
    if (!channel.is_array() || channel.size() < kCurveMinPoints || channel.size() > kCurveMaxPoints)
        fail("曲线点数无效");
    Curve curve;
    curve.reserve(channel.size());
    for (const Json& point : channel) {
        if (!point.is_array() || point.size() != 2)
            fail("曲线点格式无效");
        curve.push_back({number(point[0]), number(point[1])});
    }
    if (!validCurve(curve))
        fail("曲线必须有边界、x递增且在0到1");
    return curve;
}

// The page's colour supplies the low 24 bits and the top byte stays as stored: 0x445566 over a
// current 0xFF102030 gives 0xFF445566.
uint32_t readColour(const Json& value, uint32_t current) {
    return (colorFromHex(text(value)) & 0x00FFFFFFu) | (current & 0xFF000000u);
}

} // namespace

// The page's view of model_ and extra_. samples has four entries whatever is picked, with null for
// an empty slot, so a position in it is the slot number that requests use.
Json EmbeddedBridge::state() const {
    const Values& values = model_.values;
    Json samples = Json::array();
    for (int i = 0; i < 4; ++i) {
        if (model_.occupied[size_t(i)])
            samples.push_back(colorHex(static_cast<uint32_t>(values.at("custom" + std::to_string(i + 1) + "_color"))));
        else
            samples.push_back(nullptr);
    }
    Json page = Json::object();
    for (const PageKeyRow& row : mapping())
        page[row.first] = values.at(row.second);
    for (const auto& [key, field] : kExtraFields)
        page[std::string(key)] = extra_.*field;
    Json curves = Json::object();
    for (size_t c = 0; c < kCurveCount; ++c) {
        Json points = Json::array();
        for (const CurvePoint& point : extra_.curves[c])
            points.push_back(Json::array({point.x, point.y}));
        curves[std::string(kCurveNames[c])] = std::move(points);
    }
    const int mode = lookMode(values);
    Json result = Json::object();
    result["samples"] = std::move(samples);
    result["selected"] = pageTarget(model_.selected);
    result["faceRefine"] = model_.faceRefine;
    result["values"] = std::move(page);
    result["enabled"] = values.at("enabled") != 0;
    result["global"] = values.at("global_intensity");
    result["curves"] = std::move(curves);
    // The page knows three styles, so mode 0 is also written as "cool", with whiteEnabled false.
    // parseState has to recognise that pair to restore the 0.
    result["style"] = mode == 1 ? "warm" : mode == 3 ? "pink" : "cool";
    result["whiteEnabled"] = mode != 0 && values.at("look_enabled") != 0;
    result["multiply"] = colorHex(extra_.multiplyColor);
    result["add"] = colorHex(extra_.addColor);
    return result;
}

// Builds the new state on a copy of the current one and changes no member, so an exception at any
// check leaves the bridge as it was.
EmbeddedBridge::State EmbeddedBridge::parseState(const Json& object) const {
    onlyKeys(object, std::set<std::string_view>(kStateKeys.begin(), kStateKeys.end()));
    // Unknown keys are already excluded, so a smaller count can only mean that one is missing.
    if (object.size() < kStateKeys.size())
        fail("状态字段不完整");
    // An edit has to return the samples just as state() writes them; a new colour comes in through
    // "frame.pick", which reads it from the still.
    if (object.at("samples") != state().at("samples"))
        fail("取色颜色必须来自原始静帧");

    State result = current();
    // An edit cannot change the target as well; that takes a "select" request.
    if (nativeTarget(text(object.at("selected"))) != model_.selected)
        fail("编辑目标已变化，请重新选择色段");

    const Json& page = object.at("values");
    onlyKeys(page, valueKeys());
    if (page.size() != valueKeys().size())
        fail("数值字段不完整");
    Values& values = result.scheme.values;
    for (const PageKeyRow& row : mapping())
        values[row.second] = number(page.at(row.first));
    for (const auto& [key, field] : kExtraFields)
        result.extra.*field = number(page.at(std::string(key)));

    values["enabled"] = boolean(object.at("enabled")) ? 1 : 0;
    values["global_intensity"] = number(object.at("global"));

    const std::string style = text(object.at("style"));
    if (style != "cool" && style != "pink" && style != "warm")
        fail("白感风格无效");
    // The reverse of the mapping in state(): warm is 1, cool is 2, pink is 3.
    values["look_mode"] = style == "warm" ? 1 : style == "cool" ? 2 : 3;
    const bool white = boolean(object.at("whiteEnabled"));
    values["look_enabled"] = white ? 1 : 0;
    // Mode 0 reaches the page as "cool" with white off. Without this step, moving an unrelated
    // slider would send that pair back and turn look_mode 0 with look_enabled 1 into 2 and 0. The
    // stored pair is kept as long as the page returns this look unchanged.
    if (model_.values.at("look_mode") == 0 && style == "cool" && !white) {
        values["look_mode"] = 0;
        values["look_enabled"] = model_.values.at("look_enabled");
    }

    const Json& curves = object.at("curves");
    onlyKeys(curves, std::set<std::string_view>(kCurveNames.begin(), kCurveNames.end()));
    if (curves.size() != kCurveCount)
        fail("曲线通道不完整");
    // The names and the count were checked above, so each channel is present here and at() finds
    // it.
    for (size_t c = 0; c < kCurveCount; ++c)
        result.extra.curves[c] = readCurve(curves.at(std::string(kCurveNames[c])));

    result.extra.multiplyColor = readColour(object.at("multiply"), extra_.multiplyColor);
    result.extra.addColor = readColour(object.at("add"), extra_.addColor);
    result.scheme.faceRefine = text(object.at("faceRefine"));

    // The restored model is thrown away: this call and the next matter only for the exceptions
    // that stop an invalid state before it is returned.
    Model check;
    check.restore(result.scheme);
    validateStudioExtra(result.extra);
    return result;
}

// Looks at what "reset.all" puts back: the refinement text, the values, the picked slots and the
// extra block. A different selection alone does not count.
bool EmbeddedBridge::canReset() const {
    if (blocked_)
        return false;
    if (!model_.faceRefine.empty())
        return true;
    if (model_.values != defaults())
        return true;
    for (bool used : model_.occupied) {
        if (used)
            return true;
    }
    return !sameStudioExtra(extra_, studioDefaults());
}

// The reply to a request, whether it succeeded or failed. The page must send revision back with
// its next request, or dispatchChecked refuses it.
Json EmbeddedBridge::snapshot(uint64_t id, const std::string& status, const std::string& message) const {
    Json result = Json::object();
    result["protocol"] = 1;
    result["type"] = "snapshot";
    result["id"] = id;
    result["revision"] = generation_;
    result["state"] = state();
    result["authoritative"] = !blocked_;
    // The same bounds as in stepHistory, so a button is offered just when a step in that direction
    // exists.
    result["canUndo"] = !blocked_ && cursor_ >= 2;
    result["canRedo"] = !blocked_ && cursor_ < history_.size();
    result["canReset"] = canReset();
    result["identity"] = {{"source", ""}, {"filter", ""}};
    // A blocked bridge overrides the caller's status and message, so even a request that ended
    // with "ok" is reported as blocked.
    result["status"] = blocked_ ? "blocked" : status;
    result["message"] = blocked_ ? kBlockedMessage : message;
    result["schemes"] = Json::array();
    return result;
}

} // namespace orvane
