/*
 * Checks and normalises profile names, and supplies two small text helpers, for time stamps and
 * for cuts at a byte limit.
 */
#include "profiles/profile_name.h"

#include "studio/settings/fail.h"
#include "studio/settings/text_checks.h"

#include <ctime>

namespace orvane::anchor {

std::string validName(std::string_view name) {
    if (name.empty())
        fail("名字不能为空");
    // Runs on the untrimmed name, so a faulty character at either end is refused, not cut off.
    // Each fail throws, so the cases need no break.
    switch (firstUtf8Fault(name, /*refuseInvisible=*/true)) {
    case Utf8Fault::None:
        break;
    case Utf8Fault::Control:
        fail("名字含控制字符");
    case Utf8Fault::Malformed:
        fail("名字不是有效 UTF-8");
    case Utf8Fault::Forbidden:
        fail("名字含不可见或控制字符");
    }
    std::string trimmed = trim(name);
    if (trimmed.empty())
        fail("名字不能为空");
    // Counted in bytes: 16 characters of 3 bytes each reach 48.
    if (trimmed.size() > kNameMaxBytes)
        fail("名字太长（最多 16 个字）");
    if (trimmed.find_first_of("/\\:*?\"<>|") != std::string::npos)
        fail("名字不能含 / \\ : * ? \" < > |");
    return trimmed;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm broken{};
    gmtime_r(&now, &broken);
    char buffer[32];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &broken);
    return std::string(buffer, length);
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text[end] is the first byte left out. "a名" (4 bytes) cut at 3 steps back from 3 to 1 and
    // gives "a".
    size_t end = maxBytes;
    // Step back over following bytes (10xxxxxx) to the start of the character that was cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace orvane::anchor
