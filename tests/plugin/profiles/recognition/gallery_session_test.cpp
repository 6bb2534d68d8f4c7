// Galleries and recognition sessions on hand-made feature records: a ruler that reads only the
// 17 colour relations projects each record to its own direction, so every similarity is chosen
// by the test. Sessions run as scenario tables of (time, faces) -> identities.

#include "profiles/recognition/engine.h"

#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using orvane::test::frontalMesh;

// Zero mean, unit deviation, weight 1 and an identity projection make the ruler pass the 17 values
// through unchanged, so similarities can be worked out by hand.
rr::Ruler directionRuler() {
    rr::Ruler ruler;
    ruler.blocks = {"colr"};
    ruler.weights = {1.0};
    ruler.D = ruler.K = 17;
    ruler.mu.assign(17, 0.0);
    ruler.sd.assign(17, 1.0);
    ruler.P.assign(17 * 17, 0.0f);
    for (size_t i = 0; i < 17; ++i)
        ruler.P[i * 17 + i] = 1.0f;
    return ruler;
}

// A record with similarity sims[p] to person p (persons are axes 0, 1, 2; axis 16 takes the rest).
rr::Feat record(std::vector<double> sims, double occ = 0.0) {
    // The record gets length 1, so its dot product with a person's axis is exactly the chosen
    // similarity. For {0.6} the rest is 1 - 0.36 = 0.64 and axis 16 takes 0.8. The max() keeps a
    // rest that rounds slightly below zero from turning into NaN.
    rr::Feat f;
    f.colr.assign(17, 0.0);
    double rest = 1.0;
    for (size_t p = 0; p < sims.size(); ++p) {
        f.colr[p] = sims[p];
        rest -= sims[p] * sims[p];
    }
    f.colr[16] = std::sqrt(std::max(rest, 0.0));
    f.occ = occ;
    return f;
}

// Person p is the unit vector of axis p. Different persons have similarity 0, so a query's lead is
// simply its best value minus its second.
std::vector<rr::Feat> persons(int n) {
    std::vector<rr::Feat> out;
    for (int p = 0; p < n; ++p) {
        std::vector<double> sims(static_cast<size_t>(n), 0.0);
        sims[static_cast<size_t>(p)] = 1.0;
        out.push_back(record(sims));
    }
    return out;
}

TEST(Gallery, ScoresAgainstUnitTemplates) {
    const rr::Ruler ruler = directionRuler();
    // The two numbers are the similarity the best person has to reach and the lead needed over the
    // second. A query at 0.6 passes 0.52, and with nobody else enrolled the second counts as -1,
    // so the lead is ample.
    rr::Gallery one(ruler, 0.52, 0.08);
    one.fit(persons(1), {0});
    const rr::Feat query = record({0.6});
    const auto single = one.score({&query});
    EXPECT_EQ(single[0].secondSim, -1.0) << "one person: second similarity -1";
    EXPECT_TRUE(single[0].accepted);
    EXPECT_NEAR(single[0].bestSim, 0.6, 1e-9);

    rr::Gallery two(ruler, 0.52, 0.08);
    two.fit(persons(2), {0, 1});
    const rr::Feat tie = record({0.7, 0.7});
    const auto tied = two.score({&tie});
    EXPECT_EQ(tied[0].best, 0) << "the lower index wins a tie";
    EXPECT_FALSE(tied[0].accepted) << "a margin of 0 is not enough";
    EXPECT_EQ(tied[0].sims.size(), 2u);

    rr::Gallery empty(ruler, 0.52, 0.08);
    const auto none = empty.score({&tie});
    // With nobody enrolled best is still 0, which is also a valid person index. Callers must look
    // at accepted before using it.
    EXPECT_EQ(none[0].best, 0);
    EXPECT_EQ(none[0].bestSim, -1e9);
    EXPECT_FALSE(none[0].accepted);
}

TEST(Gallery, AZeroTemplateScoresZeroNeverNaN) {
    const rr::Ruler ruler = directionRuler();
    rr::Gallery gallery(ruler, 0.52, 0.08);
    // Two opposite samples of one person average to nothing.
    rr::Feat up = record({1.0}), down = record({1.0});
    down.colr[0] = -1.0;
    // The mean of the two samples has length 0, and scaling it to unit length without a guard
    // would give 0 / 0. The expected score of 0 keeps such a person from ever being accepted.
    gallery.fit({up, down}, {0, 0});
    const double sim = gallery.sim(0, ruler.project(up));
    EXPECT_EQ(sim, 0.0);
    EXPECT_FALSE(std::isnan(sim));
}

