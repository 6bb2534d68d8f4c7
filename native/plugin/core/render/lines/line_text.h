#pragma once
// A log line formatted into fixed storage, so the render thread can write its statistics lines
// without touching the heap.

#include <array>
#include <string_view>

namespace orvane::render_lines {

struct LineText {
    std::array<char, 2048> text{};

    const char* c_str() const noexcept { return text.data(); }
    std::string_view view() const noexcept { return text.data(); }
    bool empty() const noexcept { return text[0] == '\0'; }
};

} // namespace orvane::render_lines
