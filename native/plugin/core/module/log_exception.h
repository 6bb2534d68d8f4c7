#pragma once
// The one error line of every OBS callback that caught an exception.

namespace orvane {

// "[orvane native] <stage> failed; no exception crossed OBS ABI" at error level. Never throws.
void logException(const char* stage) noexcept;

// Runs fn; any exception is logged with the stage name and swallowed. True when fn returned.
template <typename Fn>
bool guarded(const char* stage, Fn&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (...) {
        logException(stage);
        return false;
    }
}

} // namespace orvane
