// The recognizer: engine loading, refits from the gallery, the steadied step of the main face,
// the vouch check and the session resets.

#include "profiles/recognizer.h"

#include "profiles/recognition/alignment.h"
#include "profiles/switch_machine.h"

#include <cmath>
#include <limits>

namespace orvane::anchor {

// Wraps the engine so that callers deal in profile ids and stated similarities. load() must
// succeed before rebuild() can enrol samples and fit; step() then sends the engine's result
// through the verifier and on to the name lease. profileIds_ links the engine's person indices to
// profiles, so it is rebuilt together with the enrolment. noFace() and step() share the timer that
// ends a session after a second without a face.
Recognizer::Recognizer() : engine_(std::make_unique<rr::Engine>()) {}
Recognizer::~Recognizer() = default;

bool Recognizer::load(const std::string& folder) {
    // A fresh engine, so a failed load does not leave the previous ruler in use.
    engine_ = std::make_unique<rr::Engine>();
    stamp_ = ~uint64_t{0};
    profileIds_.clear();
    bool ok = false;
    try {
        ok = engine_->load(folder);
    } catch (...) {
        ok = false;
    }
    engine_->loaded = ok;
    if (ok) {
        rr::SessionConfig& c = engine_->config;
        c.matchGate = 0.8;
        c.ambiguityRatio = 1.6;
        c.uncertainMarking = true;
        c.switchMargin = 0.0;
        c.conflictSteps = 8;
        c.confirmVotes = 3;
        c.fastVotes = 3;
        // Stated for the default thresholds: on the loaded ruler's scale.
        const rr::SimilarityScale scale = engine_->similarityScale();
        // With a theta of 0.65 the strong threshold becomes 0.6 * 0.65 / 0.52 = 0.75.
        c.strongTheta = scale.similarity(0.6);
        c.strongMargin = scale.lead(0.15);
        c.weakSim = scale.similarity(0.45);
    }
    return ok;
}

bool Recognizer::loaded() const {
    return engine_->loaded;
}

std::string Recognizer::loadError() const {
    return engine_->load_error();
}

int32_t Recognizer::rebuild(const Gallery& gallery) {
    // Recorded even when no ruler is loaded, so stamp() tells which gallery was last offered, not
    // that it was fitted.
    stamp_ = gallery.stamp;
    if (!engine_->loaded)
        return 0;
    engine_->enroll_clear();
    profileIds_.clear();
    verifier_ = Verifier{};
    lease_ = NameLease{};
    bool any = false;
    for (const GalleryEntry& entry : gallery.entries) {
        // The index is taken up only if a sample is added, so a profile without usable samples
        // leaves no gap between the engine's persons and profileIds_.
        const auto person = static_cast<int32_t>(profileIds_.size());
        bool added = false;
        // The call stands before "|| added" so that each sample is tried; the other way round, the
        // first success would skip the rest.
        for (const FaceSample& sample : entry.samples)
            added = engine_->enroll_add_face(person, sample.crop.data(), sample.mesh.data(), 1.0, 1.0, false) || added;
        if (added)
            profileIds_.push_back(entry.profileId);
        any = any || added;
    }
    return any ? engine_->fit() : 0;
}

int32_t Recognizer::step(double t, const FaceBox& box, const float* mesh, double confidence, const uint8_t* crop,
                         double scale, int32_t* rawId, double* ownSim, double* bestSim) {
    // A face ends the run without one, so noFace() starts timing afresh.
    noFaceSince_ = -1.0;
    sessionCleared_ = false;
    if (!engine_->loaded || !engine_->has_session()) {
        if (rawId)
            *rawId = kNoResult;
        if (ownSim)
            *ownSim = std::numeric_limits<double>::quiet_NaN();
        return kNoResult;
    }
    int32_t p = kNoResult, q = kNoResult;
    double s = 0.0, b = 0.0;
    engine_->step_faces(t, 1, box.data(), mesh, &confidence, crop, scale, &p, &s, &b, &q);
    // From here on (the verifier, the name lease and the callers) similarities are on the stated scale.
    s = engine_->similarityScale().stated(s);
    b = engine_->similarityScale().stated(b);
    // An index without a profile stays kNoResult.
    int32_t raw = kNoResult;
    if (p == -1)
        raw = kStranger;
    else if (p >= 0 && static_cast<size_t>(p) < profileIds_.size())
        raw = profileIds_[static_cast<size_t>(p)];
    if (rawId)
        *rawId = raw;
    if (ownSim)
        *ownSim = s;
    if (bestSim)
        *bestSim = b;
    const int32_t v = verifier_.feed(raw, s, b);
    lease_.box(box);
    // When the verifier overrules the raw id, s does not belong to v, so the lease gets NaN
    // instead.
    lease_.feed(t, v, v == raw ? s : std::numeric_limits<double>::quiet_NaN());
    // 0 stands for a strong check that named no known profile; kNoResult means the check gave no
    // result.
    int32_t strong = 0;
    if (q == kNoResult)
        strong = kNoResult;
    else if (q >= 0 && static_cast<size_t>(q) < profileIds_.size())
        strong = profileIds_[static_cast<size_t>(q)];
    lease_.pre(t, strong);
    return v;
}

bool Recognizer::supports(int32_t profileId, const FaceBox& box, const float* mesh, double confidence,
                          const uint8_t* crop, double scale) const {
    if (profileId <= 0 || !engine_->loaded || !engine_->full_gallery())
        return false;
    int32_t person = -1;
    for (size_t i = 0; i < profileIds_.size(); ++i)
        if (profileIds_[i] == profileId)
            person = static_cast<int32_t>(i);
    if (person < 0)
        return false;
    const rr::Feat f = engine_->model().feats(crop, mesh);
    const double sim =
        engine_->similarityScale().stated(engine_->full_gallery()->sim(person, engine_->full_ruler().project(f)));
    // A clear view must reach 0.52 on its own. Otherwise 0.45 is enough, but only for the profile
    // already leased and a box that overlaps the stored one by at least 0.6.
    if (rr::pose_ok(mesh, confidence, 1.0, scale) && f.occ < 0.1)
        return sim >= 0.52;
    return lease_.hasBox && lease_.leased == profileId && lease_.overlap(box) >= 0.6 && sim >= 0.45;
}

// The lease and its box go at once, the session only after a full second, and once per run: calls
// at 10.0, 10.5 and 11.0 reset it at 11.0, and one at 11.5 does nothing more.
void Recognizer::noFace(double t) {
    lease_.clearLease();
    lease_.hasBox = false;
    if (noFaceSince_ < 0.0)
        noFaceSince_ = t;
    if (t - noFaceSince_ >= 1.0 && !sessionCleared_) {
        resetSession();
        sessionCleared_ = true;
    }
}

void Recognizer::clearLease() {
    lease_.clearLease();
}

void Recognizer::clearVerifier() {
    verifier_ = Verifier{};
}

// Enrolment and profileIds_ stay, so stepping can go on without a rebuild().
void Recognizer::resetSession() {
    if (engine_->loaded)
        engine_->reset_session();
    verifier_ = Verifier{};
    lease_ = NameLease{};
}

} // namespace orvane::anchor
