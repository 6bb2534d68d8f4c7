#pragma once
// The fixed words the diagnostics write for codes: each list is indexed by code, and a code
// outside its list is written as "UNKNOWN". Diagnostics hold these words and numbers only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace orvane_diagnostic {

inline constexpr std::string_view kUnknownWord = "UNKNOWN";

inline constexpr std::array<std::string_view, 3> renderers = {"not_read", "opengl", "direct3d11"};
// OBS's video formats in the order of its enumeration.
inline constexpr std::array<std::string_view, 26> videoFormats = {
    "none", "i420", "nv12", "yvyu", "yuy2", "uyvy", "rgba", "bgra", "bgrx", "y800", "i444", "bgr3", "i422",
    "i40a", "i42a", "yuva", "ayuv", "i010", "p010", "i210", "i412", "ya2l", "p216", "p416", "v210", "r10l"};
inline constexpr std::array<std::string_view, 6> colorSpaces = {"default", "601", "709", "srgb", "2100_pq", "2100_hlg"};
inline constexpr std::array<std::string_view, 3> colorRanges = {"default", "partial", "full"};
inline constexpr std::array<std::string_view, 4> activityStates = {"inactive", "active", "unknown", "transitional"};
inline constexpr std::array<std::string_view, 4> prebuildStates = {"not_run", "prebuilt", "failed",
                                                                   "deferred_no_graphics"};
inline constexpr std::array<std::string_view, 3> prebuildPhases = {"none", "module_load", "finished_loading"};
inline constexpr std::array<std::string_view, 6> hostReasons = {"not_checked",        "admitted_candidate",
                                                                "version_not_listed", "identity_mismatch",
                                                                "check_failed",       "installer_context"};
inline constexpr std::array<std::string_view, 4> renderPaths = {"pending", "graded", "passthrough", "blocked"};
inline constexpr std::array<std::string_view, 3> effectStates = {"ok", "load_failed", "version_mismatch"};
inline constexpr std::array<std::string_view, 4> recognitionStates = {"not_running", "gpu", "cpu",
                                                                      "cpu_after_gpu_error"};
inline constexpr std::array<std::string_view, 5> fallbackReasons = {"none", "directml_missing", "directml_api_missing",
                                                                    "gpu_session_failed", "gpu_runtime_error"};

// The word of a code, or "UNKNOWN" outside the list (negative codes included).
template <size_t N, class Code>
constexpr std::string_view wordOf(const std::array<std::string_view, N>& words, Code code) noexcept {
    static_assert(std::is_integral_v<Code>);
    if constexpr (std::is_signed_v<Code>)
        if (code < 0)
            return kUnknownWord;
    return static_cast<std::make_unsigned_t<Code>>(code) < N ? words[static_cast<size_t>(code)] : kUnknownWord;
}

// A copy of value when it equals one of the words byte for byte, else "UNKNOWN".
template <size_t N>
std::string_view fixed(std::string_view value, const std::array<std::string_view, N>& words) noexcept {
    for (std::string_view w : words)
        if (w == value)
            return w;
    return kUnknownWord;
}

} // namespace orvane_diagnostic
