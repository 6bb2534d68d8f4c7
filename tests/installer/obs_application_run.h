#pragma once
// Debian's OBS application started headless in a scratch home on a virtual X server of its own,
// run until its log shows the scene collection loaded, then stopped; and, when it does not get
// there, why, in plain words.

#include <chrono>
#include <filesystem>
#include <string>

namespace orvane::test {

struct ObsApplicationRun {
    std::string log;     // OBS's own log file of this run
    std::string trouble; // empty once the scene collection loaded; otherwise why it did not
};

// Starts OBS with HOME set to home and the named scene collection and profile, waits until the
// collection has loaded, OBS has ended or the budget has passed, stops OBS and its X server.
ObsApplicationRun runObsApplication(const std::filesystem::path& home, const std::string& collection,
                                    std::chrono::seconds budget);

} // namespace orvane::test
