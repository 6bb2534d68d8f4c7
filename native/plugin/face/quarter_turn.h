#pragma once
// Analysing a frame turned by quarter turns (clockwise on screen, y down) and mapping the
// findings back onto the frame as delivered.

#include "face/face_records.h"

namespace orvane::face_detail {

// A copy of the input turned by q quarter turns (q mod 4). Generation, countOnly and the capture
// time are copied; frameNumber, soloStamp and liveSolo are 0.
FaceInput rotateInput(const FaceInput& input, unsigned q);

// Maps a result computed on rotateInput(source, q) back onto `source`: size, quarter turns, the
// mask frame number (for a result that reached the masks), meshes and track boxes, pixel boxes,
// square masks and the input copy.
void restoreSourceFrame(FaceResult& result, const FaceInput& source, unsigned q);

// A normalised point of the turned frame on the source frame.
MeshPoint restorePoint(MeshPoint p, unsigned q);

} // namespace orvane::face_detail
