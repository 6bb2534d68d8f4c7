#pragma once
// The plug-in's side of the depth helper program: a process-wide configuration set once, one
// supervised helper process shared by every client of the process, and the clients through which
// the multi-person field threads send RGB frames and take depth maps. No call ever waits for the
// helper; a helper that cannot start, exits, loads too long or stalls on a frame costs one attempt
// with growing pauses, and five in a row (or an installation that cannot work) switch depth off.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace body_multi {

// Receives one log line (without a line end); must not call back into the depth client.
using DepthLogSink = void (*)(const char* line);

// Sets the helper's folder (a relative one made absolute), its program (empty: "orvane-gauge" in
// that folder), the log sink and the ONNX Runtime library the helper is to load (empty: the one in
// the folder). The helper finds its runtime only in the folder it is given, so a runtime kept
// elsewhere (beside the plug-in) reaches it through a private folder of links to the model and the
// runtime. Only the first call of the process takes effect.
void depthConfigure(const std::string& folder, const std::string& exe, DepthLogSink log,
                    const std::string& runtime = {});

// Depth is built into this plug-in.
bool depthEnabled();

class DepthClient {
public:
    DepthClient();
    ~DepthClient();
    DepthClient(const DepthClient&) = delete;
    DepthClient& operator=(const DepthClient&) = delete;

    // Supervises the helper (start, readiness, failures), sends `rgb` (width x height x 3 bytes)
    // when no request is in flight, and returns this client's latest map when its frame time lies
    // within 1 s of `frameTime`.
    bool exchange(std::int32_t key, std::span<const std::uint8_t> rgb, int width, int height, double frameTime,
                  std::vector<float>& out, int& outWidth, int& outHeight);
    // Takes a finished reply if there is one and returns this client's map when it belongs to `key`.
    bool collect(std::int32_t key, std::vector<float>& out, int& outWidth, int& outHeight);
    // Stops a starting or running helper that no client has used for `seconds`; true when stopped.
    bool idleStop(double seconds);
    // Forgets this client's map.
    void dropResult();

    // "depth=<state> sent=.. maps=.. starts=.. last_exit=.. aligned=.. missed=.." (at most 159 bytes).
    std::string status() const;
    std::uint32_t helperPid() const;
    bool helperReady() const;
    std::int32_t lastExit() const;
    std::uint32_t restarts() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace body_multi