TEST(EngineEnrolment, FitNeedsEveryIndexAndQualityChecksRefuse) {
    orvane::test::TempFolder dir;
    orvane::test::writeRulerFolder(dir.path(), orvane::test::usableRuler(8));
    rr::Engine engine;
    ASSERT_TRUE(engine.load(dir.path().string()));
    const std::vector<uint8_t> crop(rr::kCropBytes, 128);
    const std::vector<float> mesh = frontalMesh(32, 36, 40);
    EXPECT_EQ(engine.fit(), 0) << "nothing enrolled";
    EXPECT_FALSE(engine.enroll_add_face(-1, crop.data(), mesh.data(), 1.0, 1.0, false));
    // The last argument turns the quality checks on: confidence 0.5 is refused with them, while a
    // negative index is refused even without them.
    EXPECT_FALSE(engine.enroll_add_face(0, crop.data(), mesh.data(), 0.5, 1.0, true)) << "low confidence";
    ASSERT_TRUE(engine.enroll_add_face(0, crop.data(), mesh.data(), 0.9, 1.0, true));
    ASSERT_TRUE(engine.enroll_add_face(2, crop.data(), mesh.data(), 1.0, 1.0, false));
    // Indices 0 and 2 are enrolled, and fit() returns 0 without starting a session until the gap
    // is filled. After that it returns the number of persons, 3.
    EXPECT_EQ(engine.fit(), 0) << "index 1 has no sample";
    EXPECT_FALSE(engine.has_session());
    ASSERT_TRUE(engine.enroll_add_face(1, crop.data(), mesh.data(), 1.0, 1.0, false));
    EXPECT_EQ(engine.fit(), 3);
    EXPECT_TRUE(engine.has_session());
    // Clearing the enrolment also ends the running session; a new fit is needed before recognition
    // can continue.
    engine.enroll_clear();
    EXPECT_FALSE(engine.has_session());
    EXPECT_EQ(engine.fit(), 0);

    int32_t id = 5;
    double own = 0, best = 0;
    int32_t strong = 0;
    const double box[4] = {32, 36, 40, 40};
    const double conf = 0.9;
    // Without a session the call must still fill its outputs: id starts at 5 and the similarities
    // at 0, and they have to be replaced by -9 and NaN.
    engine.step_faces(0.0, 1, box, mesh.data(), &conf, crop.data(), 1.0, &id, &own, &best, &strong);
    EXPECT_EQ(id, -9);
    EXPECT_TRUE(std::isnan(own));
    EXPECT_TRUE(std::isnan(best));
    EXPECT_EQ(strong, -9);
}

// --- sessions ------------------------------------------------------------------------------

struct Face {
    // size serves as both width and height of the box. conf defaults to a value that passes the
    // pose test; the scenarios use 0.5 for a face that is tracked but gives no result.
    double cx, cy, size;
    std::vector<double> sims;
    double occ = 0.0;
    double conf = 0.9;
};
// Expected ids are a person index, -1 for a stranger or -9 for undecided. In strongs, -1 means a
// full-face result that names nobody and -9 that there was no full-face result. An empty strongs
// list skips that check.
struct Step {
    double t;
    std::vector<Face> faces;
    std::vector<int32_t> ids;
    std::vector<int32_t> strongs = {};
};

class Sessions : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the ruler has to stand before the galleries
    // built from it. The gallery for covered faces asks for more similarity and a larger lead.
    rr::Ruler ruler = directionRuler();
    rr::Gallery full{ruler, 0.52, 0.08};
    rr::Gallery upper{ruler, 0.62, 0.14};
    std::vector<float> mesh = frontalMesh(100, 100, 100);

    void SetUp() override {
        full.fit(persons(3), {0, 1, 2});
        upper.fit(persons(3), {0, 1, 2});
    }

    void run(rr::Session& session, const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            std::vector<rr::Feat> feats;
            // All records are stored before any address is taken in the next loop. Filling both
            // vectors in one loop could reallocate feats and leave earlier faces with dangling
            // pointers.
            for (const Face& f : step.faces)
                feats.push_back(record(f.sims, f.occ));
            std::vector<rr::FaceIn> faces;
            for (size_t k = 0; k < step.faces.size(); ++k) {
                const Face& f = step.faces[k];
                // All faces share one frontal mesh, whatever their box, so only the confidence
                // decides whether the pose test passes.
                faces.push_back({f.cx, f.cy, f.size, f.size, mesh.data(), f.conf, &feats[k]});
            }
            const std::vector<rr::Out> outs = session.step(step.t, faces);
            ASSERT_EQ(outs.size(), step.ids.size()) << "step " << i;
            for (size_t k = 0; k < outs.size(); ++k) {
                EXPECT_EQ(outs[k].id, step.ids[k]) << "step " << i << " face " << k << " t=" << step.t;
                if (!step.strongs.empty()) {
                    EXPECT_EQ(outs[k].strong, step.strongs[k]) << "step " << i << " face " << k;
                }
            }
        }
    }
    // The session holds pointers to the fixture's galleries and must not outlive the test.
    rr::Session session() { return rr::Session(&full, &upper, rr::SessionConfig{}); }
};

