#pragma once
// One roster frame's people composed into one fold-free displacement field for the whole frame:
// each person's own body warp (amounts from the per-person plan when one is active, else the
// user's), blended by nearness, masks and contact maps, damped by the fold scale, in output pixels.

#include "body/body_multi/field_blend.h"
#include "body/body_multi/multi_field.h"
#include "body/body_multi/out_frame.h"
#include "body/shape_params.h"
#include "geometry/person_plan.h"

namespace body_multi {

// One person's warp for a W x H frame: the packed body values of `p` with `amounts`, and the
// capsule derived from them.
Person composedPerson(const body_shape::Params& p, const body_shape::Amounts& amounts, int W, int H);

// Fills `field` completely from `frame` (at most 8 persons) for a W x H analysed frame; scaleX and
// scaleY turn analysis pixels into output pixels. `plan` may be null. A person whose record cannot
// be used is left out; a cell whose displacement is not a number is left undisplaced. `borders`: the
// inner edges of border bars of the analysed frame (its pixels), which no person's warp crosses.
void compose(const OutFrame& frame, const body_shape::Amounts& amounts, int W, int H, float scaleX, float scaleY,
             MultiField& field, const ov::line_b::ApplyFrame* plan,
             const body_shape::Borders& borders = body_shape::kNoBorders);

} // namespace body_multi
