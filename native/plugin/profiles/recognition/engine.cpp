// The engine's enrolment set, the fit of both galleries, and one session step over live faces.

#include "profiles/recognition/engine.h"

#include "profiles/recognition/alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rr {

// Dropping the fit along with the faces keeps a session from running on people who are gone;
// step_faces gives -9 until the next fit.
void Engine::enroll_clear() {
    enrolled_.clear();
    persons_.clear();
    session_.reset();
    full_.reset();
    upper_.reset();
}

bool Engine::enroll_add_face(int32_t person, const uint8_t* crop, const float* mesh, double confidence, double scale,
                             bool check) {
    if (person < 0)
        return false;
    Feat f = model_.feats(crop, mesh);
    // Negated as a whole so that a NaN score is refused too. With check off, a face is enrolled
    // without the gate.
    if (check && !(pose_ok(mesh, confidence, 0.7, scale) && f.occ < 0.1))
        return false;
    enrolled_.push_back(std::move(f));
    persons_.push_back(person);
    return true;
}

int32_t Engine::fit() {
    // The session was given plain pointers to both galleries, so it goes before them.
    session_.reset();
    full_.reset();
    upper_.reset();
    if (enrolled_.empty())
        return 0;
    const int32_t highest = *std::max_element(persons_.begin(), persons_.end());
    std::vector<int> counts(static_cast<size_t>(highest) + 1, 0);
    for (int32_t p : persons_)
        ++counts[static_cast<size_t>(p)];
    // Person numbers must run from 0 without a gap: one face each of 0 and 2 gives counts {1, 0,
    // 1}, and fit returns 0 with no gallery and no session.
    if (std::find(counts.begin(), counts.end(), 0) != counts.end())
        return 0;
    full_ = std::make_unique<Gallery>(r_, theta, margin);
    full_->fit(enrolled_, persons_);
    upper_ = std::make_unique<Gallery>(ru_, theta_up, margin_up);
    upper_->fit(enrolled_, persons_);
    session_ = std::make_unique<Session>(full_.get(), upper_.get(), config);
    return full_->persons();
}

void Engine::reset_session() {
    if (session_)
        session_ = std::make_unique<Session>(full_.get(), upper_.get(), config);
}

void Engine::step_faces(double t, int count, const double* boxes, const float* meshes, const double* confidences,
                        const uint8_t* crops, double scale, int32_t* ids, double* ownSims, double* bestSims,
                        int32_t* strongs) {
    const auto n = static_cast<size_t>(std::max(count, 0));
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Defaults go in before the early return, so each requested slot is defined even without a
    // session. ids is required; the other outputs may be null.
    for (size_t i = 0; i < n; ++i) {
        if (ownSims)
            ownSims[i] = nan;
        if (bestSims)
            bestSims[i] = nan;
        if (strongs)
            strongs[i] = -9;
        ids[i] = -9;
    }
    if (!session_)
        return;

    std::vector<Feat> features;
    features.reserve(n);
    std::vector<FaceIn> faces(n);
    for (size_t i = 0; i < n; ++i) {
        const float* mesh = meshes + i * kMeshPoints * 3;
        features.push_back(model_.feats(crops + i * kCropBytes, mesh));
        faces[i] =
            FaceIn{boxes[i * 4], boxes[i * 4 + 1], boxes[i * 4 + 2], boxes[i * 4 + 3], mesh, confidences[i], nullptr};
    }
    // Set once features is complete, since growth of the vector would move its elements and break
    // the pointers.
    for (size_t i = 0; i < n; ++i)
        faces[i].feat = &features[i];
    session_->scale = scale;
    const std::vector<Out> outs = session_->step(t, faces);
    for (size_t i = 0; i < n; ++i) {
        ids[i] = outs[i].id;
        if (strongs)
            strongs[i] = outs[i].strong;
    }
    if (!ownSims && !bestSims)
        return;
    for (size_t i = 0; i < n; ++i) {
        // Similarities are reported for faces that pass the gate with yaw limit 1.0, wider than
        // the 0.7 of enrolment; others keep NaN, though their id is already set.
        if (!pose_ok(faces[i].mesh, faces[i].conf, 1.0, scale) || !(features[i].occ < 0.1))
            continue;
        const Gallery::Score s = full_->scoreProjected(r_.project(features[i]));
        if (ownSims && ids[i] >= 0 && static_cast<size_t>(ids[i]) < s.sims.size())
            ownSims[i] = s.sims[static_cast<size_t>(ids[i])];
        if (bestSims && !s.sims.empty())
            bestSims[i] = *std::max_element(s.sims.begin(), s.sims.end());
    }
}

} // namespace rr
