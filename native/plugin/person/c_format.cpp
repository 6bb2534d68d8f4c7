// Formatting under the C locale through a thread-local locale switch.
#include "person/c_format.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace ov::line_b {
namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches this thread to the C locale for its lifetime.
class CLocaleScope {
public:
    CLocaleScope() : previous_(cLocale() ? uselocale(cLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CLocaleScope() {
        if (previous_)
            uselocale(previous_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

} // namespace

std::string formatC(const char* format, ...) {
    const CLocaleScope scope;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (size > 0) {
        text.resize(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(size));
    }
    va_end(again);
    return text;
}

void BoundedLine::restart(std::size_t capacity) {
    limit_ = capacity > 0 ? capacity - 1 : 0;
    full_ = false;
    text_.clear();
    text_.reserve(limit_);
}

void BoundedLine::appendf(const char* format, ...) {
    if (full_)
        return;
    // No part is longer than the longest line; a longer one is cut to the room left anyway.
    char part[1024];
    const CLocaleScope scope;
    va_list args;
    va_start(args, format);
    const int size = std::vsnprintf(part, sizeof part, format, args);
    va_end(args);
    if (size > 0)
        append(std::string_view(part, std::min(static_cast<std::size_t>(size), sizeof part - 1)));
}

void BoundedLine::append(std::string_view part) {
    if (full_)
        return;
    const std::size_t room = limit_ - text_.size();
    if (part.size() > room) {
        text_.append(part, 0, room);
        full_ = true;
        return;
    }
    text_ += part;
}

} // namespace ov::line_b
