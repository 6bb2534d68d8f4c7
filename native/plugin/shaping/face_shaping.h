#pragma once
// Face shaping of one frame's faces: the per-face reshaping (a fold-free displacement grid laid in
// the head frame and the colour-mask shapes), the fading of overlapping faces against each other,
// and the rasterised region masks of one face.

#include "shaping/shape_model.h"

#include <cstdint>
#include <vector>

namespace face_shape {

// One face: `landmarks` the 478 mesh points as x, y pairs in frame pixels (at least 956 values),
// `gain` its tracking strength, `yawS` its signed yaw in degrees, `gridN` the grid's cells per
// side, `refine` its brush entries or null. A mesh that cannot carry a face (too few, non-finite
// or wild values, zero width) gives a default Result: no grid and no shapes.
Result computeFace(const std::vector<double>& landmarks, const Values& values, double gain, double yawS, double imgW,
                   double imgH, int gridN, const std::vector<RefineEntry>* refine);

// Fades every face's grid where a wider face (earlier of equal widths) lies in front of it.
void combine(std::vector<Result>& results);

// The frame rectangle the colour masks cover.
void maskRect(const Result& r, double frameWidth, double frameHeight, double& x, double& y, double& w, double& h);
// The two 128 x 128 mask images of one face's colour shapes (not valid when it has none). May use
// one extra thread for a face with many large shapes.
Masks rasterMasks(const Result& r, double frameWidth, double frameHeight);

} // namespace face_shape