// n steps of one face at (100, 100) from time t0, 0.1 s apart, all with the same result.
std::vector<Step> repeat(int n, double t0, Face face, int32_t id, std::vector<int32_t> strongs = {}) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i)
        steps.push_back({t0 + 0.1 * i, {face}, {id}, strongs});
    return steps;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Face kPerson0{100, 100, 100, {0.9}};
const Face kPerson1{100, 100, 100, {0.0, 0.9}};

TEST_F(Sessions, ThreeVotesConfirmAPerson) {
    rr::Session s = session();
    // The third agreeing result, at 0.2 s, is the first to be reported as person 0. The strong
    // result already names the person from the first frame on.
    run(s, join({repeat(2, 0.0, kPerson0, -9, {0}), repeat(3, 0.2, kPerson0, 0, {0})}));
}

TEST_F(Sessions, FifteenUnacceptedFullFaceResultsMakeAStranger) {
    rr::Session s = session();
    // Similarity 0.3 is below 0.52, so no result is accepted. Fourteen of them leave the face
    // undecided and the fifteenth, at 1.4 s, makes it a stranger. With occlusion 0.5 even twenty
    // change nothing.
    run(s, join({repeat(14, 0.0, {100, 100, 100, {0.3}}, -9, {-1}), repeat(2, 1.4, {100, 100, 100, {0.3}}, -1, {-1})}));
    rr::Session masked = session();
    run(masked, repeat(20, 0.0, {100, 100, 100, {0.3}, 0.5}, -9, {-9})); // upper-face results never do
}

TEST_F(Sessions, AFaceFailingThePoseTestKeepsItsTrackWithoutVoting) {
    rr::Session s = session();
    Face weak = kPerson0;
    weak.conf = 0.5;
    // Two votes, three frames without a vote, then one more vote is enough. The weak frames
    // neither add to the count nor reset it.
    run(s, join({repeat(2, 0.0, kPerson0, -9), repeat(3, 0.2, weak, -9, {-9}), repeat(1, 0.5, kPerson0, 0)}));
}

TEST_F(Sessions, ThreeStrongResultsForAnotherPersonSwitchAtOnce) {
    rr::Session s = session();
    const Face other{100, 100, 100, {0.1, 0.8}}; // strong for 1, own similarity 0.1 below 0.45
    // The first two contradicting results only suspend the answer, giving -9. The third, at 0.6 s,
    // moves the track straight to person 1 without a fresh round of votes.
    run(s, join({repeat(2, 0.0, kPerson0, -9), repeat(1, 0.2, kPerson0, 0), repeat(1, 0.3, kPerson0, 0),
                 repeat(2, 0.4, other, -9), repeat(1, 0.6, other, 1)}));
}

TEST_F(Sessions, EightConflictsInARowDropTheIdentity) {
    rr::Session s = session();
    const Face doubt{100, 100, 100, {0.5, 0.6}}; // accepted for 1, not strong, beats own 0.5
    // Similarity 0.6 with a lead of 0.1 is accepted but not strong. The answer is -9 from the
    // first conflict on, so the ids cannot show when the identity is dropped; the track itself is
    // checked below.
    run(s, join({repeat(2, 0.0, kPerson0, -9), repeat(1, 0.2, kPerson0, 0), repeat(8, 0.3, doubt, -9)}));
    ASSERT_EQ(s.tracks().size(), 1u);
    EXPECT_EQ(s.tracks()[0]->identity, -9);
    EXPECT_EQ(s.tracks()[0]->candidate, 1) << "the dropping result votes for its person";
    EXPECT_EQ(s.tracks()[0]->candidateVotes, 1);
}

