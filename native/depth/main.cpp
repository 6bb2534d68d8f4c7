// orvane-gauge: opens the depth exchange block, loads the depth model and answers depth requests
// until a stop request, the end of the parent process or five failures in a row. Prints nothing;
// its outputs are the block and the exit code.

#include "depth/command_line.h"
#include "depth/depth_link.h"
#include "depth/depth_net.h"
#include "depth/exit_codes.h"
#include "depth/net_requests.h"
#include "depth/serving_loop.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <span>

namespace {

namespace dp = body_multi::depthproto;

std::int32_t runHelper(const gauge::Arguments& args) {
    gauge::Link link(args.shm, args.parent);
    const dp::BlockView block = link.block();
    if (!dp::headerValid(block)) {
        return gauge::kExitBadBlock;
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<gauge::Net> net;
    try {
        net = gauge::Net::start(args.dir);
    } catch (const gauge::Fail& fail) {
        dp::writeFailed(block, fail.code);
        return fail.code;
    } catch (...) {
        dp::writeFailed(block, gauge::kExitStartup);
        return gauge::kExitStartup;
    }
    const float loadMs = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
    dp::writeReady(block, loadMs, net->gpu());

    const gauge::WaitFn wait = [&link] { return link.waitForWork(gauge::kIdleWait); };
    const std::int32_t code = gauge::serveRequests(block, wait, gauge::inferOnNet(*net, block));
    net.reset(); // the session and the environment go before the block
    return code;
}

} // namespace

int main(int argc, char** argv) {
    const auto args = gauge::parseArguments(
        std::span<const char* const>(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0));
    if (!args) {
        return gauge::kExitBadArguments;
    }
    try {
        return runHelper(*args);
    } catch (const gauge::Fail& fail) {
        return fail.code;
    } catch (...) {
        return gauge::kExitStartup;
    }
}
