// Learning and writing a ruler folder: the eigen-solver, the block shares, the identity projection
// for too few faces, the damping of within-face variation, and the whole-or-nothing folder writer
// whose output the engine loads.

#include "learnt_ruler_support.h"
#include "ruler_folder_writer.h"
#include "ruler_learning.h"
#include "symmetric_eigen.h"

#include "profiles/recognition/engine.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <random>

namespace {

using namespace orvane::ruler;
using orvane::test::TempFolder;

// Checks the result by what defines it, not against stored numbers: falling order, the eigenvector
// equation, and vectors of length one at right angles. Eigenvector k is column k of the row-major
// array, so its entry j is at j * n + k.
TEST(SymmetricEigen, DecomposesASymmetricMatrixLargestFirst) {
    const size_t n = 6;
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    std::vector<double> a(n * n);
    // Draws the upper triangle and mirrors it, which makes the matrix exactly symmetric.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i; j < n; ++j)
            a[i * n + j] = a[j * n + i] = normal(random);
    const EigenPairs e = symmetricEigen(a, n);
    // Written as k + 1 < n because n - 1 would wrap around for an unsigned zero.
    for (size_t k = 0; k + 1 < n; ++k)
        EXPECT_GE(e.values[k], e.values[k + 1]);
    for (size_t k = 0; k < n; ++k)
        for (size_t i = 0; i < n; ++i) {
            double av = 0.0;
            for (size_t j = 0; j < n; ++j)
                av += a[i * n + j] * e.vectors[j * n + k];
            EXPECT_NEAR(av, e.values[k] * e.vectors[i * n + k], 1e-9);
        }
    // The equation above also holds for a vector of zeros; the length of one asked for here rules
    // that out.
    for (size_t k = 0; k < n; ++k)
        for (size_t l = 0; l < n; ++l) {
            double dot = 0.0;
            for (size_t i = 0; i < n; ++i)
                dot += e.vectors[i * n + k] * e.vectors[i * n + l];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-9);
        }
}

// The order of the text is kept, and a block without a number gets share 1. A token must be a
// known block and its number must be read to the end, so "1x" fails, as does the empty token after
// a last comma.
TEST(RulerShares, ParsesSharesAndRejectsBadTokens) {
    const auto shares = parseShares("tex:1,shape:2.5,colr");
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[1].block, "shape");
    EXPECT_DOUBLE_EQ(shares[1].share, 2.5);
    EXPECT_DOUBLE_EQ(shares[2].share, 1.0);
    for (const char* bad : {"", "tex:1,", "nose:1", "tex:x", "tex:-1", "tex:1x", "tex:nan"})
        EXPECT_THROW(parseShares(bad), std::invalid_argument) << bad;
}

// Faces that differ in "colr" values 0..7; the samples of one face differ from each other mostly
// along value 9, a little along all.
std::vector<rr::Feat> syntheticFaces(int faces, int perFace, std::vector<int32_t>& faceOf) {
    // The fixed seed gives the same set at each call. Entry i of faceOf names the face of sample
    // i, so the caller must pass it empty.
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    std::vector<rr::Feat> out;
    for (int f = 0; f < faces; ++f) {
        std::vector<double> identity(17, 0.0);
        for (size_t j = 0; j < 8; ++j)
            identity[j] = normal(random);
        // Each sample starts from its face's values and gets small noise on all 17. Value 9 then
        // moves with a spread of 3, more than the spread of 1 that tells faces apart. Value 16 is
        // set last, which wipes out its noise.
        for (int s = 0; s < perFace; ++s) {
            rr::Feat feat;
            feat.colr = identity;
            for (double& v : feat.colr)
                v += 0.05 * normal(random);
            feat.colr[9] += 3.0 * normal(random);
            feat.colr[16] = 4.0; // never moves
            out.push_back(feat);
            faceOf.push_back(f);
        }
    }
    return out;
}

using test::engineRuler;

// Nothing is divided by the lengths, so the result is a cosine only for vectors of length one. The
// second vector must be at least as long as the first.
double cosine(const std::vector<double>& a, const std::vector<double>& b) {
    double dot = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        dot += a[i] * b[i];
    return dot;
}

// Two faces with four samples each are too few to learn directions from, so the projection must
// pass all 17 values through unchanged. P is stored by rows, one row per input value and one
// column per output.
TEST(RulerLearning, TooFewFacesGiveTheIdentityProjection) {
    std::vector<int32_t> faceOf;
    const auto feats = syntheticFaces(2, 4, faceOf);
    const LearntRuler r = learnRuler(parseShares("colr:1"), feats, faceOf, LearningSettings{});
    ASSERT_EQ(r.D, 17);
    ASSERT_EQ(r.K, 17);
    for (size_t j = 0; j < 17; ++j)
        for (size_t k = 0; k < 17; ++k)
            EXPECT_EQ(r.P[j * 17 + k], j == k ? 1.0f : 0.0f);
    EXPECT_DOUBLE_EQ(r.mu[16], 4.0);
    EXPECT_GT(r.sd[16], 0.0) << "a value that never moves still gets a usable spread";
    EXPECT_NE(r.how.find("identity"), std::string::npos);
}

