/*
 * Checks the JSON form of a studio settings block: defaults, decoding, validation, serialising and
 * the two comparisons. The builders start from a complete valid block and alter one part of its
 * raw text, so a refused input usually has a single cause. decodeFailure and validateFailure turn
 * the exception into its message, which the tables compare with the expected wording. Because the
 * wording tells which check fired, the tests also fix the order in which the checks run.
 */
#include "failure_text.h"
#include "studio/settings/studio_extra.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

using namespace orvane;

namespace {

// The members of a block as raw JSON texts, so a case can change, drop or add any of them.
std::map<std::string, std::string> members() {
    const std::string identity = "[[0,0],[1,1]]";
    return {{"version", "1"},
            {"gamma", "0"},
            {"contrast", "0"},
            {"brightness", "0"},
            {"saturation", "0"},
            {"temperature", "0"},
            {"tint", "0"},
            {"hueShift", "0"},
            {"sharpness", "0"},
            {"opacity", "1"},
            {"multiplyColor", "4294967295"},
            {"addColor", "4278190080"},
            {"curves", "[" + identity + "," + identity + "," + identity + "," + identity + "," + identity + "]"}};
}

// Members written in reverse key order, to show the reader does not care.
std::string text(const std::map<std::string, std::string>& fields) {
    std::string out = "{";
    // The size is above 1 once a member follows the opening brace, so the first member gets no
    // comma.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        out.append(out.size() > 1 ? "," : "").append("\"").append(it->first).append("\":").append(it->second);
    return out + "}";
}

// The raw text goes in as it stands, so a JSON string must bring its own quotes. A key that is not
// yet a member would be added, not replaced.
std::string with(const std::string& key, const std::string& raw) {
    auto fields = members();
    fields[key] = raw;
    return text(fields);
}

// The bad curve defaults to the last of the five, so the reader must get past four good ones
// before it meets the fault.
std::string curvesWith(const std::string& curve, size_t index = 4) {
    std::string out = "[";
    for (size_t k = 0; k < kCurveCount; ++k)
        out += (k ? "," : "") + (k == index ? curve : std::string("[[0,0],[1,1]]"));
    return out + "]";
}

// Spaces x evenly from 0 to 1 at a constant y. The count must be at least 2, because count - 1 is
// the divisor. The six decimals of std::to_string still keep 64 points strictly increasing: the
// first step, 1/63, is written as 0.015873.
std::string points(size_t count) {
    std::string out = "[";
    for (size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(count - 1);
        out.append(i ? "," : "").append("[").append(std::to_string(x)).append(",0.5]");
    }
    return out + "]";
}

std::string decodeFailure(const std::string& input) {
    return test::failureText([&] { decodeStudioExtra(input); });
}

std::string validateFailure(const StudioExtra& extra) {
    return test::failureText([&] { validateStudioExtra(extra); });
}

const std::string kRange = "V4.4 参数必须为范围内有限数值";
const std::string kCurve = "V4.4 曲线必须有限、x严格递增且保留端点";

} // namespace

TEST(StudioExtra, DefaultsAreNeutralAndSerialiseToTheKnownText) {
    const StudioExtra defaults = studioDefaults();
    EXPECT_TRUE(sameStudioExtra(defaults, StudioExtra{}));
    EXPECT_TRUE(neutralStudioExtra(defaults));
    const std::string identity = "[[0.0,0.0],[1.0,1.0]]";
    const std::string curves = identity + "," + identity + "," + identity + "," + identity + "," + identity;
    // Keys come out in alphabetical order. Parameters keep a decimal point even when whole, while
    // the colours and the version are written as integers; a change to either habit alters the
    // stored text.
    const std::string expected = "{\"addColor\":4278190080,\"brightness\":0.0,\"contrast\":0.0,\"curves\":[" + curves +
                                 "],\"gamma\":0.0,\"hueShift\":0.0,\"multiplyColor\":4294967295,\"opacity\":1.0,"
                                 "\"saturation\":0.0,\"sharpness\":0.0,\"temperature\":0.0,\"tint\":0.0,\"version\":1}";
    EXPECT_EQ(serializeStudioExtra(defaults), expected);
    EXPECT_EQ(expected.size(), 318u);
}

TEST(StudioExtra, RoundTripsAnyValidBlock) {
    StudioExtra e;
    e.gamma = -1;
    e.contrast = 0.25;
    e.brightness = 1e-05;
    e.saturation = 0.1;
    e.temperature = -0.3;
    e.tint = 1;
    e.hueShift = -180;
    e.sharpness = 1;
    e.opacity = 0;
    e.multiplyColor = 0x80FF7F00u;
    e.addColor = 0u;
    // Only x has to increase. Here y falls from 1 to 0, and the next curve falls, rises and then
    // stays level.
    e.curves[0] = {{0, 1}, {1, 0}};
    e.curves[2] = {{0, 0.2}, {0.3, 0.1}, {0.5, 0.8}, {1, 0.8}};
    const std::string written = serializeStudioExtra(e);
    // Small values are written with an exponent, and the reader must restore exactly the same
    // double for the comparison below to hold.
    EXPECT_THAT(written, testing::HasSubstr("\"brightness\":1e-05"));
    EXPECT_TRUE(sameStudioExtra(decodeStudioExtra(written), e));
    EXPECT_EQ(serializeStudioExtra(decodeStudioExtra(written)), written);
    // Order and spacing of the input do not matter.
    EXPECT_TRUE(sameStudioExtra(decodeStudioExtra(" \n" + text(members()) + "\t"), studioDefaults()));
}

