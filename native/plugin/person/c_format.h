#pragma once
// printf-style formatting under the C locale, whatever locale the host process set, for log lines
// that support engineers and tests read as exact text; and a line of bounded length built part
// by part, where the part that does not fit is cut and nothing follows it.

#include <cstddef>
#include <string>

namespace ov::line_b {

[[gnu::format(printf, 1, 2)]] std::string formatC(const char* format, ...);

class BoundedLine {
public:
    // Holds at most capacity - 1 characters (the size of the C buffer it stands for).
    explicit BoundedLine(std::size_t capacity) : limit_(capacity > 0 ? capacity - 1 : 0) {}
    void append(const std::string& part);
    const std::string& text() const { return text_; }

private:
    std::size_t limit_;
    bool full_ = false;
    std::string text_;
};

} // namespace ov::line_b
