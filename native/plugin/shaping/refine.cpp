#include "shaping/refine.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

namespace face_shape {

namespace {

bool finiteNumber(const nlohmann::json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

} // namespace

Refine parseRefine(std::string_view text) {
    Refine refine;
    const nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return refine;
    const auto v = root.find("v");
    if (v == root.end() || !v->is_number() || v->get<double>() != 1.0)
        return refine;
    refine.valid = true;
    const auto on = root.find("on");
    refine.on = on == root.end() || !on->is_boolean() || on->get<bool>();
    const auto manual = root.find("manual");
    if (manual == root.end() || !manual->is_array())
        return refine;
    for (const nlohmann::json& row : *manual) {
        if (!row.is_array() || row.size() < 5)
            continue;
        bool numbers = true;
        for (size_t i = 0; i < 5; ++i)
            numbers = numbers && finiteNumber(row[i]);
        if (!numbers)
            continue;
        const double point = row[0].get<double>();
        if (point != std::trunc(point) || point < 0 || point > 477)
            continue;
        refine.manual.push_back({static_cast<int32_t>(point), row[1].get<double>(), row[2].get<double>(),
                                 row[3].get<double>(), row[4].get<double>()});
    }
    return refine;
}

std::vector<RefineEntry> refineList(const Refine& refine) {
    std::vector<RefineEntry> list;
    if (!refine.valid || !refine.on)
        return list;
    std::map<int32_t, size_t> position;
    for (const RefineEntry& row : refine.manual) {
        if (std::fabs(row.dx) + std::fabs(row.dy) <= 0.000001)
            continue;
        const auto [it, added] = position.emplace(row.point, list.size());
        if (added)
            list.push_back(row);
        else
            list[it->second] = row;
    }
    return list;
}

} // namespace face_shape
