#pragma once
// The range table and calibration curves the slider conversion reads: the app's interface range of
// every (resource, slider) pair, and per slider the measured curve from the app's number to the
// filter's value.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ov::line_a::douyin {

struct Tables {
    bool loaded = false;   // the range table gave at least one range
    std::string loadError; // why not, when not loaded
    // resource number + "/" + slider key -> (minimum, maximum) of the app's interface range
    std::map<std::string, std::pair<double, double>> ranges;
    // slider key -> the ranges of every resource listing it
    std::map<std::string, std::vector<std::pair<double, double>>> bySlider;
    // slider key -> calibration points (x, y), sorted by x, at least two
    std::map<std::string, std::vector<std::pair<double, double>>> curves;
};

// Reads the two JSON texts; never throws for bad text (the record says why it did not load).
Tables loadTables(const std::string& rangesText, const std::string& curvesText);

// The tables built into the plug-in, loaded on first use.
const Tables& builtinTables();

namespace detail {

// The interface range of slider under resource item: its own entry, else the one range every
// other resource of the slider agrees on (borrowed), else a built-in range by slider name. False,
// leaving the outputs alone, when none applies.
bool rangeOf(const Tables& tables, const std::string& item, const std::string& slider, double& minimum, double& maximum,
             bool& borrowed);

} // namespace detail

} // namespace ov::line_a::douyin
