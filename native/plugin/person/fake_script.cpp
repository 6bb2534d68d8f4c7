// Reading the person-layer test script and the records of one script frame.
#include "person/fake_script.h"

#include <fstream>

namespace ov::base::fake {
namespace {

using nlohmann::json;

// An array of exactly four numbers, else all zero.
Rect boxOf(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->size() != 4)
        return {};
    return {(*found)[0].get<float>(), (*found)[1].get<float>(), (*found)[2].get<float>(), (*found)[3].get<float>()};
}

// The members of an optional array; a present value must be an array.
std::vector<json> arrayOf(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        return {};
    return found->get<std::vector<json>>();
}

BodyRegion regionOf(const json& r) {
    BodyRegion region;
    region.present = true;
    region.cx = r.value("cx", 0.5f);
    region.cy = r.value("cy", 0.5f);
    region.hw = r.value("hw", 0.05f);
    region.top = r.value("top", region.cy - 0.03f);
    region.bottom = r.value("bottom", region.cy + 0.03f);
    region.conf = r.value("conf", 0.9f);
    return region;
}

BodyObs bodyOf(const json& b) {
    BodyObs body;
    body.track = b.value("track", std::int32_t{-1});
    body.person = b.value("person", kUnknown);
    body.bbox = boxOf(b, "bbox");
    body.conf = b.value("conf", 0.9f);
    body.occluded = b.value("occluded", false);
    body.depth = b.value("depth", 0.0f);
    const std::vector<json> keypoints = arrayOf(b, "keypoints");
    for (std::size_t i = 0; i < keypoints.size() && i < kBodyLandmarks; ++i) {
        const json& k = keypoints[i];
        if (!k.is_array() || k.size() < 2)
            continue;
        body.keypoints[i] = {k[0].get<float>(), k[1].get<float>(), k.size() > 2 ? k[2].get<float>() : 1.0f};
    }
    const auto regions = b.find("regions");
    if (regions != b.end() && regions->is_object()) {
        for (std::size_t k = 0; k < kBodyRegions; ++k) {
            const auto member = regions->find(kBodyRegionNames[k]);
            if (member != regions->end())
                body.regions[k] = regionOf(*member);
        }
    }
    return body;
}

} // namespace

Script::Script(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return;
    json root;
    try {
        in >> root; // the first JSON value of the file
    } catch (const json::parse_error&) {
        return;
    }
    loop = root.value("loop", true);
    for (const json& p : arrayOf(root, "people"))
        people.push_back(
            {p.value("id", std::int32_t{0}), p.value("name", std::string()), p.value("shots", std::int32_t{3})});
    frames = arrayOf(root, "frames");
}

const nlohmann::json* Script::frameFor(std::int32_t n) const {
    if (frames.empty())
        return nullptr;
    const auto count = static_cast<std::int64_t>(frames.size());
    std::int64_t index = n;
    if (index >= count)
        index = loop ? index % count : count - 1;
    return &frames[static_cast<std::size_t>(index)];
}

std::vector<PersonObs> peopleOf(const nlohmann::json& frame) {
    std::vector<PersonObs> people;
    for (const json& p : arrayOf(frame, "people")) {
        PersonObs obs;
        obs.track = p.value("track", std::int32_t{-1});
        obs.person = p.value("person", kUnknown);
        obs.conf = p.value("conf", 0.9f);
        obs.face = boxOf(p, "face");
        obs.yaw = p.value("yaw", 0.0f);
        obs.stable = p.value("stable", true);
        obs.since = p.value("since", 5.0f);
        people.push_back(obs);
    }
    return people;
}

std::vector<BodyObs> bodiesOf(const nlohmann::json& frame, std::int32_t maxPeople) {
    std::vector<BodyObs> bodies;
    for (const json& b : arrayOf(frame, "bodies")) {
        if (static_cast<std::int64_t>(bodies.size()) + 1 > maxPeople)
            break;
        bodies.push_back(bodyOf(b));
    }
    return bodies;
}

} // namespace ov::base::fake
