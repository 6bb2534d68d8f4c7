#pragma once
// printf-style formatting under the C locale, whatever locale the host process set, for log lines
// that support engineers and tests read as exact text; and a line of bounded length built part
// by part, where the part that does not fit is cut and nothing follows it. A line kept and
// restarted for each text reuses its storage, so writing it on the render thread never allocates.

#include <cstddef>
#include <string>
#include <string_view>

namespace ov::line_b {

[[gnu::format(printf, 1, 2)]] std::string formatC(const char* format, ...);

class BoundedLine {
public:
    // Holds at most capacity - 1 characters (the size of the C buffer it stands for).
    explicit BoundedLine(std::size_t capacity) { restart(capacity); }
    // Empties the line for a new text of at most capacity - 1 characters. The storage is kept:
    // restarting with a capacity no larger than any before allocates nothing.
    void restart(std::size_t capacity);
    void append(std::string_view part);
    // Appends the formatted part (C locale) without making a string of it first.
    [[gnu::format(printf, 2, 3)]] void appendf(const char* format, ...);
    const std::string& text() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }

private:
    std::size_t limit_ = 0;
    bool full_ = false;
    std::string text_;
};

} // namespace ov::line_b
