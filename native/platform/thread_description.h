#pragma once
// Stand-in for SetThreadDescription: names the calling thread (the system keeps the first 15
// bytes). Threads the named one starts take its name, so a worker's session pools and helpers
// carry the worker's name too, and the process's CPU can be told apart by thread name
// (/proc/self/task/*/comm).

namespace platform_thread {

// The worker threads' common prefix.
inline constexpr const char* kWorkerPrefix = "ov-";

// Names the calling thread; false when the system refused (the thread keeps its name).
bool describeThisThread(const char* name) noexcept;

} // namespace platform_thread