TEST_F(Sessions, AFaceFoundAgainIsUncertainUntilConfirmed) {
    rr::Session s = session();
    Face unscored = kPerson0;
    unscored.conf = 0.5;
    // After two empty frames the track still exists but does not vouch for its person until a
    // result agrees. One is enough, at 0.6 s, where a new face would need three.
    run(s, join({repeat(2, 0.0, kPerson0, -9),
                 repeat(1, 0.2, kPerson0, 0),
                 {{0.3, {}, {}}, {0.4, {}, {}}},
                 repeat(1, 0.5, unscored, -9),
                 repeat(1, 0.6, kPerson0, 0)}));
}

TEST_F(Sessions, ADepartedIdentityIsInheritedNearby) {
    rr::Session s = session();
    // The face returns 30 pixels away, 0.3 of its size, with a confidence too low for a result.
    // What it knows about its identity can therefore come only from the departed record.
    Face unscored{130, 100, 100, {0.9}, 0.0, 0.5};
    const std::vector<Step> gap{{0.3, {}, {}}, {0.4, {}, {}}, {0.5, {}, {}}, {0.6, {}, {}}};
    // A single result at 0.8 s confirms person 0, which would take three votes without the
    // inherited identity.
    run(s, join({repeat(2, 0.0, kPerson0, -9), repeat(1, 0.2, kPerson0, 0), gap, repeat(1, 0.7, unscored, -9),
                 repeat(1, 0.8, {130, 100, 100, {0.9}}, 0)}));
    ASSERT_EQ(s.tracks().size(), 1u);
    EXPECT_EQ(s.tracks()[0]->id, 1) << "a new track";
    EXPECT_TRUE(s.departed().empty()) << "the record was taken";

    rr::Session late = session();
    // The face was last seen at 0.2 s and returns at 2.3 s, after the record has expired, so the
    // new track starts with nothing.
    const std::vector<Step> longGap{{0.3, {}, {}}, {0.4, {}, {}}, {0.5, {}, {}}, {0.6, {}, {}}, {2.2, {}, {}}};
    run(late, join({repeat(2, 0.0, kPerson0, -9), repeat(1, 0.2, kPerson0, 0), longGap, repeat(1, 2.3, unscored, -9)}));
    EXPECT_EQ(late.tracks()[0]->identity, -9) << "departed records live 1.5 s";
}

TEST_F(Sessions, AJumpStartsATrackThatCannotInheritALiveIdentity) {
    rr::Session s = session();
    Face far{200, 100, 100, {0.9}, 0.0, 0.5}; // 1.0 of its size away
    run(s, join({repeat(2, 0.0, kPerson0, -9), repeat(1, 0.2, kPerson0, 0), repeat(1, 0.3, kPerson0, 0),
                 repeat(4, 0.4, far, -9)}));
    // An inherited but unconfirmed identity would also be reported as -9, so the track's own field
    // has to be checked.
    EXPECT_EQ(s.tracks().back()->identity, -9);
}

TEST_F(Sessions, TwoFacesNearOneTrackMakeItUncertain) {
    rr::Session s = session();
    // Both faces lie within 4 pixels of the track and neither gives a result, so the doubt comes
    // from their positions alone.
    Face near{100, 100, 100, {0.9}, 0.0, 0.5};
    Face close{104, 100, 100, {}, 0.0, 0.5};
    run(s, join({repeat(2, 0.0, kPerson0, -9),
                 repeat(1, 0.2, kPerson0, 0),
                 repeat(1, 0.3, kPerson0, 0),
                 {{0.4, {near, close}, {-9, -9}}}}));
    EXPECT_TRUE(s.tracks()[0]->uncertain);
}

TEST_F(Sessions, OnlyTheSurerTrackKeepsADuplicatedPerson) {
    rr::Session s = session();
    // Both faces would be accepted as person 0, with leads of 0.95 and 0.7. They stand 300 pixels
    // apart and so have separate tracks.
    const Face left{100, 100, 100, {0.95}}, right{400, 100, 100, {0.7}};
    // Each track confirms person 0 on its own; the one with the higher margin average keeps it.
    run(s, join({repeat(2, 0.0, left, -9),
                 {{0.2, {left}, {0}}, {0.3, {left}, {0}}, {0.4, {left}, {0}}},
                 {{0.5, {left, right}, {0, -9}}, {0.6, {left, right}, {0, -9}}, {0.7, {left, right}, {0, -9}}}}));
    // The right face has its third agreeing result at 0.7 s, enough to confirm it on its own, yet
    // it must end without an identity while the left one keeps person 0.
    EXPECT_EQ(s.tracks()[1]->identity, -9);
    EXPECT_EQ(s.tracks()[0]->identity, 0);
}

} // namespace
