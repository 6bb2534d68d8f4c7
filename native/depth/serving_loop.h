#pragma once
// The depth helper's serving loop: answers the requests found in the exchange block one at a time
// until a stop request, a failed wait or a vanished parent, or until five requests in a row fail.

#include "shared/depth_exchange/block_fields.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace gauge {

struct DepthMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// Turns one RGB frame into a depth map, or fails (nullopt). Must not throw.
using InferFn = std::function<std::optional<DepthMap>(std::span<const std::uint8_t> frame, int width, int height)>;

// Blocks until the request event is signalled, the parent ends or the wait's time-out passes.
// Returns false when the program must end (the parent has ended or the wait failed).
using WaitFn = std::function<bool()>;

inline constexpr unsigned kFailuresInARow = 5;

// Serves requests and returns the exit code: 0 after a stop request or a false wait, 8 (with
// exit code and state written into the block) after five failures in a row.
std::int32_t serveRequests(body_multi::depthproto::BlockView block, const WaitFn& wait, const InferFn& infer);

} // namespace gauge
