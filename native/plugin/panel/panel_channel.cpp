// Bounding, converting and dispatching one web message of the page.
#include "panel/panel_channel.h"

#include "panel/panel_json.h"
#include "studio/settings/fail.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace orvane {
namespace {

// Overwrites a message buffer when it goes out of scope.
struct WipedText {
    std::string text;
    // OPENSSL_cleanse is used because a compiler may drop an ordinary overwrite of memory that is
    // about to be freed.
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Writes the shortest UTF-8 form but checks nothing, so the caller must pass no surrogate and
// nothing above U+10FFFF. U+20AC, for example, becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out.push_back(char(point));
    } else if (point < 0x800) {
        out.push_back(char(0xC0 | (point >> 6)));
        out.push_back(char(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.push_back(char(0xE0 | (point >> 12)));
        out.push_back(char(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (point & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (point >> 18)));
        out.push_back(char(0x80 | ((point >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((point >> 6) & 0x3F)));
        out.push_back(char(0x80 | (point & 0x3F)));
    }
}

} // namespace

bool embeddedWideBounded(const char16_t* text, size_t limit) noexcept {
    if (!text)
        return false;
    // Index limit is included because the NUL may follow exactly limit units; the scan stops
    // there, so longer text is not read further.
    for (size_t i = 0; i <= limit; ++i) {
        if (text[i] == u'\0')
            return true;
    }
    return false;
}

std::string narrow(std::u16string_view text) {
    std::string out;
    try {
        // Three bytes per unit is the worst case (a surrogate pair needs four for two units), so
        // the appends never reallocate and leave no outgrown copy of the message in freed memory.
        out.reserve(text.size() * 3);
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t unit = text[i];
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                    fail("消息文字无效");
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
                // Steps over the low half, which the next round would otherwise refuse as
                // unpaired.
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                fail("消息文字无效");
            } else {
                appendUtf8(out, unit);
            }
        }
    } catch (const std::invalid_argument&) {
        // Keeps the sentence already chosen; other failures are turned into the same type below,
        // so callers catch just one.
        throw;
    } catch (...) {
        fail("消息文字转换失败");
    }
    return out;
}

std::u16string wide(std::string_view text) {
    std::u16string out;
    try {
        out.reserve(text.size());
        for (size_t i = 0; i < text.size();) {
            char32_t point = 0;
            // Surrogates and values above U+10FFFF are refused here, so the split below always
            // yields a valid pair.
            const size_t length = utf8SequenceAt(text, i, point);
            if (length == 0)
                fail("文字不是有效UTF-8");
            if (point >= 0x10000) {
                out.push_back(char16_t(0xD800 + ((point - 0x10000) >> 10)));
                out.push_back(char16_t(0xDC00 + ((point - 0x10000) & 0x3FF)));
            } else {
                out.push_back(char16_t(point));
            }
            i += length;
        }
    } catch (const std::invalid_argument&) {
        throw;
    } catch (...) {
        fail("文字转换失败");
    }
    return out;
}

bool messageText(EmbeddedBridge& bridge, PanelChannel& channel, const char16_t* source, const char16_t* text) {
    // Must come before narrow, whose string_view argument is built by scanning for the NUL and may
    // not be null. The reply carries id 0 because the message has not been parsed yet.
    if (!embeddedWideBounded(source, kPanelSourceMaxUnits) || !embeddedWideBounded(text, kPanelMessageMaxUnits)) {
        channel.postReply(bridge.snapshot(0, "rejected", "消息来源或大小超出工作台限制"));
        return true;
    }
    std::string sourceText;
    WipedText message;
    try {
        sourceText = narrow(source);
        message.text = narrow(text);
    } catch (const std::invalid_argument&) {
        return false;
    }
    EmbeddedReply reply = bridge.dispatch(sourceText, message.text);
    // An empty action means the bridge has finished the request. Otherwise nothing is posted here,
    // because the queued action sends the reply.
    if (reply.action.empty())
        channel.postReply(std::move(reply.reply));
    else
        channel.queueAction(std::move(reply));
    return true;
}

} // namespace orvane
