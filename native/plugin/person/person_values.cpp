// Value groups of a person and their digests.
#include "person/person_values.h"

#include <algorithm>

namespace ov::line_b {

// Lays out groups of a person's values in fixed-order float arrays and digests them, paramSum
// building on bodyValues, so the places given here decide what each digest covers.
std::array<float, 9> bodyValues(const PersonParams& p) {
    std::array<float, 9> out{};
    std::copy(p.bodyAmount.begin(), p.bodyAmount.end(), out.begin());
    out[4] = p.bodyAmount2;
    std::copy(p.bodyAmount3.begin(), p.bodyAmount3.end(), out.begin() + 5);
    return out;
}

std::array<float, 10> beautyValues(const PersonParams& p) {
    std::array<float, 10> out{};
    std::copy(p.corrections.begin(), p.corrections.end(), out.begin());
    std::copy(p.style.begin(), p.style.end(), out.begin() + 3);
    std::copy(p.beautyExtras.begin(), p.beautyExtras.end(), out.begin() + 6);
    return out;
}

std::uint32_t paramSum(const PersonParams& p) {
    // Shape fills places 0 to 99 and the nine body values 100 to 108, hence 109.
    std::array<float, 109> values{};
    std::copy(p.shape.begin(), p.shape.end(), values.begin());
    const std::array<float, 9> body = bodyValues(p);
    std::copy(body.begin(), body.end(), values.begin() + 100);
    return valueDigest(values);
}

std::uint32_t makeupItemsSum(const std::array<float, 9>& makeup) {
    std::array<float, 7> items{};
    // Skipping the first two strengths leaves seven, so makeup[2] lands in items[0] and makeup[8]
    // in items[6].
    std::copy(makeup.begin() + 2, makeup.end(), items.begin());
    return makeupSum(items);
}

} // namespace ov::line_b
