// Field reads and writes of the depth exchange block in the order each side must follow.

#include "shared/depth_exchange/block_fields.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace body_multi::depthproto {

static_assert(std::endian::native == std::endian::little, "the block is little-endian");

namespace {

// atomic_ref needs an aligned word, so offset must be a multiple of 4 from the aligned base.
std::atomic_ref<std::uint32_t> word(std::byte* base, std::size_t offset) noexcept {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(base + offset));
}

} // namespace

// Acquire pairs with the release in storeU32: whoever loads a newly stored sequence number or
// state also sees everything the other side wrote before it.
std::uint32_t BlockView::loadU32(std::size_t offset) const noexcept {
    return word(base_, offset).load(std::memory_order_acquire);
}

std::int32_t BlockView::loadI32(std::size_t offset) const noexcept {
    return std::bit_cast<std::int32_t>(loadU32(offset));
}

float BlockView::loadF32(std::size_t offset) const noexcept {
    return std::bit_cast<float>(loadU32(offset));
}

void BlockView::storeU32(std::size_t offset, std::uint32_t value) noexcept {
    word(base_, offset).store(value, std::memory_order_release);
}

void BlockView::storeI32(std::size_t offset, std::int32_t value) noexcept {
    storeU32(offset, std::bit_cast<std::uint32_t>(value));
}

void BlockView::storeF32(std::size_t offset, float value) noexcept {
    storeU32(offset, std::bit_cast<std::uint32_t>(value));
}

// Plain, non-atomic access: the values are only settled once the matching reply sequence has been
// loaded.
float* BlockView::map() const noexcept {
    return reinterpret_cast<float*>(base_ + kOffMap);
}

void initialiseBlock(BlockView block) noexcept {
    // Zeroing leaves the state at Loading and both sequence numbers at 0, so requestPending starts
    // out false. For the same reason a first request numbered 0 would never look pending.
    for (std::size_t offset = kZeroedBegin; offset < kZeroedEnd; offset += 4) {
        block.storeU32(offset, 0);
    }
    block.storeU32(kOffMagic, kMagic);
    block.storeU32(kOffVersion, kVersion);
}

bool frameSizeAccepted(int width, int height) noexcept {
    return width >= 1 && width <= kMaxFrameSide && height >= 1 && height <= kMaxFrameSide;
}

bool writeRequest(BlockView block, std::uint32_t sequence, int width, int height,
                  std::span<const std::uint8_t> frame) noexcept {
    // The size test comes first, so the casts see positive numbers and the copy is at most 640 x
    // 640 x 3 = 1228800 bytes, exactly the frame area.
    if (!frameSizeAccepted(width, height) ||
        frame.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
        return false;
    }
    std::memcpy(block.frame(), frame.data(), frame.size());
    block.storeI32(kOffWidth, width);
    block.storeI32(kOffHeight, height);
    // Publishes the request, so it must stay last: stored earlier, it could let the helper pair
    // the new number with an old size or a half-copied frame.
    block.storeU32(kOffRequestSeq, sequence);
    return true;
}

void writeStop(BlockView block) noexcept {
    block.storeU32(kOffStop, 1);
}

bool mapSizeAccepted(std::int64_t width, std::int64_t height) noexcept {
    // Limiting each side first keeps the product far inside 64 bits. 270 x 270 = 72900 just fits,
    // while 271 x 270 = 73170 is refused.
    if (width < 1 || height < 1 || width > static_cast<std::int64_t>(kMapCapacity) ||
        height > static_cast<std::int64_t>(kMapCapacity)) {
        return false;
    }
    return width * height <= static_cast<std::int64_t>(kMapCapacity);
}

