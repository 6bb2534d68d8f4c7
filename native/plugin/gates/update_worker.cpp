// The update worker's body: the manifest over HTTPS within its deadline, its verification, the
// wait until the decision time, the facts, the decision and, when enforcing, the window.
#include "gates/gate_runtime.h"
#include "gates/https_stream.h"
#include "gates/output_mask.h"
#include "gates/process_scan.h"
#include "gates/update_gate.h"

#include <ctime>
#include <stdexcept>

namespace ov::gate {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one update check from download to decision on the worker thread. A failed download or a
// rejected manifest is logged and ends the check with nothing held back. Otherwise the worker
// waits for the decision time, collects the facts, logs the decision and opens the window when the
// update is enforced and no release has happened. Whatever the outcome, the block is cleared at
// the end.
constexpr size_t kMaxManifestReply = 65536;
// Bounds the whole download and is tested as each piece arrives, so a slow but steady reply cannot
// run on.
constexpr auto kManifestDeadline = std::chrono::seconds(8);
constexpr auto kDecisionAt = std::chrono::seconds(5);
constexpr const char* kRunningVersion = "4.9.10";

std::string fetchManifest(Clock::time_point workerStart) {
    const GateEnvironment& env = environment();
    account::HttpsStreamOptions options;
    options.caFile = env.caFile;
    options.port = env.port;
    options.timeout = std::chrono::milliseconds(4000);
    options.userAgent = "Norlite-startup-update/1";
    std::string body;
    const auto onHeaders = [](long status, const std::string&) {
        if (status != 200)
            throw std::runtime_error("没有更新清单");
    };
    const auto onData = [&](const uint8_t* bytes, size_t count) -> bool {
        // Subtracting from the limit avoids overflow: with 60000 bytes held, 5536 more fit and
        // 5537 are refused.
        if (stopping() || Clock::now() > workerStart + kManifestDeadline || count > kMaxManifestReply - body.size())
            throw std::runtime_error("更新清单读取超时或过大");
        body.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    };
    try {
        account::httpsStream(env.manifestUrl, options, onHeaders, onData);
    } catch (const account::HttpsStreamError& error) {
        throw std::runtime_error(error.kind() == account::HttpsStreamError::Read ? "下载中断" : "连不上更新服务器");
    }
    return body;
}

void work(Clock::time_point t0) {
    const Clock::time_point workerStart = Clock::now();
    std::string body;
    try {
        body = fetchManifest(workerStart);
    } catch (const std::exception& error) {
        note(std::string("check skipped: ") + error.what());
        return;
    }
    Manifest manifest;
    if (!verifyManifest(body, environment().trust(), static_cast<int64_t>(std::time(nullptr)), manifest)) {
        note("check skipped: manifest rejected");
        return;
    }
    // Measured from finished loading: a manifest ready after 2 seconds waits 3 more, one ready
    // after 6 does not wait. A false pause means unload has begun.
    if (const auto since = Clock::now() - t0; since < kDecisionAt)
        if (!pause(std::chrono::duration_cast<std::chrono::milliseconds>(kDecisionAt - since)))
            return;
    const LoadFacts load = loadFacts();
    Facts facts;
    // Read after the wait, so an output started meanwhile counts.
    facts.outputActive = outputMask() != 0;
    facts.previousUnclean = load.previousUnclean;
    facts.attemptedVersion = load.attemptedVersion;
    scanProcesses(facts, ::getpid(), environment().processFolder);
    // Taken after the process scan so that its duration counts too; fractions are cut off, so 20.9
    // seconds becomes 20.
    facts.elapsedSeconds =
        static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count());
    const Decision decision = decide(manifest, kRunningVersion, facts);
    note(std::string("decision=") + reasonName(decision.reason) + " latest=" + manifest.version +
         " minimum=" + manifest.minimumVersion + " serial=" + std::to_string(manifest.serial));
    // An output may have started or an error occurred since the facts were read, and a release
    // then wins over the decision.
    if (decision.action != Enforce || releasedForSession())
        return;
    if (!environment().window) {
        note("update window unavailable; nothing is held back");
        return;
    }
    environment().window(manifest);
}

} // namespace

void runWorker(Clock::time_point t0) noexcept {
    try {
        work(t0);
    } catch (...) {
        note("check aborted");
    }
    // Reached after a normal return and after an exception, so no hold outlasts the worker.
    setBlocked(false);
}

} // namespace ov::gate
