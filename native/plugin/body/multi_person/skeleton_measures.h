#pragma once
// Geometry of one landmark result as the tracker reads it: the landmark region built from two
// points, shoulder and hip middles, widths and body scale, whether two skeletons are one person,
// and whether a skeleton's head covers a face box.

#include "body/multi_person/model_records.h"

#include <vector>

namespace body_multi {

// Centred on (cx, cy), side 2 scale |(dx, dy)|, angle pi/2 - atan2(-dy, dx) wrapped into [-pi, pi).
Roi roiFromDelta(double cx, double cy, double dx, double dy, double scale);
Roi roiFromPoints(Pt centre, Pt scalePoint, double scale);
// The tracker's region of a result: points 33 and 34 at scale 1.25.
Roi roiOf(const PRes& result);
// `roi` limited to a side of the frame's longer side, keeping its head-side edge where it was. A
// body whose hips lie far below the frame otherwise gets a region many times the frame, in which
// the visible people are so small that the landmark model joins neighbours into one skeleton.
Roi boundRoi(const Roi& roi, int width, int height);

// The region the next landmark pass of a followed person uses: the region it used (`held`) while
// the one its newest result gives (`next`) lies within 5 % of the side in place and size and within
// 0.08 rad in angle; `next` otherwise. The region comes from the result it was used for, so on a
// still person a crop taken anew every pass shifts the landmarks a little, which shifts the crop:
// held, the same picture gives the same crop and the same landmarks, and a person who moves takes
// the crop along once the change is more than noise.
Roi steadyRoi(const Roi& held, const Roi& next);

double distance(Pt a, Pt b);
Pt midpoint(Pt a, Pt b);
Pt shoulderMid(const std::vector<Pt>& p);
// The middle of the nose and the ears.
Pt headMid(const std::vector<Pt>& p);
Pt hipMid(const std::vector<Pt>& p);
double shoulderWidth(const std::vector<Pt>& p);
double torsoLength(const std::vector<Pt>& p);
double earWidth(const std::vector<Pt>& p);
// max(1, 1.55 ear width, 0.62 torso, shoulder width).
double bodyScale(const std::vector<Pt>& p);

// Shoulder and face points close together, or torso boxes overlapping by more than half.
bool samePerson(const std::vector<Pt>& a, const std::vector<Pt>& b);
// The nose or the eye middle inside the face box grown by k, or the head centre within the face size.
bool covers(const std::vector<Pt>& pts, const Face& face, double k);

// The cells set in both quarter-resolution masks.
int maskOverlap(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

} // namespace body_multi
