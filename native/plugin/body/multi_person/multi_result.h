#pragma once
// What the multi-person worker publishes for one analysed frame: the tracked people with their
// landmarks and full-frame masks, the tracker's mode and removed ids, and the frame's grey and RGB
// planes. Shared as shared_ptr to const and never changed after publication.

#include "body/multi_person/model_records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace body_multi {

struct InPerson {
    std::int32_t id = 0;
    std::vector<Pt> pts;            // 33 landmarks, frame pixels
    std::vector<double> vis;        // 33 visibilities
    std::vector<std::uint8_t> mask; // width x height, 0 to 255
};

struct InFrame {
    double stamp = 0;
    std::optional<std::vector<Face>> faces; // as submitted; absent when none was
    bool multi = false;
    std::vector<std::int32_t> ghosts;
    std::vector<InPerson> persons;
};

struct MultiResult {
    std::uint64_t seq = 0;
    double time = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    InFrame frame;
    std::vector<std::uint8_t> gray;
    std::vector<std::uint8_t> rgb;
    // More people than the tracker follows (four or more large faces), held steady across frames
    // without a face list and a flickering face count (CrowdHold).
    bool tooMany = false;
    std::string error; // empty in a good result

    // A result without people to use: an error, or no frame.
    bool empty() const { return !error.empty() || width < 1 || height < 1; }
};

} // namespace body_multi
