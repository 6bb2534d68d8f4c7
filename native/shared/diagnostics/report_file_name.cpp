/*
 * Builds time-stamped names for JSON reports from a kind and a local time, which localNow reads
 * from the system clock.
 */
#include "shared/diagnostics/report_file_name.h"

#include <cstdio>
#include <ctime>

namespace orvane_diagnostic {

std::string fileName(const std::string& kind, const LocalTime& t) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return "Orvane_" + kind + "_" + stamp + ".json";
}

LocalTime localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0, so January arrives as 0.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

} // namespace orvane_diagnostic