TEST(StudioExtra, EmptyTextGivesDefaultsAndIntegersReadAsDoubles) {
    EXPECT_TRUE(sameStudioExtra(decodeStudioExtra(""), studioDefaults()));
    const StudioExtra e = decodeStudioExtra(with("gamma", "-1"));
    EXPECT_EQ(e.gamma, -1.0);
    // A colour may be written with a decimal point as long as its value is whole: 4278190335 is
    // 0xFF000000 plus 255.
    EXPECT_EQ(decodeStudioExtra(with("multiplyColor", "4278190335.0")).multiplyColor, 0xFF0000FFu);
    // Negative zero compares equal to zero, so it passes the lower bound and becomes 0.
    EXPECT_EQ(decodeStudioExtra(with("addColor", "-0.0")).addColor, 0u);
    EXPECT_EQ(decodeStudioExtra(with("version", "1")).gamma, 0.0);
    // 64 points is the largest curve accepted; the table of refusals has the same curve with 65.
    EXPECT_EQ(decodeStudioExtra(with("curves", curvesWith(points(64)))).curves[4].size(), 64u);
}

TEST(StudioExtra, RefusesWhatTheFormatForbids) {
    auto fourteen = members();
    fourteen["extra"] = "1";
    auto twelve = members();
    twelve.erase("tint");
    // Swapping one name for another keeps the count at thirteen, so the count check passes and the
    // unknown name is what gets reported.
    auto renamed = members();
    renamed.erase("tint");
    renamed["tinted"] = "0";
    // Order matters in several rows. A block holding only a repeated version is reported as a
    // duplicate, not as incomplete, so duplicates are found before members are counted, and this
    // holds inside nested objects too. The version must be an integer, so 1.0 has the wrong type
    // although other numbers may take either form. For colours the range is one check and
    // wholeness another: 4294967296 is 2^32, one too many, while 1.5 is in range but not whole.
    // 1e400 overflows a double and fails in the parser, before the range check.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version":1,"version":1})", "V4.4 JSON 含重复字段"},
        {text(members()).insert(1, "\"gamma\":0,"), "V4.4 JSON 含重复字段"},
        {with("curves", "[{\"a\":1,\"a\":1}]"), "V4.4 JSON 含重复字段"},
        {text(fourteen), "V4.4 JSON 字段必须完整"},
        {text(twelve), "V4.4 JSON 字段必须完整"},
        {"[1]", "V4.4 JSON 字段必须完整"},
        {"1", "V4.4 JSON 字段必须完整"},
        {text(renamed), "V4.4 JSON 含未知字段"},
        {with("version", "1.0"), "V4.4 JSON 版本类型错误"},
        {with("version", "\"1\""), "V4.4 JSON 版本类型错误"},
        {with("version", "2"), "V4.4 JSON 版本不支持"},
        {with("version", "-1"), "V4.4 JSON 版本不支持"},
        {with("gamma", "\"0\""), "V4.4 参数缺失或数值类型错误"},
        {with("opacity", "null"), "V4.4 参数缺失或数值类型错误"},
        {with("addColor", "true"), "V4.4 参数缺失或数值类型错误"},
        {with("multiplyColor", "4294967296"), kRange},
        {with("multiplyColor", "-1"), kRange},
        {with("multiplyColor", "1.5"), "ABGR 颜色必须为32位无符号整数"},
        {with("curves", "[]"), "V4.4 必须含五条独立曲线"},
        {with("curves", "{}"), "V4.4 必须含五条独立曲线"},
        {with("curves", curvesWith(points(65))), "V4.4 曲线点格式错误"},
        {with("curves", curvesWith("{}", 0)), "V4.4 曲线点格式错误"},
        {with("curves", curvesWith("[[0,0,0],[1,1]]")), "V4.4 曲线点必须为[x,y]有限数值"},
        {with("curves", curvesWith("[[0,\"0\"],[1,1]]")), "V4.4 曲线点必须为[x,y]有限数值"},
        {with("curves", curvesWith("[0,1]")), "V4.4 曲线点必须为[x,y]有限数值"},
        {with("curves", curvesWith("[[0,0]]")), kCurve},
        {with("curves", curvesWith("[[0.1,0],[1,1]]")), kCurve},
        {with("curves", curvesWith("[[0,0],[0.9,1]]")), kCurve},
        {with("curves", curvesWith("[[0,0],[0.5,0.5],[0.5,0.6],[1,1]]")), kCurve},
        {with("curves", curvesWith("[[0,0],[0.6,0.5],[0.5,0.6],[1,1]]")), kCurve},
        {with("curves", curvesWith("[[0,0],[0.5,1.5],[1,1]]")), kCurve},
        {with("hueShift", "180.0001"), kRange},
        {with("gamma", "1.5"), kRange},
        {with("sharpness", "-0.1"), kRange},
        {with("opacity", "1e400"), "V4.4 JSON 格式错误："},
    };
    for (const auto& [input, message] : cases) {
        // Only the start is compared, since a format error carries further detail after the colon.
        EXPECT_THAT(decodeFailure(input), testing::StartsWith(message)) << input;
    }
}

