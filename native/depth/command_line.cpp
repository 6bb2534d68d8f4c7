// The depth helper's command-line reader.

#include "depth/command_line.h"

#include <cctype>
#include <limits>

namespace gauge {

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character: " 12ab" gives 12. Text without digits gives 0.
long long parseProcessId(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Below this limit, value * 10 + 9 still fits a long long. Once the value reaches it, further
    // digits are dropped, so a very long number cannot overflow.
    constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 1;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kLimit) {
            value = value * 10 + (text[i] - '0');
        }
    }
    return negative ? -value : value;
}

std::optional<Arguments> parseArguments(std::span<const char* const> args) {
    Arguments result;
    // Options come in name and value pairs. A name without a value refuses the whole line; a
    // repeated option keeps its last value.
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (args[i] == nullptr || i + 1 >= args.size() || args[i + 1] == nullptr) {
            return std::nullopt;
        }
        const std::string option = args[i];
        const std::string value = args[i + 1];
        if (option == "--shm") {
            result.shm = value;
        } else if (option == "--dir") {
            result.dir = value;
        } else if (option == "--parent") {
            result.parent = parseProcessId(value);
        } else {
            return std::nullopt;
        }
    }
    // A parent without digits parses to 0, so it is refused here along with negative ids.
    if (result.shm.empty() || result.dir.empty() || result.parent <= 0) {
        return std::nullopt;
    }
    return result;
}

} // namespace gauge
