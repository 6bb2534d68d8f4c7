#pragma once
// The editable state of one filter's grade as the panels see it. A plain value with no lock of
// its own: whoever shares one guards it.

#include "studio/settings/schema.h"

#include <array>
#include <map>
#include <string>

namespace orvane {

using SlotFlags = std::array<bool, 4>;

struct Scheme;

class Model {
public:
    Values values = defaults();
    std::string selected = "red";
    SlotFlags occupied{};
    std::string faceRefine;
    std::map<std::string, Values> startValues;

    // Records the group's current values unless it already has start values.
    void capture(const std::string& group);
    void select(const std::string& group);
    void set(const std::string& key, double value);
    // Puts back the group's captured start values (none captured: nothing happens).
    void undo(const std::string& group);
    // Sets the group's shifts and strengths to 0.
    void zero(const std::string& group);
    void fillPicked(int slot, uint32_t color);
    // Fills the first free slot; returns it, or -1 when all four are used.
    int addPicked(uint32_t color);
    void replacePicked(int slot, uint32_t color);
    void deletePicked(int slot);
    // Loads a checked scheme: values, slots and face refinement; selects "red" and forgets every
    // group's start values. A scheme that fails any check leaves the model unchanged.
    void restore(const Scheme& scheme);
};

// The group an edit of a setting belongs to (the text before the first "_", with the global and
// look keys named apart). The result may be no group at all.
std::string groupOfKey(const std::string& key);

// Fails unless every free slot holds its defaults.
void validateOccupancy(const Values& values, const SlotFlags& occupied);

} // namespace orvane