TEST(StudioExtra, SyntaxErrorsAndHostileTextGetTheFormatsMessages) {
    const std::string valid = text(members());
    EXPECT_THAT(decodeFailure(valid + "x"), testing::StartsWith("V4.4 JSON 格式错误："));
    EXPECT_THAT(decodeFailure(valid + "/* c */"), testing::StartsWith("V4.4 JSON 格式错误："));
    EXPECT_THAT(decodeFailure(" "), testing::StartsWith("V4.4 JSON 格式错误："));
    EXPECT_THROW(decodeStudioExtra("{"), std::invalid_argument);
    // Deep nesting must end in the ordinary format error, even though the brackets balance.
    EXPECT_THAT(decodeFailure(std::string(5000, '[') + std::string(5000, ']')),
                testing::StartsWith("V4.4 JSON 格式错误："));
    // Valid JSON nested deeper than a block needs gets a format error too, not the message for a
    // malformed curve.
    EXPECT_THAT(decodeFailure(with("curves", "[[[[[[[[[1]]]]]]]]]")), testing::StartsWith("V4.4 JSON 格式错误："));

    // The size bound counts bytes: exactly 65,536 is read, one more is refused.
    std::string padded = valid;
    // Trailing spaces are legal JSON, so the padding changes the length and nothing else.
    padded.append(kStudioExtraMaxText - padded.size(), ' ');
    EXPECT_EQ(decodeFailure(padded), "");
    EXPECT_EQ(decodeFailure(padded + " "), "V4.4 参数文本超出大小限制");
}

TEST(StudioExtra, ValidationChecksRangesThenCurves) {
    StudioExtra e;
    e.hueShift = 180;
    e.sharpness = 0;
    EXPECT_EQ(validateFailure(e), "");
    e.curves[0] = {{0, 1}, {1, 0}};
    EXPECT_EQ(validateFailure(e), "");
    // The end points are fine here, so the refusal comes from the NaN between them.
    e.curves[3] = {{0, 0}, {0.5, std::numeric_limits<double>::quiet_NaN()}, {1, 1}};
    EXPECT_EQ(validateFailure(e), kCurve);
    e.tint = std::numeric_limits<double>::infinity();
    EXPECT_EQ(validateFailure(e), kRange); // ranges are checked before curves
    // Serialising validates first, so an invalid block never becomes text.
    EXPECT_THROW(serializeStudioExtra(e), std::invalid_argument);
    e = StudioExtra{};
    // Both end points are right, but x = 1 occurs twice and breaks the strict increase.
    e.curves[1] = {{0, 0}, {1, 1}, {1, 1}};
    EXPECT_EQ(validateFailure(e), kCurve);
    e.curves[1] = Curve(65, CurvePoint{});
    EXPECT_EQ(validateFailure(e), kCurve);
}

TEST(StudioExtra, NeutralityAndSamenessAreExact) {
    StudioExtra e;
    // The neutral colour is 0xFF000000, so clearing its top byte is enough to lose neutrality.
    e.addColor = 0x00000000u;
    EXPECT_FALSE(neutralStudioExtra(e));
    e = StudioExtra{};
    // A middle point on the diagonal leaves the mapping unchanged. Neutrality looks at the effect
    // of a curve, sameness at its list of points, so the two answers differ.
    e.curves[2] = {{0, 0}, {0.5, 0.5}, {1, 1}};
    EXPECT_TRUE(neutralStudioExtra(e));
    EXPECT_FALSE(sameStudioExtra(e, StudioExtra{}));
    e.curves[2] = {{0, 0}, {0.5, 0.5}, {0.5, 0.5}, {1, 1}}; // invalid: false, not an error
    EXPECT_FALSE(neutralStudioExtra(e));
    e = StudioExtra{};
    e.opacity = 0.5;
    EXPECT_FALSE(neutralStudioExtra(e));
    e = StudioExtra{};
    // Values are compared as numbers, not as bits: -0.0 equals 0.0, and NaN makes a block differ
    // even from itself.
    e.gamma = -0.0;
    EXPECT_TRUE(sameStudioExtra(e, StudioExtra{}));
    EXPECT_TRUE(neutralStudioExtra(e));
    e.gamma = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(sameStudioExtra(e, e));
}
