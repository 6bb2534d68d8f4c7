#pragma once
// Cross-fades between two profiles' settings and point-control texts, for a point x in [0, 1]
// of a profile switch (0 the old state, 1 the new one). Pure functions that run once per
// rendered frame during a fade: no file access, no logging, schema look-ups only for keys whose
// values differ.

#include "studio/settings/schema.h"

#include <string>

namespace orvane::anchor {

// Starts from to; a switch on at either end stays on, continuous numbers move linearly within
// their range, choices change at x = 0.5. Keys only from has are left out.
Values blend(const Values& from, const Values& to, double x);

// blend, plus switch fades (a feature switched on at one end only stays on while its strength
// moves from or to 0) and look fades (the old look fades out, the new one in).
Values blendSmooth(const Values& from, const Values& to, double x);

// The point-control text between from and to: displacements and amounts fade, radii move
// linearly. Whatever cannot be blended gives from before x = 0.5 and to from then on.
std::string blendRefine(const std::string& from, const std::string& to, double x);

} // namespace orvane::anchor
