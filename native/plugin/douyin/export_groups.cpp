// One configuration group: unknown sections, section switches, presets paired by pairing key, name
// or position, the current-state signature and the synthetic preset for an unmatched state.
#include "douyin/export_groups.h"

#include "douyin/first_equal_index.h"
#include "douyin/preset_text.h"

#include <optional>
#include <string_view>
#include <utility>

namespace ov::line_a::douyin::detail {

namespace {

// Turns one group into RawSets by walking its beauty presets in document order and looking for a
// body preset to go with each. Section, the preset lists and BodyIndex hold pointers into the
// group's JSON, so that value must stay alive and unchanged while readGroup runs. The signature of
// the live items is built before the pairing because each pair is compared with it. The used flags
// and anyCurrent gathered in that loop then decide the notes on leftover body presets and whether
// an extra set is added.
constexpr const char* kPairedLoosely = "美体预设不是按配对号找到的（按名字/顺序），请核对";

// Matches whole names. The answer affects just the unknown-section note: adding a name here
// silences the note but imports nothing, since readGroup takes its values from "effect" and
// "slim".
bool knownSection(std::string_view key, bool camera) {
    static constexpr std::string_view always[] = {"effect", "slim", "zongyiyouxi", "interact"};
    static constexpr std::string_view cameraOnly[] = {"composerfilter", "makeupstyle", "makeupsingle", "entity",
                                                      "default",        "lens-effect", "atmosphere"};
    for (std::string_view known : always)
        if (key == known)
            return true;
    if (camera)
        for (std::string_view known : cameraOnly)
            if (key == known)
                return true;
    return false;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

// A section of the group: its object (or an empty one) and its switch.
struct Section {
    const Json* object = nullptr; // null stands for an empty section
    // Stays true when "use" is missing or not a boolean; an explicit false is what turns a section
    // off.
    bool on = true;

    Section(const Json& group, const char* key) {
        const Json* found = member(group, key);
        if (found && found->is_object()) {
            object = found;
            const Json* use = member(*found, "use");
            if (use && use->is_boolean())
                on = use->get<bool>();
        }
    }

    // Falls back to a shared null value, which sig turns into an empty text and flatItems skips,
    // so callers need no check for a missing section.
    const Json& items() const {
        static const Json none;
        const Json* found = object ? member(*object, "items") : nullptr;
        return found ? *found : none;
    }

    // Keeps document order, because a preset's position in this list serves as the last pairing
    // criterion and as its slot in the used flags.
    std::vector<std::pair<std::string, const Json*>> presets() const {
        std::vector<std::pair<std::string, const Json*>> list;
        const Json* temps = object ? member(*object, "temps") : nullptr;
        if (temps && temps->is_object())
            for (const auto& [key, value] : temps->items())
                list.emplace_back(key, &value);
        return list;
    }
};

// Accepts null for a beauty preset without a partner; its body half then has an empty signature
// and yields no entries.
const Json& itemsOf(const Json* preset) {
    static const Json none;
    const Json* items = preset ? member(*preset, "items") : nullptr;
    return items ? *items : none;
}

// A numeric name such as 3 becomes "3". A missing name, or one that is empty after trimming, is
// numbered from one: position 0 gives "预设1".
std::string presetName(const Json* name, size_t position) {
    std::string text;
    if (name && name->is_string())
        text = trim(name->get_ref<const std::string&>());
    else if (name && name->is_number())
        text = compact(*name);
    return text.empty() ? "预设" + std::to_string(position + 1) : text;
}

// The body presets indexed by pairing key and by (truthy) name.
struct BodyIndex {
    FirstEqualIndex byMergeId;
    FirstEqualIndex byName;

    explicit BodyIndex(const std::vector<std::pair<std::string, const Json*>>& bodies) {
        for (size_t i = 0; i < bodies.size(); ++i) {
            // Falsy keys are indexed too but cannot be hit, as readGroup looks up truthy pairing
            // keys.
            if (const Json* mergeId = member(*bodies[i].second, "mergeId"))
                byMergeId.add(i, *mergeId);
            // Leaving out falsy names keeps two unnamed presets from being paired as namesakes.
            if (const Json* name = member(*bodies[i].second, "name"); name && truthy(*name))
                byName.add(i, *name);
        }
    }
};

} // namespace

void readGroup(const Json& group, bool camera, std::vector<std::string>& notes, std::vector<RawSet>& sets) {
    std::vector<std::string> unknownSections;
    for (const auto& [key, value] : group.items())
        if (!knownSection(key, camera))
            unknownSections.push_back(key);
    if (!unknownSections.empty())
        notes.push_back("配置里有没见过的分组：" + joined(unknownSections, "、") + "（可能是新版直播伴侣）");

    const Section beauty(group, "effect");
    const Section body(group, "slim");
    // The section's own "use" is not part of this text, so a preset can match the live state even
    // while its section is switched off.
    const std::string currentSig = sig(beauty.items()) + "|" + sig(body.items());
    const auto beautyPresets = beauty.presets();
    const auto bodyPresets = body.presets();
    const BodyIndex index(bodyPresets);
    // Records which body presets found a partner, for the notes after the loop; the pairing itself
    // does not consult it.
    std::vector<bool> used(bodyPresets.size(), false);
    bool anyCurrent = false;

    for (size_t i = 0; i < beautyPresets.size(); ++i) {
        const Json& preset = *beautyPresets[i].second;
        const Json* mergeId = member(preset, "mergeId");
        const Json* name = member(preset, "name");

        RawSet set;
        std::optional<size_t> paired;
        if (mergeId && truthy(*mergeId))
            paired = index.byMergeId.find(*mergeId);
        // Reached when the pairing key is missing, falsy or unmatched. Whatever happens here
        // leaves a note on the set, while a match by key adds none.
        if (!paired) {
            // No truthiness test is needed: the index holds truthy names, so an empty or null name
            // finds nothing.
            if (name)
                paired = index.byName.find(*name);
            // Position is the last resort: with three beauty and two body presets, the third
            // beauty preset (i = 2) gets no partner this way.
            if (!paired && bodyPresets.size() > i)
                paired = i;
            set.note = paired ? kPairedLoosely : "这套没有美体预设";
        }
        if (paired)
            used[*paired] = true;

        const Json& beautyItems = itemsOf(&preset);
        const Json& bodyItems = itemsOf(paired ? bodyPresets[*paired].second : nullptr);
        // Both halves must match, so the right beauty values with other body values do not count
        // as current. Several identical presets can all be marked.
        set.current = sig(beautyItems) + "|" + sig(bodyItems) == currentSig;
        anyCurrent = anyCurrent || set.current;
        set.name = presetName(name, i);
        set.beautyOn = beauty.on;
        set.bodyOn = body.on;
        flatItems(beautyItems, beauty.on, set.entries);
        flatItems(bodyItems, body.on, set.entries);
        sets.push_back(std::move(set));
    }

    for (size_t j = 0; j < bodyPresets.size(); ++j) {
        if (used[j])
            continue;
        const Json* name = member(*bodyPresets[j].second, "name");
        // Without a string name, the preset's key under "temps" identifies it to the user.
        const std::string shown = name && name->is_string() ? name->get<std::string>() : bodyPresets[j].first;
        notes.push_back("有一套美体预设“" + shown + "”没有对应的美颜预设，没导入");
    }

    // Guarantees that a group yields at least one set and at least one current one, even when it
    // has no presets at all.
    if (!anyCurrent) {
        RawSet set;
        set.name = beautyPresets.empty() ? "当前生效" : "当前生效（和所有预设都不一样）";
        set.current = true;
        set.beautyOn = beauty.on;
        set.bodyOn = body.on;
        flatItems(beauty.items(), beauty.on, set.entries);
        flatItems(body.items(), body.on, set.entries);
        sets.push_back(std::move(set));
    }
}

} // namespace ov::line_a::douyin::detail
