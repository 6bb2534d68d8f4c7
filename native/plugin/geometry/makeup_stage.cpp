// The makeup stage of one geometry-worker frame: the material's patches blended for the current
// amounts (kept while they stay the same; per person under a plan, one blend per set of amounts)
// and one tile drawn for each of the six widest faces, a person's skin mask scaled to his or her
// base amount.
#include "geometry/makeup/makeup_tile.h"
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane {
namespace {

constexpr std::size_t kMaxTiles = 6;
constexpr std::size_t kPersonCacheLimit = 9;
constexpr std::size_t kBaseChannel = 4; // base among the seven channel amounts

// A person's seven channel amounts (lip .. contour) of the nine makeup values.
std::array<float, 7> channels(const ov::line_b::PersonParams& params) {
    std::array<float, 7> out{};
    std::copy(params.makeup.begin() + 2, params.makeup.end(), out.begin());
    return out;
}

// Amounts as a cache key: a NaN is off (0), so keys always order strictly.
std::array<float, 7> keyOf(std::array<float, 7> values) {
    for (float& v : values)
        if (std::isnan(v))
            v = 0.0f;
    return values;
}

// The base smoothing strength an amount stands for.
float baseStrength(const makeup::Data& material, float amount) {
    const auto& t = material.tuning;
    return makeup::blendStages({t[6], t[7], t[8], t[9]}, std::clamp(amount, 0.0f, 100.0f));
}

// The face's landmarks as floats, a held face moved along its motion for at most 0.1 s.
std::vector<float> tileLandmarks(const smooth_face::Face& face, double t) {
    double dx = 0.0, dy = 0.0;
    if (face.held) {
        double d = t - face.lastTime;
        d = d > 0.0 ? std::min(d, 0.1) : 0.0;
        dx = d * face.translationVelocity[0];
        dy = d * face.translationVelocity[1];
    }
    std::vector<float> points;
    points.reserve(2 * face.points.size());
    for (const auto& p : face.points) {
        points.push_back(static_cast<float>(p[0] + dx));
        points.push_back(static_cast<float>(p[1] + dy));
    }
    return points;
}

// The bottom plane's red bytes (the skin mask) times f.
void scaleSkinMask(std::vector<std::uint8_t>& rgba, float f) {
    f = f > 0.0f ? std::min(f, 1.0f) : 0.0f; // a NaN strength clears the mask
    for (std::size_t i = makeup::kTileBytes / 2; i < rgba.size(); i += 4)
        rgba[i] = static_cast<std::uint8_t>(std::floor(static_cast<float>(rgba[i]) * f + 0.5f));
}

ShapeFaceTag tagOf(const ov::line_b::PickTag& pick) {
    return {pick.valid, pick.matched, pick.track, pick.person, pick.source, pick.profile, pick.checksum};
}

} // namespace

void SmoothFaceWorker::Impl::makeupTiles(double t, std::uint32_t outW, std::uint32_t outH, SmoothFaceResult& result) {
    const auto start = std::chrono::steady_clock::now();
    const std::array<float, 9>& amounts = settings.makeup;
    const makeup::Data& material = makeup::data();
    const ov::line_b::ApplyFrame* plan = perPerson ? settings.plan.get() : nullptr;

    std::array<float, 7> strongest{};
    if (plan) {
        auto widen = [&](const ov::line_b::PersonParams& p) {
            const auto c = channels(p);
            for (std::size_t i = 0; i < c.size(); ++i)
                strongest[i] = std::max(strongest[i], c[i]); // a NaN never wins
        };
        for (const ov::line_b::SlotApply& slot : plan->slots)
            widen(slot.params);
        widen(plan->rest);
    }
    const bool personMakeup = plan && std::any_of(strongest.begin(), strongest.end(), [](float a) { return a > 0.0f; });
    const bool wanted = personMakeup || std::any_of(amounts.begin(), amounts.end(), [](float a) { return a > 0.0f; });
    if (!wanted || !material.ok) {
        result.makeupMs = geometry::msSince(start);
        return;
    }

    if (!makeupBaseValid || makeupBaseValues != amounts) { // a NaN never equals: combined again
        makeup::combine(material, makeup::Values::fromArray(amounts), makeupBase);
        makeupBaseValues = amounts;
        makeupBaseValid = true;
    }

    std::vector<const smooth_face::Face*> faces;
    for (const smooth_face::Face& face : tracker.faces())
        if (smooth_face::seenNow(face))
            faces.push_back(&face);
    std::stable_sort(faces.begin(), faces.end(),
                     [](const smooth_face::Face* a, const smooth_face::Face* b) { return a->width > b->width; });
    if (faces.size() > kMaxTiles)
        faces.resize(kMaxTiles);

    std::vector<ov::line_b::MakeupPick> picks;
    float strongestBase = 0.0f;
    if (personMakeup) {
        std::vector<ov::base::Rect> boxes;
        const double w = outW, h = outH;
        for (const smooth_face::Face* face : faces) {
            const auto [minX, minY, maxX, maxY] = smooth_face::boundsOf(face->points);
            boxes.push_back({static_cast<float>(minX / w), static_cast<float>(minY / h),
                             static_cast<float>((maxX - minX) / w), static_cast<float>((maxY - minY) / h)});
        }
        picks = ov::line_b::pickMakeup(boxes, *plan);
        strongestBase = std::max(strongestBase, plan->rest.makeup[2 + kBaseChannel]); // a NaN never wins
        for (const ov::line_b::SlotApply& slot : plan->slots)
            strongestBase = std::max(strongestBase, slot.params.makeup[2 + kBaseChannel]);
        if (makeupByPerson.size() >= kPersonCacheLimit)
            makeupByPerson.clear();
    }
    const float fullBase = strongestBase > 0.0f ? baseStrength(material, std::min(strongestBase, 100.0f)) : 0.0f;

    makeup::Tile tile;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::vector<float> points = tileLandmarks(*faces[i], t);
        const std::vector<float>* layers = &makeupBase;
        float factor = 1.0f;
        const bool picked = personMakeup && i < picks.size();
        if (picked) {
            const auto key = keyOf(picks[i].values);
            auto found = makeupByPerson.find(key);
            if (found == makeupByPerson.end()) {
                std::array<float, 9> personAmounts{amounts[0], amounts[1]};
                std::copy(key.begin(), key.end(), personAmounts.begin() + 2);
                std::vector<float> buffer;
                makeup::combine(material, makeup::Values::fromArray(personAmounts), buffer);
                found = makeupByPerson.emplace(key, std::move(buffer)).first;
            }
            layers = &found->second;
            factor =
                fullBase > 0.0f ? std::clamp(baseStrength(material, key[kBaseChannel]) / fullBase, 0.0f, 1.0f) : 0.0f;
        }
        if (!makeup::rasterTile(material, *layers, points.data(), tile))
            continue;
        if (personMakeup && tile.rgba.size() == makeup::kTileBytes)
            scaleSkinMask(tile.rgba, factor);
        MakeupFaceTile out;
        out.tileX = tile.x0;
        out.tileY = tile.y0;
        out.tileSize = tile.side;
        out.faceWidth = tile.faceWidth;
        out.pixels = std::move(tile.rgba);
        if (picked)
            out.tag = tagOf(picks[i]);
        result.tiles.push_back(std::move(out));
    }
    result.makeupMs = geometry::msSince(start);
}

} // namespace orvane
