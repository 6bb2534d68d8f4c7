// Building the beauty maps and the plan's beauty digest.
#include "person/beauty_maps.h"

#include "person/person_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace ov::line_b {
namespace {

// The running FNV-1a hash of the value digest, fed one number at a time: each number times 1000,
// rounded half away from zero, as the four bytes of a 32-bit integer, least significant first.
class RunningDigest {
public:
    // 0.25 is fed as 250, the bytes 250, 0, 0, 0. Values outside the 32-bit range stop at its ends
    // and NaN or infinity counts as 0, because casting them to an integer would be undefined.
    void feed(double v) {
        const double scaled = std::round(v * 1000.0);
        const double bounded = std::isfinite(scaled) ? std::clamp(scaled, -2147483648.0, 2147483647.0) : 0.0;
        const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(bounded));
        for (int k = 0; k < 4; ++k) {
            hash_ ^= (bits >> (8 * k)) & 0xffu;
            hash_ *= 16777619u;
        }
    }
    // A 32-bit digest as two numbers: its low and its high 16 bits.
    void feedDigest(std::uint32_t d) {
        // Each half is at most 65535 and becomes 65535000, which fits in 32 bits. Fed whole, a
        // large digest would hit the clamp and different digests would hash alike.
        feed(double(d & 0xffffu));
        feed(double(d >> 16));
    }
    std::uint32_t value() const { return hash_; }

private:
    std::uint32_t hash_ = 2166136261u;
};

} // namespace

// Feeds the active flag, the slots in their order and then the rest values. Face positions are not
// part of the sum, so a moved face does not show in it.
std::uint32_t beautyPlanSum(const ApplyFrame& frame) {
    RunningDigest d;
    d.feed(frame.active ? 1 : 0);
    for (const SlotApply& s : frame.slots) {
        d.feed(s.person);
        d.feed(s.track);
        d.feed(s.source);
        d.feed(s.profile);
        d.feedDigest(beautyDigest(s.params));
    }
    d.feed(frame.restSource);
    d.feed(frame.restProfile);
    d.feedDigest(beautyDigest(frame.rest));
    return d.value();
}

BeautyMaps beautyMaps(const std::vector<ov::base::Rect>& faces, const ApplyFrame& frame, float aspect,
                      std::int32_t size) {
    BeautyMapBuilder builder;
    // The builder dies here, so its maps are moved out instead of copied.
    return std::move(builder.build(faces, frame, aspect, size));
}

BeautyMaps& BeautyMapBuilder::build(const std::vector<ov::base::Rect>& faces, const ApplyFrame& frame, float aspect,
                                    std::int32_t size) {
    BeautyMaps& maps = maps_;
    maps.size = 0;
    maps.mapA.clear();
    maps.mapB.clear();
    maps.mapC.clear();
    maps.tags.clear();
    // This exit leaves size 0 and all lists empty.
    if (!frame.active || size <= 0 || faces.empty())
        return maps;
    facesToSlots(faces, frame.slots, match_);
    const std::vector<std::int32_t>& slotOf = match_.ofFace;
    std::vector<std::array<float, 10>>& values = values_;
    values.assign(faces.size(), {});
    maps.tags.resize(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        PickTag& tag = maps.tags[i];
        tag = PickTag{};
        tag.valid = true;
        if (slotOf[i] >= 0) {
            const SlotApply& slot = frame.slots[std::size_t(slotOf[i])];
            values[i] = beautyValues(slot.params);
            tag.matched = true;
            tag.track = slot.track;
            tag.person = slot.person;
            tag.source = slot.source;
            tag.profile = slot.profile;
            // The checksum covers headingTo(slot), while the blended values come from slot.params.
            tag.checksum = beautyDigest(headingTo(slot));
        } else {
            values[i] = beautyValues(frame.rest);
            tag.source = frame.restSource;
            tag.profile = frame.restProfile;
            tag.checksum = beautyDigest(frame.rest);
        }
    }
    maps.size = size;
    const std::size_t pixels = std::size_t(size) * std::size_t(size);
    maps.mapA.assign(4 * pixels, 0.0f);
    maps.mapB.assign(4 * pixels, 0.0f);
    maps.mapC.assign(4 * pixels, 0.0f);
    // A zero, negative or NaN aspect counts as square.
    const double a = aspect > 0 ? double(aspect) : 1.0;
    for (std::int32_t j = 0; j < size; ++j) {
        for (std::int32_t k = 0; k < size; ++k) {
            // Pixel centres, with x stretched by the aspect so that distances compare in both
            // directions: at size 4 and aspect 2, column 0 lies at 0.125 * 2 = 0.25.
            const double px = (k + 0.5) / size * a, py = (j + 0.5) / size;
            std::array<double, 10> sum{};
            double weights = 0;
            std::size_t nearest = 0;
            double nearestR = 0, nearestX = 0;
            for (std::size_t i = 0; i < faces.size(); ++i) {
                const ov::base::Rect& f = faces[i];
                const double fx = f.x, fy = f.y, fw = f.w, fh = f.h;
                const double cx = a * (fx + fw / 2.0), cy = fy + fh / 2.0;
                // Distance is in units of 1.2 face widths and the weight falls with its fourth
                // power: faces at r 1 and 2 weigh about 1 and 1/16, so the nearer one gives 94
                // percent. The small term in the weight keeps it finite at a face's centre.
                const double r = std::hypot(px - cx, py - cy) / std::max(1.2 * fw * a, 0.001);
                const double w = 1.0 / (r * r * r * r + 0.000001);
                for (std::size_t v = 0; v < 10; ++v)
                    sum[v] += w * double(values[i][v]);
                weights += w;
                // Near-equal distances go to the face further left, so a tie is not settled by the
                // order of the faces.
                if (i == 0 || r < nearestR - 0.000000001 || (std::abs(r - nearestR) <= 0.000000001 && cx < nearestX)) {
                    nearest = i;
                    nearestR = r;
                    nearestX = cx;
                }
            }
            const auto avg = [&](std::size_t v) { return static_cast<float>(sum[v] / weights); };
            const std::size_t at = 4 * (std::size_t(j) * std::size_t(size) + std::size_t(k));
            // Beauty values: corrections y z w (0..2), style mode y z (3..5), extras (6..9).
            maps.mapA[at] = avg(0);
            maps.mapA[at + 1] = avg(1);
            maps.mapA[at + 2] = avg(2);
            maps.mapA[at + 3] = avg(4);
            for (std::size_t v = 0; v < 4; ++v)
                maps.mapB[at + v] = avg(6 + v);
            // A mode is a choice and not an amount, so it is copied from the nearest face;
            // averaging 1 and 3 would give 2, a different mode.
            maps.mapC[at] = values[nearest][3];
            maps.mapC[at + 1] = avg(5);
            // The third float stays 0 from the assign above.
            maps.mapC[at + 3] = 1.0f;
        }
    }
    return maps;
}

} // namespace ov::line_b
