// Restoring the colour model from a saved scheme: every part of the scheme is checked before the
// model changes.
#include "studio/schemes/scheme.h"
#include "studio/settings/face_refine.h"
#include "studio/settings/model.h"

namespace orvane {

void Model::restore(const Scheme& scheme) {
    validate(scheme.values);
    validateOccupancy(scheme.values, scheme.occupied);
    validateFaceRefine(scheme.faceRefine);
    validName(scheme.name);
    validTime(scheme.savedAt);
    normalizedAssociation(scheme.association);
    values = scheme.values;
    occupied = scheme.occupied;
    faceRefine = scheme.faceRefine;
    selected = "red";
    startValues.clear();
}

} // namespace orvane
