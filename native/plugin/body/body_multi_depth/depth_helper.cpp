// Starting, stopping and failure accounting of the depth helper process, and the intake of its
// replies.

#include "body/body_multi_depth/depth_helper.h"

#include "body/body_multi_depth/depth_config.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <unistd.h>
#include <utility>

namespace body_multi::depth_detail {

namespace dp = depthproto;

namespace {

// Runs the life of the helper process and takes in its replies. A start builds the shared block,
// the event and the process in that order; stop releases them, and died adds the failure
// accounting that leads back to idle with a pause or to disabled. The move from starting to
// running is made by the client's supervision, not here. All of this works on one record without
// locking, so callers must hold the helper mutex.
constexpr std::array<int, 4> kBackoffSeconds = {1, 2, 4, 8};

// Gives each start in this process a new number, so a restart does not reuse the name of an
// earlier block.
std::atomic<std::uint32_t>& linkCounter() {
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

// The exit code is looked at first, so codes 3 and 4 name their own cause even when the failure
// limit is reached on the same attempt.
const char* disableCause(std::int32_t code, std::uint32_t failures) {
    switch (code) {
    case 3:
        return "onnxruntime.dll unusable";
    case 4:
        return "depth model missing";
    default:
        return failures >= kFailureLimit ? "never became ready 5 times" : "bad arguments";
    }
}

} // namespace

const char* stateName(HelperState state) noexcept {
    switch (state) {
    case HelperState::Idle:
        return "idle";
    case HelperState::Starting:
        return "starting";
    case HelperState::Running:
        return "running";
    case HelperState::Disabled:
        return "disabled";
    }
    return "idle";
}

std::mutex& helperMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the pointer itself, so the clients can set it when the first one appears
// and clear it when the last one goes.
Helper*& helperRecord() {
    static Helper* record = nullptr;
    return record;
}

int& liveClients() {
    static int count = 0;
    return count;
}

bool Helper::start(DepthClient::Impl& client, std::int64_t now) {
    const DepthConfig config = configSnapshot();
    // Without a configuration depth is switched off directly: no failure is counted and no retry
    // is planned.
    if (!config.set) {
        state = HelperState::Disabled;
        return false;
    }
    ++starts;
    const std::uint32_t n = linkCounter().fetch_add(1);
    const std::string name =
        "Local\\ov_body_depth_" + std::to_string(static_cast<long>(::getpid())) + "_" + std::to_string(n);

    // An existing object of that name is a failure, never an attach: both are created exclusively.
    mapping = platform_mapping::NamedMapping::create(name, dp::kBlockSize);
    if (mapping.valid())
        event = platform_event::NamedEvent::create(name + dp::kEventSuffix);
    // If only the mapping was made, died releases it through stop.
    if (!mapping.valid() || !event.valid()) {
        died(client, kCouldNotStart, "could not start", now);
        return false;
    }
    block = dp::BlockView(mapping.view());
    // The block is set up before the process is spawned, so the child cannot find it half
    // prepared. Request numbers restart with it, and the first request gets 1.
    dp::initialiseBlock(*block);
    requestSeq = 0;

    // An empty folder means the links could not be made; nothing is spawned, and the check below
    // counts a failed start.
    const std::string dir = helperFolder(config);
    if (!dir.empty())
        process = platform_process::ChildProcess::spawn(
            {config.exe, "--shm", name, "--dir", dir, "--parent", std::to_string(static_cast<long>(::getpid()))},
            config.folder, kHelperNiceness);
    if (!process.valid()) {
        died(client, kCouldNotStart, "could not start", now);
        return false;
    }
    pid = static_cast<std::uint32_t>(process.pid());
    state = HelperState::Starting;
    startedAt = now;
    depthLog("depth helper started (pid=%ld)", static_cast<long>(pid));
    return true;
}

// A graceful stop asks the helper to end and gives it up to 300 ms before the release. The process
// is let go before the block, and the block view before the mapping it looks into. Clearing the
// request and its owner keeps a later helper from being matched with an old request.
void Helper::stop(bool graceful) noexcept {
    if (graceful && block) {
        dp::writeStop(*block);
        if (event.valid())
            event.signal();
        if (process.valid())
            process.waitEnd(std::chrono::milliseconds(300));
    }
    process.release(std::chrono::milliseconds(1000));
    block.reset();
    event.release();
    mapping.release();
    pid = 0;
    inFlight = false;
    owner = nullptr;
}

// Only the client whose call noticed the failure loses its map; other clients keep theirs until it
// is too old.
void Helper::died(DepthClient::Impl& client, std::int32_t code, const char* reason, std::int64_t now) {
    stop(false);
    client.hasResult = false;
    lastExit = code;
    ++failures;
    // Codes 2, 3 and 4 switch depth off on the first occurrence; any other code does so only when
    // the failure limit is reached.
    if (code == 2 || code == 3 || code == 4 || failures >= kFailureLimit) {
        state = HelperState::Disabled;
        depthLog("depth helper %s (exit=%d); front/back uses skeleton only from now on (%s)", reason, code,
                 disableCause(code, failures));
        return;
    }
    state = HelperState::Idle;
    // The count is at least 1 here and the limit has already returned, so the index stays inside
    // the table: the first failure waits 1 s, the fourth 8 s.
    const int seconds = kBackoffSeconds[failures - 1];
    nextTry = now + seconds * kSecond;
    depthLog("depth helper %s (exit=%d); skeleton only, retry in %d s", reason, code, seconds);
}

void Helper::poll() {
    if (state != HelperState::Running || !block || !inFlight)
        return;
    dp::ReplyRead read = dp::readReply(*block, static_cast<std::uint32_t>(requestSeq));
    if (read.status == dp::ReplyStatus::NotYet)
        return;
    // Cleared for a dropped reply too, so the next frame can be sent. The owner is taken and reset
    // in one step.
    inFlight = false;
    DepthClient::Impl* to = std::exchange(owner, nullptr);
    if (read.status == dp::ReplyStatus::Dropped)
        return;
    ++maps;
    inferMs.push_back(read.reply.requestMs);
    // The owner is null when its client was destroyed during the request; the map is then counted
    // but not delivered.
    if (to != nullptr) {
        to->map = std::move(read.reply.map);
        to->width = read.reply.mapWidth;
        to->height = read.reply.mapHeight;
        // Time and key are those of the frame that was sent, not of the current call, which lets
        // collect match a map to its key.
        to->frameTime = sentTime;
        to->key = sentKey;
        to->hasResult = true;
    }
}

void Helper::statistics(std::int64_t now) {
    // The time is not moved on while there are no samples, so the first one after a quiet spell
    // can be logged right away.
    if (now - statsAt <= kStatsEvery || inferMs.empty())
        return;
    statsAt = now;
    std::vector<float> sorted = inferMs;
    std::sort(sorted.begin(), sorted.end());
    const bool gpu = block && block->loadU32(dp::kOffDevice) != 0;
    // The median is the upper middle value, the third smallest of four. The timings cover the span
    // since the last such line, while maps, aligned and missed are running totals.
    depthLog("depth helper %s: maps=%u infer_ms_med=%.1f infer_ms_max=%.1f aligned=%u missed=%u", gpu ? "gpu" : "cpu",
             maps, static_cast<double>(sorted[sorted.size() / 2]), static_cast<double>(sorted.back()), aligned, missed);
    inferMs.clear();
}

} // namespace body_multi::depth_detail
