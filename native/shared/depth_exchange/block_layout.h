#pragma once
// The byte layout of the depth exchange block shared by the plug-in and the depth helper: offsets,
// sizes, the magic, the layout version and the state values. Every field is little-endian.

#include <cstddef>
#include <cstdint>

namespace body_multi::depthproto {

// "OVDP" with the first character in the most significant byte.
inline constexpr std::uint32_t kMagic =
    (std::uint32_t{'O'} << 24) | (std::uint32_t{'V'} << 16) | (std::uint32_t{'D'} << 8) | std::uint32_t{'P'};
inline constexpr std::uint32_t kVersion = 1;

enum class BlockState : std::uint32_t { Loading = 0, Ready = 1, Failed = 2 };

inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kOffVersion = 4;
inline constexpr std::size_t kOffState = 8;
inline constexpr std::size_t kOffExitCode = 12;
inline constexpr std::size_t kOffDevice = 16;
inline constexpr std::size_t kOffStop = 20;
inline constexpr std::size_t kOffRequestSeq = 24;
inline constexpr std::size_t kOffWidth = 28;
inline constexpr std::size_t kOffHeight = 32;
inline constexpr std::size_t kOffReplySeq = 36;
inline constexpr std::size_t kOffMapWidth = 40;
inline constexpr std::size_t kOffMapHeight = 44;
inline constexpr std::size_t kOffError = 48;
inline constexpr std::size_t kOffRequestMs = 52;
inline constexpr std::size_t kOffLoadMs = 56;
// Bytes 8 to 59 are zeroed by the plug-in before it starts a helper.
inline constexpr std::size_t kZeroedBegin = 8;
inline constexpr std::size_t kZeroedEnd = 60;

inline constexpr int kMaxFrameSide = 640;
inline constexpr std::size_t kOffFrame = 4096;
inline constexpr std::size_t kFrameCapacity = std::size_t{kMaxFrameSide} * kMaxFrameSide * 3;
inline constexpr std::size_t kOffMap = kOffFrame + kFrameCapacity;
inline constexpr std::size_t kMapCapacity = 72900; // 270 x 270 floats
inline constexpr std::size_t kBlockSize = kOffMap + kMapCapacity * sizeof(float);

static_assert(kOffMap == 1232896);
static_assert(kBlockSize == 1524496);

// Suffix of the request event's name after the block's name.
inline constexpr const char* kEventSuffix = "_req";

} // namespace body_multi::depthproto
