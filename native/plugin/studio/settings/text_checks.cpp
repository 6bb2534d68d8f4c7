/*
 * Scans text byte by byte for the first fault in its UTF-8, turns that fault into a failure
 * message, and trims ASCII white space. The scan decodes each sequence to its code point before
 * judging the value, and validUtf8 only maps the result to a message. Nothing is kept between
 * calls, so their order does not matter.
 */
#include "studio/settings/text_checks.h"

#include "studio/settings/fail.h"

#include <cstdint>

namespace orvane {

namespace {

bool invisible(uint32_t point) {
    return point == 0x2028 || point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

Utf8Fault firstUtf8Fault(std::string_view text, bool refuseInvisible) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                return Utf8Fault::Control;
            ++i;
            continue;
        }
        size_t length;
        uint32_t point;
        // Leads 0xC0 and 0xC1 could only begin over-long two-byte forms, so they end as Malformed
        // and the overlong test below needs lengths 3 and 4 only.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            return Utf8Fault::Malformed;
        }
        // i is below size here, so the subtraction cannot wrap, and the loop below stays inside
        // the text.
        if (size - i < length)
            return Utf8Fault::Malformed;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if (next < 0x80 || next > 0xBF)
                return Utf8Fault::Malformed;
            point = (point << 6) | (next & 0x3Fu);
        }
        // E0 80 AF is well formed byte by byte but decodes to 0x2F, below 0x800, so it counts as
        // over-long.
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        const bool c1Control = point >= 0x80 && point <= 0x9F;
        const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
        if (overlong || c1Control || surrogate || point > 0x10FFFF || (refuseInvisible && invisible(point)))
            return Utf8Fault::Forbidden;
        i += length;
    }
    return Utf8Fault::None;
}

void validUtf8(std::string_view text) {
    // refuseInvisible stays false here, so a mark such as U+FEFF passes.
    switch (firstUtf8Fault(text)) {
    case Utf8Fault::None:
        return;
    case Utf8Fault::Control:
        fail("文字含控制字符");
    case Utf8Fault::Malformed:
        fail("文字不是有效 UTF-8");
    case Utf8Fault::Forbidden:
        fail("文字不是有效 UTF-8 或含控制字符");
    }
}

std::string trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isAsciiSpace(text[begin]))
        ++begin;
    // Text of white space alone leaves begin equal to end, which stops this loop at once and gives
    // an empty string.
    while (end > begin && isAsciiSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

} // namespace orvane
