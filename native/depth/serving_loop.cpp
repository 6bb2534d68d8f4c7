// Request by request: stop check, wait, inference, reply, failure count.

#include "depth/serving_loop.h"

#include "depth/exit_codes.h"

#include <chrono>

namespace gauge {

namespace dp = body_multi::depthproto;

namespace {

// Answers requests from the exchange block one after another. serveRequests checks for a stop
// before each request and calls wait only when nothing is pending. answer runs infer, writes a
// reply for success and failure alike, and its result drives the failure count.
float millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool answer(dp::BlockView block, const InferFn& infer) {
    const dp::Request request = dp::readRequest(block);
    const auto start = std::chrono::steady_clock::now();
    std::optional<DepthMap> map;
    // A refused size skips infer and gets a failed reply. For an accepted 640 by 480 frame the
    // span covers 921600 bytes.
    if (dp::frameSizeAccepted(request.width, request.height)) {
        const std::size_t bytes =
            static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height) * 3;
        map = infer(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(block.frame()), bytes),
                    request.width, request.height);
    }
    if (!map) {
        dp::writeFailedReply(block, request.sequence, millisecondsSince(start));
        return false;
    }
    return dp::writeMapReply(block, request.sequence, map->width, map->height, map->values, millisecondsSince(start));
}

} // namespace

std::int32_t serveRequests(dp::BlockView block, const WaitFn& wait, const InferFn& infer) {
    unsigned failures = 0;
    for (;;) {
        if (dp::stopRequested(block)) {
            return kExitStopped;
        }
        if (!dp::requestPending(block)) {
            if (!wait()) {
                return kExitStopped;
            }
            // A wait that returns true may just have timed out, so the stop flag and the pending
            // request are read again.
            continue;
        }
        if (answer(block, infer)) {
            // Four failures, one success and four more failures therefore do not end the loop.
            failures = 0;
        } else if (++failures >= kFailuresInARow) {
            dp::writeFailed(block, kExitTooManyFailures);
            return kExitTooManyFailures;
        }
    }
}

} // namespace gauge
