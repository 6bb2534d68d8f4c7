#pragma once
// The one supervised depth helper of the process and the per-client state it delivers to: the
// record every client shares under the helper mutex, and its start, stop, failure accounting and
// reply intake.

#include "body/body_multi_depth/depth_client.h"
#include "platform/child_process.h"
#include "platform/named_event.h"
#include "platform/named_file_mapping.h"
#include "shared/depth_exchange/block_fields.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace body_multi {

struct DepthClient::Impl {
    std::vector<float> map;
    int width = 0;
    int height = 0;
    double frameTime = 0.0;
    bool hasResult = false;
    std::int32_t key = -1;
    std::uint32_t aligned = 0;
    std::uint32_t missed = 0;

    void forget() noexcept {
        hasResult = false;
        map.clear();
    }
};

namespace depth_detail {

enum class HelperState : std::uint32_t { Idle = 0, Starting = 1, Running = 2, Disabled = 3 };

const char* stateName(HelperState state) noexcept;

// Client codes in `lastExit` for failures that are not the helper's own exit code.
inline constexpr std::int32_t kCouldNotStart = -1;
inline constexpr std::int32_t kExitUnreadable = -2;
inline constexpr std::int32_t kLoadTimeout = -3;
inline constexpr std::int32_t kStuck = -4;
inline constexpr std::int32_t kClientError = -5;

inline constexpr std::int64_t kSecond = 1'000'000'000;
inline constexpr std::int64_t kLoadLimit = 30 * kSecond;
inline constexpr std::int64_t kStuckLimit = 2 * kSecond;
inline constexpr std::int64_t kStatsEvery = 30 * kSecond;
inline constexpr std::uint32_t kFailureLimit = 5;
// Scheduling niceness added to the helper: it yields to OBS.
inline constexpr int kHelperNiceness = 5;

struct Helper {
    HelperState state = HelperState::Idle;
    std::int64_t nextTry = 0;
    std::int64_t startedAt = 0;
    std::int64_t sentAt = 0;
    std::int64_t statsAt = 0;
    std::int64_t lastUse = 0;
    std::uint32_t failures = 0;
    std::uint32_t starts = 0;
    std::uint32_t sent = 0;
    std::uint32_t maps = 0;
    std::int32_t lastExit = -1;
    bool inFlight = false;
    double sentTime = 0.0;
    std::int32_t requestSeq = 0;
    std::int32_t sentKey = -1;
    DepthClient::Impl* owner = nullptr;
    std::uint32_t aligned = 0;
    std::uint32_t missed = 0;
    std::vector<float> inferMs;
    std::optional<depthproto::BlockView> block; // set only when the mapping and the event both exist
    platform_mapping::NamedMapping mapping;
    platform_event::NamedEvent event;
    platform_process::ChildProcess process;
    std::uint32_t pid = 0;

    ~Helper() { stop(false); }

    // Creates the block and its event and starts the program; a failure is accounted here. True
    // when the helper is now starting.
    bool start(DepthClient::Impl& client, std::int64_t now);
    // Asks the helper to end (graceful: stop word, signal, up to 300 ms), then kills it (up to
    // 1000 ms) and frees the event and the block. The caller sets the state.
    void stop(bool graceful) noexcept;
    // One failure: stop, forget the client's map, back off or switch depth off.
    void died(DepthClient::Impl& client, std::int32_t code, const char* reason, std::int64_t now);
    // Takes a finished reply and delivers its map to the client that sent the request.
    void poll();
    // The statistics line, at most every 30 s while maps arrive.
    void statistics(std::int64_t now);
};

// The helper mutex, the record (null while no client exists) and the number of live clients.
std::mutex& helperMutex();
Helper*& helperRecord();
int& liveClients();

} // namespace depth_detail

} // namespace body_multi
