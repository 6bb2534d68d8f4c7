#pragma once
// The diagnostics section of a bounded trace: "events", "partial", "privacy", "schema" 1 and
// "truncated". The export only tries the trace's lock: when it is busy the section is partial and
// holds no events.

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace orvane_win_security {

// collect(events) runs under the lock, appends the events and returns the truncated flag.
template <class Collect>
std::string traceSection(const char* privacy, std::mutex& mutex, Collect collect) {
    nlohmann::ordered_json section{{"schema", 1},
                           {"privacy", privacy},
                           {"partial", false},
                           {"truncated", false},
                           {"events", nlohmann::ordered_json::array()}};
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        section["partial"] = true;
        return section.dump();
    }
    section["truncated"] = collect(section["events"]);
    return section.dump();
}

} // namespace orvane_win_security
