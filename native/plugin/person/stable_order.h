#pragma once
// Orders a short list in place, keeping equal elements in their order: an insertion sort, which
// needs none of the buffer std::stable_sort takes from the heap. For the handful of people a frame
// holds, on the render thread.

#include <cstddef>
#include <utility>
#include <vector>

namespace ov::base {

template <typename T, typename Before>
void stableOrder(std::vector<T>& items, Before before) {
    for (std::size_t i = 1; i < items.size(); ++i)
        for (std::size_t j = i; j > 0 && before(items[j], items[j - 1]); --j)
            std::swap(items[j], items[j - 1]);
}

} // namespace ov::base
