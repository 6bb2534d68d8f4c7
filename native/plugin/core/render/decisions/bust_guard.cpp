#include "core/render/decisions/bust_guard.h"

#include "core/filter/features.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace ov::line_d {

namespace {

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads decimal numbers the way the C number readers do (leading white space and one sign
// allowed, the longest number taken, "nan" and "inf" understood), but without depending on the
// process locale. Out-of-range values saturate as strtod and strtoll do.
class NumberReader {
public:
    explicit NumberReader(std::string_view text) : text_(text) {}

    std::optional<double> real() {
        const std::string_view token = numberStart();
        double value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (end == token.data())
            return std::nullopt;
        if (error == std::errc::result_out_of_range)
            value = overflowed(token.substr(0, static_cast<size_t>(end - token.data())))
                        ? std::numeric_limits<double>::infinity()
                        : 0.0;
        return finish(end, value);
    }

    std::optional<long long> integer() {
        const std::string_view token = numberStart();
        long long value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (end == token.data())
            return std::nullopt;
        if (error == std::errc::result_out_of_range)
            value = std::numeric_limits<long long>::max();
        if (negative_)
            value = value == std::numeric_limits<long long>::max() ? std::numeric_limits<long long>::min() : -value;
        pos_ = static_cast<size_t>(end - text_.data());
        return value;
    }

    // True when the last number is followed by a comma; steps over it.
    bool comma() {
        if (pos_ < text_.size() && text_[pos_] == ',') {
            ++pos_;
            return true;
        }
        return false;
    }

private:
    // Skips white space and the sign; the rest of the text from the first digit on.
    std::string_view numberStart() {
        size_t at = pos_;
        while (at < text_.size() && space(text_[at]))
            ++at;
        negative_ = false;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
            negative_ = text_[at] == '-';
            ++at;
            if (at < text_.size() && (text_[at] == '+' || text_[at] == '-'))
                return {};
        }
        return text_.substr(at);
    }

    std::optional<double> finish(const char* end, double value) {
        pos_ = static_cast<size_t>(end - text_.data());
        return negative_ ? -value : value;
    }

    // An out-of-range number overflowed unless its exponent is negative (then it underflowed).
    static bool overflowed(std::string_view number) {
        const size_t exponent = number.find_first_of("eE");
        return exponent == std::string_view::npos || exponent + 1 >= number.size() || number[exponent + 1] != '-';
    }

    std::string_view text_;
    size_t pos_ = 0;
    bool negative_ = false;
};

float clamped(double value, double low, double high) {
    return static_cast<float>(std::clamp(value, low, high));
}

// The fields after the first three, in order: a flag (base-10 integer, non-zero is true) or a
// float clamped to its range.
struct OptionalField {
    bool BustGuardTune::*flag;
    float BustGuardTune::*real;
    double low;
    double high;
};

constexpr OptionalField kOptionalFields[] = {
    {&BustGuardTune::trackedPoints, nullptr, 0, 0},  {nullptr, &BustGuardTune::pointTime, 0, 1},
    {nullptr, &BustGuardTune::speedLimit, 0, 100},   {&BustGuardTune::softSwitch, nullptr, 0, 0},
    {nullptr, &BustGuardTune::shiftTime, 0.01, 1},   {&BustGuardTune::segmentLimit, nullptr, 0, 0},
    {nullptr, &BustGuardTune::releaseTime, 0.01, 5}, {nullptr, &BustGuardTune::reach, 0, 0.2},
};

// Reads each further field while the previous number ends in a comma; stops at the first one
// missing or NaN, leaving the rest at their defaults.
void readOptionalFields(NumberReader& reader, BustGuardTune& tune) {
    for (const OptionalField& field : kOptionalFields) {
        if (!reader.comma())
            return;
        if (field.flag) {
            const std::optional<long long> value = reader.integer();
            if (!value)
                return;
            tune.*field.flag = *value != 0;
        } else {
            const std::optional<double> value = reader.real();
            if (!value || std::isnan(*value))
                return;
            tune.*field.real = clamped(*value, field.low, field.high);
        }
    }
}

} // namespace

BustGuardTune parseBustGuardTune(std::string_view text) {
    NumberReader reader(text);
    const std::optional<double> floor = reader.real();
    if (!floor || !reader.comma())
        return {};
    const std::optional<double> gain = reader.real();
    if (!gain || !reader.comma())
        return {};
    const std::optional<long long> steps = reader.integer();
    if (!steps || std::isnan(*floor) || std::isnan(*gain))
        return {};
    BustGuardTune tune;
    tune.bandFloor = clamped(*floor, 0.02, 0.6);
    tune.bandGain = clamped(*gain, 0, 2);
    tune.flowSteps = *steps < 2 ? 1 : 2;
    readOptionalFields(reader, tune);
    return tune;
}

BustGuardTune parseBustGuardTune(const char* text) {
    if (!text)
        return {};
    return parseBustGuardTune(std::string_view(text));
}

const BustGuardTune& bustGuardTune() {
    static const BustGuardTune tune = parseBustGuardTune(std::getenv("OV_BUST_GUARD_TUNE"));
    return tune;
}

bool bustGenderFree() {
    return ov::base::featureEnabled("line_d_bust");
}

bool bustGuardEnabled() {
    return ov::base::featureEnabled("line_d_bust") && ov::base::featureEnabled("line_d_bust_guard");
}

body_shape::GuardTune trackerTune(const BustGuardTune& tune) {
    body_shape::GuardTune out;
    out.bandFloor = tune.bandFloor;
    out.bandCoef = tune.bandGain;
    out.steps = tune.flowSteps;
    out.holdArms = tune.trackedPoints ? 1 : 0;
    out.armTau = tune.pointTime;
    out.speedLimit = tune.speedLimit;
    out.tipBlend = tune.softSwitch ? 1 : 0;
    out.tipTau = tune.shiftTime;
    out.clearance = tune.segmentLimit ? 1 : 0;
    out.releaseTau = tune.releaseTime;
    out.lead = tune.reach;
    return out;
}

} // namespace ov::line_d
