// libFuzzer target: the depth exchange block as a misbehaving helper could leave it. The input's
// first 60 bytes are the block's header fields, the rest the start of the map area. Reading the
// reply must never crash; a taken reply must hold exactly width x height values (both at least 1,
// the product within the map area) copied from the block, and an error word must drop the reply.
// The helper-side reads of the same block must stay within their limits too.
#include "shared/depth_exchange/block_fields.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace dp = body_multi::depthproto;

void require(bool condition) {
    if (!condition)
        std::abort();
}

std::vector<std::uint32_t>& blockWords() {
    static std::vector<std::uint32_t> words(dp::kBlockSize / 4, 0);
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& words = blockWords();
    auto* base = reinterpret_cast<std::byte*>(words.data());
    std::memset(base, 0, dp::kZeroedEnd);
    const std::size_t header = std::min(size, dp::kZeroedEnd);
    std::memcpy(base, data, header);
    const std::size_t mapBytes = std::min(size - header, dp::kMapCapacity * sizeof(float));
    std::memcpy(base + dp::kOffMap, data + header, mapBytes);
    const dp::BlockView block(base);

    const std::uint32_t sequence = block.loadU32(dp::kOffRequestSeq);
    const dp::ReplyRead read = dp::readReply(block, sequence);
    const bool answered = block.loadU32(dp::kOffReplySeq) == sequence;
    switch (read.status) {
    case dp::ReplyStatus::NotYet:
        require(!answered);
        break;
    case dp::ReplyStatus::Dropped:
        require(answered);
        require(block.loadU32(dp::kOffError) != 0 ||
                !dp::mapSizeAccepted(block.loadU32(dp::kOffMapWidth), block.loadU32(dp::kOffMapHeight)));
        break;
    case dp::ReplyStatus::Taken: {
        require(answered && block.loadU32(dp::kOffError) == 0);
        const auto& reply = read.reply;
        require(reply.mapWidth >= 1 && reply.mapHeight >= 1);
        const std::size_t count = static_cast<std::size_t>(reply.mapWidth) * static_cast<std::size_t>(reply.mapHeight);
        require(count <= dp::kMapCapacity && reply.map.size() == count);
        require(static_cast<std::uint32_t>(reply.mapWidth) == block.loadU32(dp::kOffMapWidth));
        require(static_cast<std::uint32_t>(reply.mapHeight) == block.loadU32(dp::kOffMapHeight));
        require(std::memcmp(reply.map.data(), block.map(), count * sizeof(float)) == 0);
        break;
    }
    }

    // The helper's view of the same fields: a request it would serve has a frame inside the
    // frame area.
    const dp::Request request = dp::readRequest(block);
    if (dp::frameSizeAccepted(request.width, request.height))
        require(static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height) * 3 <=
                dp::kFrameCapacity);
    return 0;
}
