#pragma once
// A fixed ring of log line buffers handed from any thread to one reader: a writer copies its line
// into a free slot without locking or allocating, the reader takes the lines in the order their
// slots were claimed. Each slot carries a sequence number that says whose turn it is (bounded
// queue of slots claimed by a shared counter).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvane::render_lines {

class LineRing {
public:
    static constexpr size_t kSlots = 32;
    static constexpr size_t kLineBytes = 4096; // the longest line the road writes is shorter

    LineRing() noexcept {
        for (size_t i = 0; i < kSlots; ++i)
            slots_[i].sequence.store(i, std::memory_order_relaxed);
    }
    LineRing(const LineRing&) = delete;
    LineRing& operator=(const LineRing&) = delete;

    // Copies text into the next free slot. False, with nothing stored, when every slot is taken or
    // the text does not fit one.
    bool push(std::string_view text) noexcept {
        if (text.size() > kLineBytes)
            return false;
        uint64_t position = head_.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &slots_[position % kSlots];
            const uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<int64_t>(sequence - position);
            if (lead == 0) {
                if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                    break;
            } else if (lead < 0) {
                return false; // the reader has not freed this slot yet
            } else {
                position = head_.load(std::memory_order_relaxed);
            }
        }
        std::memcpy(slot->text.data(), text.data(), text.size());
        slot->length = text.size();
        slot->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    // Reader only: calls take(std::string_view line) for every line stored, in order, up to the
    // first slot still being written; returns how many.
    template <class Take>
    size_t drain(Take&& take) {
        size_t taken = 0;
        for (;;) {
            Slot& slot = slots_[tail_ % kSlots];
            if (slot.sequence.load(std::memory_order_acquire) != tail_ + 1)
                return taken;
            take(std::string_view(slot.text.data(), slot.length));
            slot.sequence.store(tail_ + kSlots, std::memory_order_release);
            ++tail_;
            ++taken;
        }
    }

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0};
        size_t length = 0;
        std::array<char, kLineBytes> text{};
    };
    std::array<Slot, kSlots> slots_;
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) uint64_t tail_ = 0;
};

} // namespace orvane::render_lines
