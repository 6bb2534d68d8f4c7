#pragma once
// The JSON test script the person-layer fakes replay: the enrolled people, the frames (kept as JSON
// and read one per submission) and whether the frames repeat. An unreadable file or invalid JSON
// gives an empty script; wrongly typed values raise the JSON library's errors.

#include "person/person_types.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace ov::base::fake {

class Script {
public:
    explicit Script(const std::string& path);

    std::vector<PersonInfo> people;
    std::vector<nlohmann::json> frames;
    bool loop = true;

    // The frame of the n-th submission (counting from 0); null when there are no frames.
    const nlohmann::json* frameFor(std::int32_t n) const;
};

// The faces and bodies of one script frame; bodies stop before exceeding maxPeople.
std::vector<PersonObs> peopleOf(const nlohmann::json& frame);
std::vector<BodyObs> bodiesOf(const nlohmann::json& frame, std::int32_t maxPeople);

} // namespace ov::base::fake
