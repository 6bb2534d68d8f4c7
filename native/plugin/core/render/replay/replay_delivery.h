#pragma once
// The end of a replay self-test run, on its analyser thread: the filter's live face timing and face
// diagnostics are added to the metrics, the run is written into a new folder on the desktop, and a
// box tells the user where it is and offers to open it.

#include "diagnostics/replay/replay_records.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Session;

// Where the results go and how the user is told; tests replace both.
struct ReplayDeliveryServices {
    std::function<std::optional<std::filesystem::path>()> desktop;
    // (text, caption, flags, callback with the pressed button)
    std::function<void(std::string, std::string, uint32_t, std::function<void(int)>)> post;
    std::function<void(const std::filesystem::path&)> openFolder;
};
ReplayDeliveryServices defaultReplayDeliveryServices();

void deliverReplay(const std::weak_ptr<Session>& session, replay::Export&& run,
                   const ReplayDeliveryServices& services = defaultReplayDeliveryServices());

} // namespace orvane
