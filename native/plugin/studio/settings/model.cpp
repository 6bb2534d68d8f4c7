/*
 * Applies panel edits to one settings map while remembering, per group, the values undo goes back
 * to. Edits that should be undoable call capture before they write, and only the first capture of
 * a group counts until its entry is erased. The four picked-colour slots also carry an occupied
 * flag, which decides where addPicked puts a colour and which slots replacePicked accepts.
 */
#include "studio/settings/model.h"

#include "studio/settings/bands.h"
#include "studio/settings/face_refine.h"
#include "studio/settings/fail.h"

#include <string_view>

namespace orvane {

namespace {

std::string slotGroup(int slot) {
    return "custom" + std::to_string(slot);
}

// The slot 1..4 a "customN" group names, or 0.
int slotOfGroup(const std::string& group) {
    if (group.size() == 7 && group.compare(0, 6, "custom") == 0 && group[6] >= '1' && group[6] <= '4')
        return group[6] - '0';
    return 0;
}

// Compares the whole remainder of the key, so a slot's width, softness, tolerances and colour
// survive zero. Width and the tolerances have a minimum of 1, so 0 would be out of range for them.
bool zeroedPart(std::string_view part) {
    return part == "hue" || part == "strength" || part == "lightness" || part == "saturation" || part == "temperature";
}

void resetSlot(Values& values, int slot) {
    for (const std::string& key : groupKeys(slotGroup(slot)))
        values[key] = spec(key).defaultValue;
}

} // namespace

std::string groupOfKey(const std::string& key) {
    if (key == "enabled" || key == "global_intensity")
        return "global";
    if (key == "look_mode" || key == "look_enabled")
        return "look";
    // Without an underscore find gives npos and the whole key is returned; "custom2_sat_tolerance"
    // gives "custom2".
    return key.substr(0, key.find('_'));
}

void Model::capture(const std::string& group) {
    // Looked up before the early return, so an unknown group fails and nothing is stored.
    const std::vector<std::string> keys = groupKeys(group);
    if (startValues.count(group))
        return;
    Values captured;
    for (const std::string& key : keys)
        captured[key] = values.at(key);
    startValues.emplace(group, std::move(captured));
}

void Model::select(const std::string& group) {
    capture(group);
    selected = group;
}

void Model::set(const std::string& key, double value) {
    const SettingSpec& setting = spec(key);
    if (!acceptable(setting, value))
        fail("参数类型或范围不正确：" + key);
    const std::string group = groupOfKey(key);
    // Must come before the write, or undo would restore the new value. It also rejects keys whose
    // prefix is no group.
    capture(group);
    values[key] = value;
    if (const int slot = slotOfGroup(group)) {
        // Picking a colour occupies the slot even when it equals the default. Setting values back
        // to their defaults does not free it.
        if (value != setting.defaultValue || key == group + "_color")
            occupied[size_t(slot - 1)] = true;
    }
}

void Model::undo(const std::string& group) {
    // Called only for its failure on an unknown group.
    groupKeys(group);
    const auto it = startValues.find(group);
    if (it == startValues.end())
        return;
    for (const auto& [key, value] : it->second)
        values[key] = value;
}

void Model::zero(const std::string& group) {
    capture(group);
    const std::string prefix = group + "_";
    for (const std::string& key : groupKeys(group)) {
        const std::string_view part = key.compare(0, prefix.size(), prefix) == 0
                                          ? std::string_view(key).substr(prefix.size())
                                          : std::string_view();
        if (zeroedPart(part) || key == "global_intensity" || key == "look_mode")
            values[key] = 0;
    }
}

void Model::fillPicked(int slot, uint32_t color) {
    if (slot < 1 || slot > 4)
        fail("取色点编号必须为 1 到 4");
    const std::string group = slotGroup(slot);
    // The reset comes first because it would overwrite the enabled flag and colour written next.
    resetSlot(values, slot);
    values[group + "_enabled"] = 1;
    values[group + "_color"] = double(color);
    occupied[size_t(slot - 1)] = true;
    selected = group;
}

int Model::addPicked(uint32_t color) {
    for (int slot = 1; slot <= 4; ++slot) {
        if (occupied[size_t(slot - 1)])
            continue;
        fillPicked(slot, color);
        const std::string group = slotGroup(slot);
        // Drops old start values so that capture records the freshly filled slot; undo then
        // returns to the picked colour, not to an empty slot.
        startValues.erase(group);
        capture(group);
        return slot;
    }
    return -1;
}

void Model::replacePicked(int slot, uint32_t color) {
    if (slot < 1 || slot > 4 || !occupied[size_t(slot - 1)] || selected != slotGroup(slot))
        fail("请选中已使用取色点并确认替换");
    capture(selected);
    fillPicked(slot, color);
}

void Model::deletePicked(int slot) {
    if (slot < 1 || slot > 4)
        fail("取色点编号必须为 1 到 4");
    if (!occupied[size_t(slot - 1)])
        return;
    const std::string group = slotGroup(slot);
    resetSlot(values, slot);
    occupied[size_t(slot - 1)] = false;
    // With the start values gone, undo cannot bring a deleted pick back into a free slot.
    startValues.erase(group);
    if (selected == group)
        selected = "red";
}

void validateOccupancy(const Values& values, const SlotFlags& occupied) {
    for (int slot = 1; slot <= 4; ++slot) {
        if (occupied[size_t(slot - 1)])
            continue;
        for (const std::string& key : groupKeys(slotGroup(slot))) {
            const auto it = values.find(key);
            // A missing key counts as a violation, and so does NaN, which equals nothing.
            if (it == values.end() || !(it->second == spec(key).defaultValue))
                fail("未使用取色点不能含已用参数");
        }
    }
}

} // namespace orvane
