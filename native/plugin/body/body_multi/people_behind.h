#pragma once
// Two trackers on one body and people standing behind others: of two entries whose neck and head
// centre both lie within 0.6 of the smaller body scale, the earlier (lower id) stays; an entry
// behind any other kept entry is shaped at 0.6 of its weight, recorded as its "pair" factor.

#include "body/body_multi/front_order.h"
#include "body/body_multi/person_tracker.h"

#include <cstdint>
#include <vector>

namespace body_multi {

// Applies to parallel lists of two or more entries (fewer pass unchanged). Reads "s", "n" and
// "head_c" of every entry (std::out_of_range when one is missing); relations are keyed
// (lower id, higher id).
void weighDuplicatesAndBehind(std::vector<std::int32_t>& ids, std::vector<Params>& params, const FrontMap& relations);

} // namespace body_multi
