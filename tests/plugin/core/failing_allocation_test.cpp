// The allocation-failure walker's replaced operator new: whatever form makes an allocation (plain,
// array, nothrow, aligned), the armed one fails and the others give memory that goes back through
// the matching delete (in a sanitizer build its allocator checks every pair).
#include "failing_allocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

using orvane::test::FailingAllocation;

constexpr size_t kSize = 40;
constexpr std::align_val_t kAlignment{64};

// Keeps the compiler from dropping an allocation whose memory nothing reads.
void* kept(void* memory) {
    asm volatile("" : : "g"(memory) : "memory");
    return memory;
}

struct Form {
    const char* name;
    void* (*allocate)();
    void (*release)(void*);
    bool nothrow;
    size_t alignment;
};

const Form kForms[] = {
    {"new", [] { return kept(::operator new(kSize)); }, [](void* p) { ::operator delete(p); }, false, 1},
    {"new[]", [] { return kept(::operator new[](kSize)); }, [](void* p) { ::operator delete[](p); }, false, 1},
    {"sized delete", [] { return kept(::operator new(kSize)); }, [](void* p) { ::operator delete(p, kSize); },
     false, 1},
    // A library's nothrow new whose memory a plain delete gives back.
    {"nothrow new", [] { return kept(::operator new(kSize, std::nothrow)); }, [](void* p) { ::operator delete(p); },
     true, 1},
    {"nothrow new[]", [] { return kept(::operator new[](kSize, std::nothrow)); },
     [](void* p) { ::operator delete[](p); }, true, 1},
    {"aligned new", [] { return kept(::operator new(kSize, kAlignment)); },
     [](void* p) { ::operator delete(p, kAlignment); }, false, 64},
    {"aligned new[]", [] { return kept(::operator new[](kSize, kAlignment)); },
     [](void* p) { ::operator delete[](p, kAlignment); }, false, 64},
    {"aligned sized delete", [] { return kept(::operator new(kSize, kAlignment)); },
     [](void* p) { ::operator delete(p, kSize, kAlignment); }, false, 64},
    {"aligned nothrow new", [] { return kept(::operator new(kSize, kAlignment, std::nothrow)); },
     [](void* p) { ::operator delete(p, kAlignment); }, true, 64},
};

TEST(FailingAllocationForms, EachFormFailsWhenArmedAndPairsWithItsDelete) {
    for (const Form& form : kForms) {
        void* memory = form.allocate();
        ASSERT_NE(memory, nullptr) << form.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % form.alignment, 0u) << form.name;
        form.release(memory);

        void* failed = nullptr;
        bool threw = false;
        bool fired = false;
        {
            const FailingAllocation failing(1);
            try {
                failed = form.allocate();
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = failing.fired();
        }
        EXPECT_TRUE(fired) << form.name;
        EXPECT_EQ(failed, nullptr) << form.name;
        EXPECT_EQ(threw, !form.nothrow) << form.name;
        if (failed)
            form.release(failed);
    }
}

} // namespace
