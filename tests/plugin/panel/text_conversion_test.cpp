// The strict conversions between the page's UTF-8 text and the panel host's UTF-16 text: each
// failure answers its own text, an invalid text and a conversion that cannot be made alike.
// Its own program: it replaces the global operator new to fail the conversion's allocation.
#include "panel/panel_channel.h"

#include "failing_allocation.h"
#include "failure_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orvane {
namespace {

TEST(TextConversion, EachFailureAnswersItsOwnText) {
    // Built from units, not concatenated (GCC 12 at -O3 raises a false -Wrestrict inside operator+).
    const std::u16string unpaired{u'a', char16_t(0xDC00), u'b'};
    const std::u16string lonelyHigh{u'a', char16_t(0xD83D)};
    const std::u16string fine = u"码🙂";
    const std::u16string longWide(40, u'码'); // longer than a string holds without allocating
    const std::string longUtf8(40, 'a');
    const struct {
        const char* what;
        std::function<void()> convert;
        const char* answer;
    } cases[] = {
        {"unpaired low surrogate", [&] { narrow(unpaired); }, "消息文字无效"},
        {"high surrogate at the end", [&] { narrow(lonelyHigh); }, "消息文字无效"},
        {"no memory for the UTF-8 text",
         [&] {
             const test::FailingAllocation failing(1);
             narrow(longWide);
         },
         "消息文字转换失败"},
        {"truncated sequence", [] { wide("a\xE7\xA0"); }, "文字不是有效UTF-8"},
        {"encoded surrogate", [] { wide("\xED\xA0\x80"); }, "文字不是有效UTF-8"},
        {"no memory for the UTF-16 text",
         [&] {
             const test::FailingAllocation failing(1);
             wide(longUtf8);
         },
         "文字转换失败"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::failureText(c.convert), c.answer) << c.what;
    EXPECT_EQ(narrow(fine), "码🙂");
    EXPECT_EQ(wide("码🙂"), fine);
}

} // namespace
} // namespace orvane
