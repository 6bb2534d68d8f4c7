#pragma once
// Runs the serving loop's requests on the depth model and keeps the block's device flag in step
// with the session: when a request moves the model from DirectML to the CPU, the flag drops to 0
// before the reply is written.

#include "depth/depth_net.h"
#include "depth/serving_loop.h"
#include "shared/depth_exchange/block_fields.h"

namespace gauge {

// The request function of the serving loop for `net`; `net` must outlive it.
InferFn inferOnNet(Net& net, body_multi::depthproto::BlockView block);

} // namespace gauge
