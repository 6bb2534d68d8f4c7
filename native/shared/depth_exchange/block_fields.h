#pragma once
// Reads and writes of the depth exchange block's fields: what the plug-in and the helper each
// write, in the order that lets the other side read without a lock (sequence numbers last, with
// release ordering), and the strict checks of what is read back.

#include "shared/depth_exchange/block_layout.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace body_multi::depthproto {

// A mapped block of exactly kBlockSize bytes (the caller guarantees the size and alignment of a
// page-aligned mapping).
class BlockView {
public:
    explicit BlockView(std::byte* base) noexcept : base_(base) {}

    std::uint32_t loadU32(std::size_t offset) const noexcept;
    std::int32_t loadI32(std::size_t offset) const noexcept;
    float loadF32(std::size_t offset) const noexcept;
    void storeU32(std::size_t offset, std::uint32_t value) noexcept;
    void storeI32(std::size_t offset, std::int32_t value) noexcept;
    void storeF32(std::size_t offset, float value) noexcept;

    std::byte* frame() const noexcept { return base_ + kOffFrame; }
    float* map() const noexcept;

private:
    std::byte* base_;
};

// --- plug-in side ---

// Zeroes bytes 8 to 59 and writes the magic and the version.
void initialiseBlock(BlockView block) noexcept;

// Writes one request: the frame, its width and height, then the sequence number. Refuses (false,
// nothing written) a size outside 1 to 640 or a frame that is not exactly width x height x 3 bytes.
bool writeRequest(BlockView block, std::uint32_t sequence, int width, int height,
                  std::span<const std::uint8_t> frame) noexcept;

// Asks the helper to end.
void writeStop(BlockView block) noexcept;

struct Reply {
    int mapWidth = 0;
    int mapHeight = 0;
    std::vector<float> map;
    float requestMs = 0.0f;
};

enum class ReplyStatus { NotYet, Dropped, Taken };

struct ReplyRead {
    ReplyStatus status = ReplyStatus::NotYet;
    Reply reply; // filled only when Taken
};

// Reads the reply to request `sequence`: NotYet while the reply sequence differs, Dropped when
// the reply is an error or its map size is out of range, Taken with the map otherwise.
ReplyRead readReply(BlockView block, std::uint32_t sequence);

// Whether a map of width x height values fits the map area (both at least 1, the 64-bit product
// at most kMapCapacity).
bool mapSizeAccepted(std::int64_t width, std::int64_t height) noexcept;

// --- helper side ---

// Whether the magic and the version are those of this layout.
bool headerValid(BlockView block) noexcept;

// Start-up succeeded: load time, then the device flag, then state Ready.
void writeReady(BlockView block, float loadMs, bool directMl) noexcept;
// The helper is ending with `exitCode`: the code, then state Failed.
void writeFailed(BlockView block, std::int32_t exitCode) noexcept;
void writeDevice(BlockView block, bool directMl) noexcept;

bool stopRequested(BlockView block) noexcept;
bool requestPending(BlockView block) noexcept;

struct Request {
    std::uint32_t sequence = 0;
    int width = 0;
    int height = 0;
};

// Reads the request fields once (the sequence number with acquire ordering first).
Request readRequest(BlockView block) noexcept;

// Whether a request's frame size is within 1 to 640 on both sides.
bool frameSizeAccepted(int width, int height) noexcept;

// Answers `sequence` with a map: the values, the height, the width, error flag 0, the time and,
// last, the reply sequence. A map that does not fit is answered as a failure instead; returns
// whether the map was written.
bool writeMapReply(BlockView block, std::uint32_t sequence, int mapWidth, int mapHeight, std::span<const float> values,
                   float requestMs) noexcept;

// Answers `sequence` as failed: size 0, error flag 1, the time and, last, the reply sequence.
void writeFailedReply(BlockView block, std::uint32_t sequence, float requestMs) noexcept;

} // namespace body_multi::depthproto
