#pragma once
// ONNX Runtime is loaded at run time, once per process, from an absolute path; every call goes
// through the function table its OrtGetApiBase export hands out (interface version 23).

#include <filesystem>

struct OrtApi;

namespace orvane {

// Interface version the face analysis asks ONNX Runtime for.
inline constexpr unsigned kOrtApiVersion = 23;
// File name of the runtime library inside the face model folder.
inline constexpr const char* kOrtLibraryName = "libonnxruntime.so.1";

// Loads the runtime from `runtimePath`, or from `modelDir`/libonnxruntime.so.1 when the path is
// empty, and stores its function table for the process. Runs its body successfully at most once;
// after a failure the next call tries again. Throws std::runtime_error "face_runtime_missing"
// (the library cannot be opened) or "face_runtime_version" (no OrtGetApiBase, or no version-23
// table). The library is never unloaded once loaded.
void loadOrtOnce(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath);

// Keeps the runtime's telemetry off for the process (ORT_DISABLE_TELEMETRY=1), before its first
// environment. With it on, the first environment starts an upload worker that no release of an
// environment stops: it runs until the process exits, while the exit handlers free what it uses
// (a use after free at every exit of OBS), and it sends usage events to the runtime maker's
// collector from the streamer's machine. loadOrtOnce calls it; a host with threads of its own calls
// it first, before they run (a change of the environment races with their reads of it).
void keepOrtTelemetryOff() noexcept;

// The process-wide function table; null until loadOrtOnce has succeeded.
const OrtApi* ortApi() noexcept;

} // namespace orvane
