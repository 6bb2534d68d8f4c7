// Composition of the multi-person displacement field.

#include "body/body_multi/field_compose.h"

#include "body/body_multi/fold_scale.h"
#include "body/body_multi/soft_filters.h"
#include "body/body_shape_math.h"
#include "person/body_slots.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace body_multi {

namespace {

// The nine body amounts of a pick, in the order of Amounts; bust and the hip rule off.
body_shape::Amounts planAmounts(const float* nine) {
    body_shape::Amounts a;
    a.slim = nine[0];
    a.waist = nine[1];
    a.squareShoulders = nine[2];
    a.shoulderWidth = nine[3];
    a.head = nine[4];
    a.shoulderLeft = nine[5];
    a.shoulderRight = nine[6];
    a.hip = nine[7];
    a.arm = nine[8];
    return a;
}

// A record converted for the composition. One that cannot be placed (its neck, body axis, size,
// torso length or head centre not a finite number) is refused like one that cannot be converted:
// its capsule would give every other person a weight that is not a number.
body_shape::Params placedRecord(const Params& record) {
    const body_shape::Params p = toPlugin(record);
    const float place[] = {p.neck.x, p.neck.y, p.down.x, p.down.y, p.scale, p.torso, p.headCenter.x, p.headCenter.y};
    if (!std::all_of(std::begin(place), std::end(place), [](float v) { return std::isfinite(v); }))
        throw std::invalid_argument("person_place");
    return p;
}

// The points the plan is matched against: necks of the usable records, at most 8.
std::vector<ov::line_b::BodyPick> pickFromPlan(const OutFrame& frame, int W, int H,
                                               const ov::line_b::ApplyFrame* plan) {
    if (plan == nullptr || W <= 0 || H <= 0 || !plan->active)
        return {};
    std::vector<ov::base::Point> points;
    for (const Params& record : frame.params) {
        if (points.size() >= kMaxComposed)
            break;
        try {
            const body_shape::Params p = placedRecord(record);
            points.push_back({p.neck.x / static_cast<float>(W), p.neck.y / static_cast<float>(H)});
        } catch (const std::exception&) {
            // Left out here and below alike, so picks stay aligned with persons.
        }
    }
    return ov::line_b::pickBodies(points, *plan);
}

Grid kmapGrid(const KMap& k) {
    if (k.width < 1 || k.height < 1)
        throw std::invalid_argument("kmap_size");
    const std::size_t cells = static_cast<std::size_t>(k.width) * static_cast<std::size_t>(k.height);
    Grid g{k.width, k.height, std::vector<float>(cells, 0.0f)};
    const std::size_t n = std::min(cells, k.values.size());
    for (std::size_t i = 0; i < n; ++i)
        g.data[i] = static_cast<float>(k.values[i]);
    return g;
}

} // namespace

Person composedPerson(const body_shape::Params& p, const body_shape::Amounts& amounts, int W, int H) {
    const body_shape::Packed packed = body_shape::pack(p, amounts, static_cast<float>(W), static_cast<float>(H));
    std::array<body_shape::WarpQuad, body_shape::kBodyValueCount> quads;
    for (std::size_t q = 0; q < quads.size(); ++q)
        quads[q] = {packed[q][0], packed[q][1], packed[q][2], packed[q][3]};
    Person person;
    person.values = body_shape::fromQuads(quads);
    deriveShape(person);
    return person;
}

void compose(const OutFrame& frame, const body_shape::Amounts& amounts, int W, int H, float scaleX, float scaleY,
             MultiField& field, const ov::line_b::ApplyFrame* plan, const body_shape::Borders& borders) {
    field.width = W;
    field.height = H;
    field.gridWidth = std::max(0, (W + 3) / 4);
    field.gridHeight = std::max(0, (H + 3) / 4);
    const std::size_t cells = static_cast<std::size_t>(field.gridWidth) * static_cast<std::size_t>(field.gridHeight);
    field.data.assign(cells * 4, 0.0f);
    field.nonZero = false;
    field.weights.clear();
    field.presence.clear();
    field.ids.clear();
    field.neckX.clear();
    field.tags.clear();
    field.crowd = frame.crowd;
    field.faceCount = frame.faceCount;
    field.faceFrames = frame.faceFrames;

    const std::vector<ov::line_b::BodyPick> picks = pickFromPlan(frame, W, H, plan);

    std::vector<Person> persons;
    for (std::size_t i = 0; i < frame.params.size() && persons.size() < kMaxComposed; ++i) {
        const Params& record = frame.params[i];
        const std::size_t k = persons.size();
        try {
            body_shape::Params p = placedRecord(record);
            p.borders = borders;
            const body_shape::Amounts a =
                k < picks.size() && picks[k].body != nullptr ? planAmounts(picks[k].body) : amounts;
            Person person = composedPerson(p, a, W, H);
            const float neckX = W > 0 ? p.neck.x / static_cast<float>(W) : 0.0f;
            person.presence = record.fields.count("pres") != 0 ? static_cast<float>(record.num("pres")) : 1.0f;
            const std::int32_t id = i < frame.ids.size() ? frame.ids[i] : 0;
            if (const auto m = frame.masks.find(id); m != frame.masks.end() && m->second)
                person.mask = softMask(*m->second, person.values.scale.x);
            if (const auto km = frame.kmaps.find(id); km != frame.kmaps.end() && !km->second.values.empty())
                person.kmap = kmapGrid(km->second);

            persons.push_back(std::move(person));
            field.weights.push_back(static_cast<float>(record.weight));
            field.presence.push_back(record.hidden ? 0.0f : persons.back().presence);
            field.ids.push_back(id);
            field.neckX.push_back(neckX);
            if (k < picks.size())
                field.tags.push_back(picks[k]);
        } catch (const std::exception&) {
            // A record that cannot be composed is left out.
        }
    }
    field.people = static_cast<int>(persons.size());
    if (persons.empty())
        return;

    const Grid fold = persons.size() >= 2 ? foldScale(persons, W, H, nullptr) : Grid{};
    for (int y = 0; y < field.gridHeight; ++y)
        for (int x = 0; x < field.gridWidth; ++x) {
            const body_shape::V2 d =
                displacementAt({static_cast<float>(4 * x) + 0.5f, static_cast<float>(4 * y) + 0.5f}, persons, fold);
            float dx = d.x * scaleX;
            float dy = d.y * scaleY;
            // The effect would sample nowhere with a NaN offset: such a cell stays in place.
            if (!std::isfinite(dx) || !std::isfinite(dy))
                dx = dy = 0.0f;
            float* cell = &field.data[(static_cast<std::size_t>(y) * static_cast<std::size_t>(field.gridWidth) +
                                       static_cast<std::size_t>(x)) *
                                      4];
            cell[0] = dx;
            cell[1] = dy;
            if (dx != 0.0f || dy != 0.0f)
                field.nonZero = true;
        }
}

} // namespace body_multi
