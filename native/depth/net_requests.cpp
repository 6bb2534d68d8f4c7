// Requests on the depth model with the device flag following the one-time switch to the CPU.

#include "depth/net_requests.h"

namespace gauge {

InferFn inferOnNet(Net& net, body_multi::depthproto::BlockView block) {
    return [&net, block](std::span<const std::uint8_t> frame, int width, int height) {
        const bool wasGpu = net.gpu();
        auto map = net.run(frame, width, height);
        if (wasGpu && !net.gpu()) {
            body_multi::depthproto::writeDevice(block, false);
        }
        return map;
    };
}

} // namespace gauge
