// The depth clients: each call takes the helper mutex for its whole run, drives the shared helper
// and reads or delivers this client's map.

#include "body/body_multi_depth/depth_client.h"

#include "body/body_multi_depth/depth_clock.h"
#include "body/body_multi_depth/depth_config.h"
#include "body/body_multi_depth/depth_helper.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace body_multi {

namespace dp = depthproto;
using depth_detail::Helper;
using depth_detail::HelperState;

namespace {

// Connects the clients to one shared helper record, which the first client creates and the last
// one destroys. An exchange starts or checks the process, takes a finished reply, sends a new
// frame if none is in flight and hands out a recent map; collect only takes a reply and asks for
// an exact key. The functions above the class methods take no lock themselves and rely on the
// caller holding the helper mutex.
Helper& helper() {
    return *depth_detail::helperRecord(); // present while any client exists
}

// The caller may pass the client's own map vector as the output, in which case the copy is
// skipped.
void copyMap(const DepthClient::Impl& client, std::vector<float>& out, int& outWidth, int& outHeight) {
    if (&out != &client.map)
        out = client.map;
    outWidth = client.width;
    outHeight = client.height;
}

// The byte count must match exactly: 640 x 480 needs 921600 bytes. A frame that fails is not sent,
// but the exchange can still return an earlier map.
bool frameSendable(std::span<const std::uint8_t> rgb, int width, int height) {
    return dp::frameSizeAccepted(width, height) &&
           rgb.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

// One exchange after the helper record's `lastUse` is set: steps of the supervision that may fail.
bool supervise(Helper& h, DepthClient::Impl& client, std::int64_t now, std::int32_t key,
               std::span<const std::uint8_t> rgb, int width, int height, double frameTime, std::vector<float>& out,
               int& outWidth, int& outHeight) {
    // While idle, nothing is started until the pause set by the last failure is over. After a
    // successful start the same call goes on to the checks below.
    if (h.state == HelperState::Idle) {
        if (now < h.nextTry || !h.start(client, now))
            return false;
    }
    // Checked before the shared block is read, so a process that has ended is counted as a failure
    // whatever state it left in the block.
    if (const auto end = h.process.poll(); end.ended) {
        h.died(client, end.codeKnown ? end.code : depth_detail::kExitUnreadable,
               h.state == HelperState::Starting ? "exited while loading" : "exited", now);
        return false;
    }
    if (h.state == HelperState::Starting) {
        const auto blockState = static_cast<dp::BlockState>(h.block->loadU32(dp::kOffState));
        if (blockState == dp::BlockState::Ready) {
            h.state = HelperState::Running;
            // Reaching readiness clears the failure count, so only failures without a ready helper
            // in between add up to the limit. The call then continues and may send its frame at
            // once.
            h.failures = 0;
            depth_detail::depthLog("depth helper ready: %s, load %.0f ms",
                                   h.block->loadU32(dp::kOffDevice) != 0 ? "gpu (DirectML)" : "cpu",
                                   static_cast<double>(h.block->loadF32(dp::kOffLoadMs)));
        } else if (blockState == dp::BlockState::Failed) {
            h.died(client, h.block->loadI32(dp::kOffExitCode), "failed to load", now);
            return false;
        } else {
            // Still loading: calls return without a map, and only the one that finds the load
            // limit passed ends the attempt.
            if (now - h.startedAt > depth_detail::kLoadLimit)
                h.died(client, depth_detail::kLoadTimeout, "load timeout", now);
            return false;
        }
    }
    // A finished reply is taken before the stall test, so one that arrived late but did arrive is
    // not treated as stuck. It also frees the slot for the send below.
    h.poll();
    if (h.inFlight && now - h.sentAt > depth_detail::kStuckLimit) {
        h.died(client, depth_detail::kStuck, "stuck >2 s on one frame", now);
        return false;
    }
    if (!h.inFlight && frameSendable(rgb, width, height)) {
        // The new number is stored only once the request is written; after a failed write the next
        // call tries the same number again.
        const std::int32_t sequence = h.requestSeq + 1;
        if (dp::writeRequest(*h.block, static_cast<std::uint32_t>(sequence), width, height, rgb)) {
            h.requestSeq = sequence;
            h.event.signal();
            h.inFlight = true;
            // Only one request is in flight for all clients together. The owner, time and key are
            // kept here because poll uses them to deliver and label the map.
            h.owner = &client;
            h.sentAt = now;
            h.sentTime = frameTime;
            h.sentKey = key;
            ++h.sent;
        }
    }
    h.statistics(now);
    // The key is not compared here, so the map may belong to another key or an earlier frame, as
    // long as its time is within 1 s in either direction.
    if (client.hasResult && std::fabs(frameTime - client.frameTime) <= 1.0) {
        copyMap(client, out, outWidth, outHeight);
        return true;
    }
    return false;
}

} // namespace

DepthClient::DepthClient() : impl_(std::make_unique<Impl>()) {
    const std::lock_guard lock(depth_detail::helperMutex());
    if (depth_detail::liveClients()++ == 0)
        depth_detail::helperRecord() = new Helper();
}

// A request of this client may still be in flight, so the owner is cleared first; otherwise poll
// would later write into a destroyed client. The last client also stops the helper and deletes the
// record, after which the reference must not be used.
DepthClient::~DepthClient() {
    const std::lock_guard lock(depth_detail::helperMutex());
    Helper& h = helper();
    if (h.owner == impl_.get())
        h.owner = nullptr;
    if (--depth_detail::liveClients() == 0) {
        h.stop(true);
        delete &h;
        depth_detail::helperRecord() = nullptr;
    }
}

bool DepthClient::exchange(std::int32_t key, std::span<const std::uint8_t> rgb, int width, int height, double frameTime,
                           std::vector<float>& out, int& outWidth, int& outHeight) {
    const std::lock_guard lock(depth_detail::helperMutex());
    Helper& h = helper();
    const std::int64_t now = depthNow();
    h.lastUse = now;
    if (h.state == HelperState::Disabled)
        return false;
    // An exception counts as a helper failure: the process is stopped, this client's map is
    // dropped and the usual pause or switch-off follows.
    try {
        return supervise(h, *impl_, now, key, rgb, width, height, frameTime, out, outWidth, outHeight);
    } catch (const std::exception&) {
        h.died(*impl_, depth_detail::kClientError, "client error", now);
        return false;
    }
}

// Never starts or supervises the helper. A map with another key counts as missed, for this client
// and in the shared total, while an exception returns false without counting.
bool DepthClient::collect(std::int32_t key, std::vector<float>& out, int& outWidth, int& outHeight) {
    const std::lock_guard lock(depth_detail::helperMutex());
    Helper& h = helper();
    h.lastUse = depthNow();
    try {
        h.poll();
        if (impl_->hasResult && impl_->key == key) {
            copyMap(*impl_, out, outWidth, outHeight);
            ++impl_->aligned;
            ++h.aligned;
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    ++impl_->missed;
    ++h.missed;
    return false;
}

bool DepthClient::idleStop(double seconds) {
    const std::lock_guard lock(depth_detail::helperMutex());
    Helper& h = helper();
    if (h.state != HelperState::Starting && h.state != HelperState::Running)
        return false;
    // The last use is shared, so an exchange or collect by another client also keeps the helper
    // alive. Both sides are in nanoseconds: 30 s is 3e10.
    const double elapsed = static_cast<double>(depthNow() - h.lastUse);
    if (seconds * 1e9 > elapsed)
        return false;
    // Stopping sets the pid to zero, so it is saved for the log line.
    const std::uint32_t stoppedPid = h.pid;
    h.stop(true);
    h.state = HelperState::Idle;
    impl_->forget();
    // An idle stop is not a failure; clearing the count and the pause lets the next exchange start
    // a helper at once.
    h.failures = 0;
    h.nextTry = 0;
    depth_detail::depthLog("depth helper idle %.0f s, stopped (pid=%ld); restarts on next multi", seconds,
                           static_cast<long>(stoppedPid));
    return true;
}

void DepthClient::dropResult() {
    const std::lock_guard lock(depth_detail::helperMutex());
    impl_->forget();
}

// State, sent, maps, starts and last exit come from the shared helper; aligned and missed are this
// client's own.
std::string DepthClient::status() const {
    const std::lock_guard lock(depth_detail::helperMutex());
    const Helper& h = helper();
    char line[160];
    std::snprintf(line, sizeof line, "depth=%s sent=%u maps=%u starts=%u last_exit=%d aligned=%u missed=%u",
                  depth_detail::stateName(h.state), h.sent, h.maps, h.starts, h.lastExit, impl_->aligned,
                  impl_->missed);
    return line;
}

std::uint32_t DepthClient::helperPid() const {
    const std::lock_guard lock(depth_detail::helperMutex());
    return helper().pid;
}

// Reports the state recorded by the last supervision, so a helper that has just finished loading
// shows as ready only after another exchange.
bool DepthClient::helperReady() const {
    const std::lock_guard lock(depth_detail::helperMutex());
    return helper().state == HelperState::Running;
}

std::int32_t DepthClient::lastExit() const {
    const std::lock_guard lock(depth_detail::helperMutex());
    return helper().lastExit;
}

// Counts start attempts, including the first and those that failed to launch.
std::uint32_t DepthClient::restarts() const {
    const std::lock_guard lock(depth_detail::helperMutex());
    return helper().starts;
}

} // namespace body_multi
