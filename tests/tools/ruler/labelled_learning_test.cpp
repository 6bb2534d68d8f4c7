// Learning from labelled faces: the dense algebra it rests on, a ruler that must see through what
// changes within a person, the thresholds set from held-out similarities, and the labelled set's
// protocol files.

#include "dense_algebra.h"
#include "labelled_learning.h"
#include "labelled_set.h"
#include "learnt_ruler_support.h"
#include "threshold_calibration.h"

#include "profiles/recognition/gallery.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace {

using namespace orvane::ruler;
using orvane::test::TempFolder;

TEST(DenseAlgebra, MultipliesAndDecomposesRowMajorMatrices) {
    const std::vector<double> A{1, 2, 3, 4, 5, 6}; // 2 x 3
    const std::vector<double> B{1, 0, 0, 1, 1, 1}; // 3 x 2
    EXPECT_EQ(multiply(A, B, 2, 3, 2), (std::vector<double>{4, 5, 10, 11}));
    EXPECT_EQ(multiply(A, std::vector<double>{1, 1}, 3, 2, 1, true), (std::vector<double>{5, 7, 9}))
        << "A read as its transpose";
    EXPECT_EQ(gram(A, 2, 3), (std::vector<double>{17, 22, 27, 22, 29, 36, 27, 36, 45}));

    // diag(5, 1, 3) turned about the z axis: eigenvalues 5 and 3 first, vectors with their largest
    // entry positive, so the same matrix always gives the same vectors.
    const double c = std::cos(0.3), s = std::sin(0.3);
    const std::vector<double> S{5 * c * c + s * s, (5 - 1) * c * s, 0, (5 - 1) * c * s, 5 * s * s + c * c, 0, 0, 0, 3};
    const TopEigen e = topEigen(S, 3, 2);
    ASSERT_EQ(e.values.size(), 2u);
    EXPECT_NEAR(e.values[0], 5.0, 1e-12);
    EXPECT_NEAR(e.values[1], 3.0, 1e-12);
    EXPECT_NEAR(e.vectors[0 * 2 + 0], c, 1e-12);
    EXPECT_NEAR(e.vectors[1 * 2 + 0], s, 1e-12);
    EXPECT_NEAR(e.vectors[2 * 2 + 1], 1.0, 1e-12);
}

// Persons told apart by the colour relations' first five values (spread 1), while the other
// twelve change from photo to photo three times as much (light, pose): 30 persons to learn from,
// 30 others to measure on.
struct Faces {
    std::vector<rr::Feat> feats;
    std::vector<int32_t> personOf;
};

Faces syntheticPersons(int persons, int photos, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Faces out;
    for (int p = 0; p < persons; ++p) {
        std::vector<double> who(5);
        for (double& v : who)
            v = normal(random);
        for (int k = 0; k < photos; ++k) {
            rr::Feat f;
            f.colr.resize(17);
            for (size_t j = 0; j < 17; ++j)
                f.colr[j] = j < 5 ? who[j] + 0.2 * normal(random) : 3.0 * normal(random);
            out.feats.push_back(f);
            out.personOf.push_back(p);
        }
    }
    return out;
}

double sim(const rr::Ruler& ruler, const rr::Feat& a, const rr::Feat& b) {
    rr::Gallery g(ruler, 0.0, 0.0);
    g.fit({a}, {0});
    return g.sim(0, ruler.project(b));
}

TEST(LabelledLearning, SeesThroughWhatChangesWithinAPerson) {
    const Faces learn = syntheticPersons(30, 6, 7);
    std::vector<const rr::Feat*> samples;
    for (const rr::Feat& f : learn.feats)
        samples.push_back(&f);
    LabelledSettings settings;
    settings.components = 17;
    settings.outputs = 5;
    const LearntRuler learnt = learnLabelledRuler(parseShares("colr:1"), samples, learn.personOf, settings);
    ASSERT_EQ(learnt.D, 17);
    ASSERT_EQ(learnt.K, 5);
    ASSERT_EQ(learnt.P.size(), 17u * 5u);
    const rr::Ruler ruler = test::engineRuler(learnt);
    rr::Ruler plain = ruler; // standardised features compared as they are
    plain.K = 17;
    plain.P.assign(17 * 17, 0.0f);
    for (size_t j = 0; j < 17; ++j)
        plain.P[j * 17 + j] = 1.0f;

    const Faces fresh = syntheticPersons(30, 2, 99);
    double genuine = 0, impostor = 0, plainGenuine = 0, plainImpostor = 0;
    for (int p = 0; p < 30; ++p) {
        const rr::Feat& a = fresh.feats[size_t(2 * p)];
        const rr::Feat& b = fresh.feats[size_t(2 * p + 1)];
        const rr::Feat& other = fresh.feats[size_t(2 * ((p + 1) % 30))];
        genuine += sim(ruler, a, b) / 30;
        impostor += sim(ruler, a, other) / 30;
        plainGenuine += sim(plain, a, b) / 30;
        plainImpostor += sim(plain, a, other) / 30;
    }
    EXPECT_GT(genuine, 0.9) << "photos of one person point the same way";
    EXPECT_LT(std::abs(impostor), 0.3) << "different persons are unrelated";
    EXPECT_LT(plainGenuine, 0.5) << "without learning, what changes within a person hides who it is";
    EXPECT_NE(learnt.how.find("30 persons"), std::string::npos) << learnt.how;

    std::vector<int32_t> one(samples.size(), 0);
    EXPECT_THROW(learnLabelledRuler(parseShares("colr:1"), samples, one, settings), std::invalid_argument)
        << "one person is no class to tell apart";
}

