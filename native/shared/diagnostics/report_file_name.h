#pragma once
// Names of the diagnostics files the plug-in and the installer write.

#include <string>

namespace orvane_diagnostic {

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "Orvane_" + kind + "_" + YYYY-MM-DD + "_" + hh-mm-ss + ".json", every number zero-padded.
std::string fileName(const std::string& kind, const LocalTime& time);

// The local date and time now.
LocalTime localNow();

} // namespace orvane_diagnostic