TEST(RulerLearning, DampsWhatMovesWithinOneFace) {
    std::vector<int32_t> faceOf;
    const auto feats = syntheticFaces(8, 12, faceOf);
    LearningSettings plain;
    // Asks for far more outputs than the block's 17 values, so that a cut to fewer outputs plays
    // no part and the two rulers differ by damping alone.
    plain.outputs = 4096;
    plain.damping = 0.0;
    LearningSettings damped = plain;
    damped.damping = 0.02; // strong: a within-face direction of 2% of the average variance loses half
    const rr::Ruler without = engineRuler(learnRuler(parseShares("colr:1"), feats, faceOf, plain));
    const rr::Ruler with = engineRuler(learnRuler(parseShares("colr:1"), feats, faceOf, damped));
    double sameWithout = 0.0, sameWith = 0.0, otherWith = 0.0;
    int same = 0, other = 0;
    // Takes each pair once. The 8 faces with 12 samples make 96 x 95 / 2 = 4560 pairs: 8 x 66 =
    // 528 within one face and 4032 between two.
    for (size_t a = 0; a < feats.size(); ++a)
        for (size_t b = a + 1; b < feats.size(); ++b) {
            if (faceOf[a] == faceOf[b]) {
                sameWithout += cosine(without.project(feats[a]), without.project(feats[b]));
                sameWith += cosine(with.project(feats[a]), with.project(feats[b]));
                ++same;
            } else {
                otherWith += cosine(with.project(feats[a]), with.project(feats[b]));
                ++other;
            }
        }
    EXPECT_LT(sameWithout / same, 0.8) << "without damping, the within-face values weigh as much as the rest";
    EXPECT_GT(sameWith / same, 0.95);
    // Needed beside the check above: a ruler that sent all faces in one direction would also bring
    // samples of the same face close together.
    EXPECT_LT(otherWith / other, 0.2);
}

TEST(RulerLearning, ASketchKeepsTheAskedOutputs) {
    std::vector<int32_t> faceOf;
    const auto feats = syntheticFaces(4, 3, faceOf);
    LearningSettings s;
    s.outputs = 5;
    const LearntRuler r = learnRuler(parseShares("colr:1"), feats, faceOf, s);
    EXPECT_EQ(r.K, 5);
    EXPECT_EQ(r.P.size(), 17u * 5u);
}

// Turns the engine tests' usable ruler into what the writer takes, with K outputs in both the full
// and the upper ruler. The conf text is left for the test to set.
RulerFolderContent content(int32_t K) {
    const orvane::test::RulerFolderSpec spec = orvane::test::usableRuler(K);
    RulerFolderContent c;
    std::copy(spec.ref.begin(), spec.ref.end(), c.ref.begin());
    // The pairs hold pointers, so the copies land in c itself.
    for (const auto& [from, to] : {std::pair{&spec.r, &c.full}, std::pair{&spec.ru, &c.upper}}) {
        to->use = from->use;
        to->D = static_cast<int32_t>(from->D);
        to->K = static_cast<int32_t>(from->K);
        to->P = from->P;
        to->mu = from->mu;
        to->sd = from->sd;
    }
    c.version = "test-7";
    return c;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts direct entries only, hidden ones included, so a staging folder left beside the result
// raises the number.
size_t entries(const std::filesystem::path& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(RulerFolderWriter, WritesAFolderTheEngineLoads) {
    TempFolder temp;
    const auto out = temp.path() / "anchor_ruler";
    RulerFolderContent c = content(8);
    c.conf = "theta=0.5";
    writeRulerFolder(out, c);
    rr::Engine engine;
    ASSERT_TRUE(engine.load(out.string())) << engine.load_error();
    EXPECT_DOUBLE_EQ(engine.theta, 0.5);
    EXPECT_EQ(engine.full_ruler().K, 8);
    // Compares the whole text, which fixes the order of the lines as well as their content.
    EXPECT_EQ(fileText(out / "meta.txt"), "version test-7\nr_use " + c.full.use + "\nr_P dims " +
                                              std::to_string(c.full.D) + " 8\nru_use " + c.upper.use +
                                              "\nru_P dims " + std::to_string(c.upper.D) + " 8\nconf theta=0.5\n");
    EXPECT_EQ(entries(temp.path()), 1u) << "no staging folder left behind";

    writeRulerFolder(out, content(4)); // an existing ruler folder is replaced whole
    // A new engine, so that the K of 4 cannot be left over from the first load.
    rr::Engine again;
    ASSERT_TRUE(again.load(out.string()));
    EXPECT_EQ(again.full_ruler().K, 4);
    EXPECT_EQ(entries(temp.path()), 1u);
}

TEST(RulerFolderWriter, RefusalsLeaveEverythingAsItWas) {
    TempFolder temp;
    // A folder that is not a ruler folder is never replaced.
    const auto other = temp.path() / "photos";
    std::filesystem::create_directories(other);
    std::ofstream(other / "keep.txt") << "mine";
    EXPECT_THROW(writeRulerFolder(other, content(4)), WriteError);
    EXPECT_EQ(fileText(other / "keep.txt"), "mine");
    // A place whose parent does not exist.
    EXPECT_THROW(writeRulerFolder(temp.path() / "missing" / "anchor_ruler", content(4)), WriteError);
    // The writer must not create the missing parent on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
    // A staged folder the check refuses leaves the old ruler in place.
    const auto ruler = temp.path() / "anchor_ruler";
    writeRulerFolder(ruler, content(8));
    // The meta text names the K of 8. The refused content has 4, so even a partial replacement of
    // this file would show in the comparison below.
    const std::string meta = fileText(ruler / "meta.txt");
    try {
        // The check gets the staged folder and answers with a reason; a text that is not empty
        // refuses it, and the reason must reach the error's message.
        writeRulerFolder(ruler, content(4), [](const std::filesystem::path&) { return std::string("refused"); });
        // Reached only when nothing was thrown. It records the failure without ending the test, so
        // the checks on the old folder still run.
        ADD_FAILURE() << "the refused folder was accepted";
    } catch (const WriteError& e) {
        EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fileText(ruler / "meta.txt"), meta);
    EXPECT_EQ(entries(temp.path()), 2u) << "only the two folders; no staging left behind";
}

} // namespace
