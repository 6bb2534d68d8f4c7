#pragma once
// A fixed set of reusable records that the graphics thread fills and hands to a worker thread as
// shared_ptr<const T>, without touching the heap once warm: the shared pointer's control block
// lives inside the record's own slot, and the slot becomes free again only when the last
// reference is gone (the worker dropped the record). A frame that finds every slot still held
// simply has no record to hand over.
//
// One thread fills (acquire, then share); any thread may drop the shared pointers. The slots
// outlive the pool while a handed-out record is still referenced.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace orvane {

template <class T, std::size_t N>
class HandOffPool {
public:
    HandOffPool() : slots_(std::make_shared<Slots>()) {}
    HandOffPool(const HandOffPool&) = delete;
    HandOffPool& operator=(const HandOffPool&) = delete;

    // A record no worker holds any more, to be filled and shared; null when every slot is held.
    // The record keeps whatever it held last (buffers keep their capacity).
    T* acquire() noexcept {
        for (Slot& slot : slots_->slots)
            if (!slot.held.load(std::memory_order_acquire))
                return &slot.value;
        return nullptr;
    }

    // The shared pointer to a record from acquire(); the slot is held until the last copy is gone.
    // Null for a record that is not one of this pool's.
    std::shared_ptr<const T> share(T* record) noexcept {
        Slot* slot = slotOf(record);
        if (!slot)
            return nullptr;
        slot->held.store(true, std::memory_order_relaxed);
        return std::shared_ptr<const T>(record, KeepRecord{}, SlotAllocator<T>{slots_, slot});
    }

    // Slots still held by a worker.
    std::size_t held() const noexcept {
        std::size_t n = 0;
        for (const Slot& slot : slots_->slots)
            n += slot.held.load(std::memory_order_acquire) ? 1u : 0u;
        return n;
    }

private:
    // Room for the shared pointer's control block (pointer, counts, deleter, allocator).
    static constexpr std::size_t kBlockBytes = 128;

    struct Slot {
        T value{};
        std::atomic<bool> held{false};
        alignas(std::max_align_t) std::byte block[kBlockBytes];
    };
    struct Slots {
        std::array<Slot, N> slots;
    };

    // The record itself stays in its slot: releasing the last reference destroys nothing.
    struct KeepRecord {
        void operator()(const T*) const noexcept {}
    };

    // Places the control block in the slot; giving it back is the last thing the releasing thread
    // does with the slot, so marking it free there hands the record back safely. The copy of the
    // allocator that performs the give-back keeps the slots alive until it is done.
    template <class U>
    struct SlotAllocator {
        using value_type = U;
        std::shared_ptr<Slots> owner;
        Slot* slot = nullptr;

        SlotAllocator(std::shared_ptr<Slots> o, Slot* s) noexcept : owner(std::move(o)), slot(s) {}
        template <class V>
        SlotAllocator(const SlotAllocator<V>& other) noexcept : owner(other.owner), slot(other.slot) {}

        U* allocate(std::size_t n) {
            static_assert(sizeof(U) <= kBlockBytes && alignof(U) <= alignof(std::max_align_t),
                          "the shared pointer's control block does not fit its slot");
            if (n != 1)
                throw std::bad_alloc();
            return reinterpret_cast<U*>(slot->block);
        }
        void deallocate(U*, std::size_t) noexcept { slot->held.store(false, std::memory_order_release); }

        template <class V>
        bool operator==(const SlotAllocator<V>& other) const noexcept {
            return slot == other.slot;
        }
    };

    Slot* slotOf(T* record) noexcept {
        for (Slot& slot : slots_->slots)
            if (&slot.value == record)
                return &slot;
        return nullptr;
    }

    std::shared_ptr<Slots> slots_;
};

} // namespace orvane