TEST(ThresholdCalibration, ThetaTakesAtMostTheAllowedImpostorsAndTheMarginGuardsTheSecondPerson) {
    HeldOutScores s;
    for (int i = 0; i < 1000; ++i)
        s.impostor.push_back(i / 1000.0); // 0.000 .. 0.999
    for (int i = 0; i < 100; ++i)
        s.genuine.push_back(0.5001 + i / 200.0); // 0.5001 .. 0.9951
    // 1 in 100 allowed: at most 10 of the 1000 impostors reach theta, so theta = 0.990.
    Thresholds t = calibrate(s, 0.01, 0.001);
    EXPECT_NEAR(t.theta, 0.990, 1e-9);
    EXPECT_DOUBLE_EQ(t.impostorAccepted, 0.01);
    EXPECT_DOUBLE_EQ(t.genuineAccepted, 0.02);
    EXPECT_DOUBLE_EQ(t.margin, 0.0) << "no triples: no second person to guard against";

    // The other person reaches theta and beats the own template by 0.1004 in one triple and ties it
    // in another; at most 1 in 1000 may be handed over, so the margin must exceed that lead.
    s.triples = {{0.995, 0.2}, {0.995, 0.995}, {0.995, 0.3}, {0.899, 0.9994}};
    t = calibrate(s, 0.01, 0.001);
    EXPECT_NEAR(t.margin, 0.101, 1e-12);
    EXPECT_DOUBLE_EQ(t.handedOver, 0.0);
    EXPECT_DOUBLE_EQ(t.marginRefused, 1.0 / 3.0) << "of the three faces accepted at theta, the tie is refused";
    EXPECT_EQ(confLine(t, t), "theta=0.990 margin=0.101 theta_up=0.990 margin_up=0.101");
    EXPECT_THROW(calibrate(HeldOutScores{}, 0.01, 0.001), std::invalid_argument);
}

TEST(LabelledSet, ReadsProtocolFilesAndNamesTheLineOfAFault) {
    TempFolder temp;
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(temp.path() / name) << text;
        return temp.path() / name;
    };
    const auto people = readPeopleFolds(write("one.txt", "2\nAnn_A\t3\nBo_B\t1\r\n"));
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0], (std::vector<std::string>{"Ann_A", "Bo_B"}));
    const auto folds = readPeopleFolds(write("folds.txt", "2\n1\nAnn_A\t3\n2\nBo_B\t1\nCy_C\t2\n"));
    ASSERT_EQ(folds.size(), 2u);
    EXPECT_EQ(folds[1], (std::vector<std::string>{"Bo_B", "Cy_C"}));

    const auto pairs = readPairFolds(write("pairs.txt", "2\t1\nAnn_A\t1\t2\nAnn_A\t1\tBo_B\t4\nCy_C 2 3\nBo_B 1 Cy_C 1\n"));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_TRUE(pairs[0][0].same);
    EXPECT_EQ(pairs[0][0].b, (PhotoRef{"Ann_A", 2}));
    EXPECT_FALSE(pairs[0][1].same);
    EXPECT_EQ(pairs[0][1].b, (PhotoRef{"Bo_B", 4}));
    EXPECT_EQ(peopleOfPairs(pairs[1]), (std::vector<std::string>{"Cy_C", "Bo_B"}));
    EXPECT_EQ(LabelledSet{"/set"}.photoPath({"Ann_A", 12}), std::filesystem::path("/set/images/Ann_A/Ann_A_0012.jpg"));

    // Each bad file, read as a people list or as a pair list, names its fault.
    struct Bad {
        bool pairs;
        const char* text;
        const char* says;
    };
    for (const Bad& bad : {Bad{false, "2\nAnn_A\t3\n", "ends early"},
                           Bad{false, "1\nAnn_A\tthree\n", "line 2: \"three\" is not a count"},
                           Bad{false, "1\nAnn_A 3 x\n", "line 2: \"NAME COUNT\" expected"},
                           Bad{true, "1\nAnn_A 1\n", "line 2: \"NAME N1 N2\" expected"},
                           Bad{true, "1\nAnn_A 1 2\nAnn_A 1 2\n", "line 3: \"NAME1 N1 NAME2 N2\" expected"},
                           Bad{true, "", "ends early"}}) {
        try {
            const auto file = write("bad.txt", bad.text);
            bad.pairs ? (void)readPairFolds(file) : (void)readPeopleFolds(file);
            ADD_FAILURE() << bad.text;
        } catch (const SetError& e) {
            EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(readPairFolds(temp.path() / "absent.txt"), SetError);
}

} // namespace