ReplyRead readReply(BlockView block, std::uint32_t sequence) {
    ReplyRead result;
    // Tests for equality, not order, so a reply to any other request, older or newer, reads as
    // NotYet.
    if (block.loadU32(kOffReplySeq) != sequence) {
        return result;
    }
    // Each side is loaded once into a local, so the size that is checked is also the size that is
    // copied, even if the block changes meanwhile.
    const std::int32_t width = block.loadI32(kOffMapWidth);
    const std::int32_t height = block.loadI32(kOffMapHeight);
    if (block.loadU32(kOffError) != 0 || !mapSizeAccepted(width, height)) {
        result.status = ReplyStatus::Dropped;
        return result;
    }
    result.status = ReplyStatus::Taken;
    result.reply.mapWidth = width;
    result.reply.mapHeight = height;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    result.reply.map.assign(block.map(), block.map() + count);
    result.reply.requestMs = block.loadF32(kOffRequestMs);
    return result;
}

bool headerValid(BlockView block) noexcept {
    return block.loadU32(kOffMagic) == kMagic && block.loadU32(kOffVersion) == kVersion;
}

void writeReady(BlockView block, float loadMs, bool directMl) noexcept {
    block.storeF32(kOffLoadMs, loadMs);
    block.storeU32(kOffDevice, directMl ? 1u : 0u);
    // The state goes last so that a reader who sees Ready also sees the load time and device.
    block.storeU32(kOffState, static_cast<std::uint32_t>(BlockState::Ready));
}

void writeFailed(BlockView block, std::int32_t exitCode) noexcept {
    block.storeI32(kOffExitCode, exitCode);
    block.storeU32(kOffState, static_cast<std::uint32_t>(BlockState::Failed));
}

void writeDevice(BlockView block, bool directMl) noexcept {
    block.storeU32(kOffDevice, directMl ? 1u : 0u);
}

bool stopRequested(BlockView block) noexcept {
    return block.loadU32(kOffStop) != 0;
}

bool requestPending(BlockView block) noexcept {
    // Comparing for inequality keeps working when the sequence number wraps from 0xFFFFFFFF to 0.
    return block.loadU32(kOffRequestSeq) != block.loadU32(kOffReplySeq);
}

Request readRequest(BlockView block) noexcept {
    Request request;
    // Loading the sequence first means the sizes are at least as new as the number. They are
    // returned unchecked; frameSizeAccepted is the test for them.
    request.sequence = block.loadU32(kOffRequestSeq);
    request.width = block.loadI32(kOffWidth);
    request.height = block.loadI32(kOffHeight);
    return request;
}

bool writeMapReply(BlockView block, std::uint32_t sequence, int mapWidth, int mapHeight, std::span<const float> values,
                   float requestMs) noexcept {
    if (!mapSizeAccepted(mapWidth, mapHeight) ||
        values.size() != static_cast<std::size_t>(mapWidth) * static_cast<std::size_t>(mapHeight)) {
        // Even a refused map advances the reply sequence; otherwise the request would stay pending
        // and its sender would keep reading NotYet.
        writeFailedReply(block, sequence, requestMs);
        return false;
    }
    std::memcpy(block.map(), values.data(), values.size_bytes());
    block.storeI32(kOffMapHeight, mapHeight);
    block.storeI32(kOffMapWidth, mapWidth);
    block.storeU32(kOffError, 0);
    block.storeF32(kOffRequestMs, requestMs);
    // Releases the values, size and error flag to readReply, so nothing of this reply may be
    // written after it.
    block.storeU32(kOffReplySeq, sequence);
    return true;
}

void writeFailedReply(BlockView block, std::uint32_t sequence, float requestMs) noexcept {
    block.storeI32(kOffMapHeight, 0);
    block.storeI32(kOffMapWidth, 0);
    // The flag and the zero size each make readReply return Dropped. The map area keeps its old
    // values, which are then not read.
    block.storeU32(kOffError, 1);
    block.storeF32(kOffRequestMs, requestMs);
    block.storeU32(kOffReplySeq, sequence);
}

} // namespace body_multi::depthproto
