// Face features: the lookup tables, the grey and Lab conversions, texture histograms, colour
// blocks, the occlusion score, the head-shape fit, block lengths and the upper subset.

#include "profiles/recognition/features.h"

#include "recognition_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>

namespace {

using orvane::test::frontalMesh;

std::vector<uint8_t> uniformCrop(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> crop(rr::kCropBytes);
    for (size_t i = 0; i < crop.size(); i += 3) {
        crop[i] = r;
        crop[i + 1] = g;
        crop[i + 2] = b;
    }
    return crop;
}

// Both ends are inclusive, so rows 10 to 19 are ten rows.
void paintRect(std::vector<uint8_t>& crop, int r0, int r1, int c0, int c1, std::array<uint8_t, 3> rgb) {
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            for (size_t ch = 0; ch < 3; ++ch)
                crop[static_cast<size_t>(r * 64 + c) * 3 + ch] = rgb[ch];
}

// The reference head is the frontal mesh itself, cut to its first kShapePoints points and widened
// to double as set_ref expects. Frontal query meshes therefore differ from it only in size and
// position.
rr::Model frontalModel() {
    const std::vector<float> mesh = frontalMesh(0, 0, 100);
    const std::vector<double> ref(mesh.begin(), mesh.begin() + rr::kShapePoints * 3);
    rr::Model model;
    model.set_ref(ref.data());
    return model;
}

TEST(FeatureTables, UniformPatternMapAndMasks) {
    const auto& map = rr::umap();
    // The map sorts 8-bit neighbour codes by how often the bits change around the circle. Codes
    // with at most two changes get bins 0 to 57 in ascending order, so 255, the last of them,
    // lands in 57; the others share bin 58.
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[255], 57);
    EXPECT_EQ(map[5], 58) << "two separate bits: four changes";
    EXPECT_EQ(std::count_if(map.begin(), map.end(), [](uint8_t bin) { return bin < 58; }), 58);
    const auto& mask = rr::lab_mask();
    EXPECT_EQ(std::accumulate(mask.begin(), mask.end(), 0), 1304);
    EXPECT_DOUBLE_EQ(rr::lin_tab()[0], 0.0);
    EXPECT_DOUBLE_EQ(rr::lin_tab()[255], 1.0);
    // Entry 155 is 155 * 3, but entry 159 is not 477, so the table cannot be replaced by a plain
    // multiplication.
    EXPECT_EQ(rr::sub_idx()[155], 465);
    EXPECT_EQ(rr::sub_idx()[159], 454);
}

TEST(FeatureColour, LabOfKnownColours) {
    struct Case {
        std::array<uint8_t, 3> rgb;
        double L, a, b;
    };
    // Lab is on the 8-bit scale: L runs from 0 to 255, and a and b are shifted by 128, so a
    // colourless pixel has 128 in both.
    for (const Case& c : {Case{{255, 255, 255}, 255.0, 128.0, 128.0}, Case{{0, 0, 0}, 0.0, 128.0, 128.0}}) {
        double lab[3] = {-1, -1, -1};
        rr::lab8(c.rgb.data(), lab, 1);
        EXPECT_NEAR(lab[0], c.L, 0.05);
        EXPECT_NEAR(lab[1], c.a, 0.05);
        EXPECT_NEAR(lab[2], c.b, 0.05);
    }
    const uint8_t pixels[6] = {255, 255, 255, 255, 255, 255};
    // Results stay at their pixel's position and are not packed together: the second pixel writes
    // out[3] to out[5] even though the first is skipped.
    const uint8_t mask[2] = {0, 1};
    double out[6] = {7, 7, 7, 7, 7, 7};
    rr::lab8(pixels, out, 2, mask);
    EXPECT_EQ(out[0], 7) << "a masked-out pixel is left untouched";
    EXPECT_NEAR(out[3], 255.0, 0.05);
}

TEST(FeatureColour, QuantileInterpolates) {
    const std::vector<double> values{1, 2, 3, 4};
    // The position is q * (n - 1), here 1.5, halfway between 2 and 3. For 0.8 it is 2.4, giving 3
    // + 0.4; for 1.0 it is the last element, with no neighbour above to read.
    EXPECT_DOUBLE_EQ(rr::quantile(values, 0.5), 2.5);
    EXPECT_NEAR(rr::quantile(values, 0.8), 3.4, 1e-12);
    EXPECT_DOUBLE_EQ(rr::quantile(values, 1.0), 4.0);
}

// Rectangle and mesh are the same in both painted cases and only the colour differs. The score
// thus depends on the direction in which the lower face departs from the cheeks, not just on how
// far.
TEST(FeatureColour, OcclusionScore) {
    const rr::Model model = frontalModel();
    const std::vector<float> mesh = frontalMesh(32, 32, 40);
    std::vector<uint8_t> skin = uniformCrop(200, 150, 130);
    EXPECT_EQ(model.feats(skin.data(), mesh.data()).occ, 0.0);

    std::vector<uint8_t> masked = skin;
    paintRect(masked, 44, 61, 14, 49, {60, 170, 80}); // a green mask over the lower face
    EXPECT_EQ(model.feats(masked.data(), mesh.data()).occ, 1.0);

    std::vector<uint8_t> redder = skin;
    paintRect(redder, 44, 61, 14, 49, {255, 60, 90}); // redder than the cheeks: lips, not a mask
    EXPECT_EQ(model.feats(redder.data(), mesh.data()).occ, 0.0);
}

TEST(FeatureTexture, UniformCropPutsEveryCodeInBin57) {
    const rr::Model model = frontalModel();
    const std::vector<float> mesh = frontalMesh(32, 32, 40);
    const std::vector<uint8_t> grey = uniformCrop(90, 90, 90);
    const rr::Feat f = model.feats(grey.data(), mesh.data());
    // On a flat image each neighbour equals its centre, which must count as a set bit: code 255,
    // bin 57. The blocks are chains of 59-bin histograms, each summing to 1, so that one bin holds
    // the full 1.0.
    for (const auto* block : {&f.tex, &f.tex2})
        for (size_t i = 0; i < block->size(); ++i)
            ASSERT_EQ((*block)[i], i % 59 == 57 ? 1.0 : 0.0) << i;
}

TEST(FeatureTexture, GreyConversionWeights) {
    EXPECT_EQ(rr::grey_of(255, 255, 255), 255);
    // 0.299 * 255 is 76.2 and 0.114 * 255 is 29.1; both round down. White must stay 255, so the
    // weights may lose nothing in rounding.
    EXPECT_EQ(rr::grey_of(255, 0, 0), 76);
    EXPECT_EQ(rr::grey_of(0, 0, 255), 29);
    EXPECT_EQ(rr::grey_of(0, 0, 0), 0);
}

TEST(FeatureBlocks, LengthsAndUpperParts) {
    const rr::Model model = frontalModel();
    const std::vector<float> mesh = frontalMesh(32, 30, 40);
    std::vector<uint8_t> crop(rr::kCropBytes);
    for (size_t i = 0; i < crop.size(); ++i)
        crop[i] = static_cast<uint8_t>((i * 37) % 251);
    const rr::Feat f = model.feats(crop.data(), mesh.data());
    // 944 is 16 cells of 59 bins, and the upper part keeps the first 12 cells, 708 values. The
    // colour block keeps 24 of 30, four groups of six. The shape block has three coordinates for
    // each of 160 points.
    EXPECT_EQ(f.tex.size(), 944u);
    EXPECT_EQ(f.tex2.size(), 944u);
    EXPECT_EQ(f.col.size(), 30u);
    EXPECT_EQ(f.colr.size(), 17u);
    EXPECT_EQ(f.shape.size(), 480u);
    EXPECT_EQ(f.tex_up, std::vector<double>(f.tex.begin(), f.tex.begin() + 708));
    EXPECT_EQ(f.tex2_up, std::vector<double>(f.tex2.begin(), f.tex2.begin() + 708));
    EXPECT_EQ(f.col_up, std::vector<double>(f.col.begin(), f.col.begin() + 24));
    // Entries 6 to 8 and 16 are left out, which leaves 13 of 17.
    const std::vector<double> colrUp{f.colr[0],  f.colr[1],  f.colr[2],  f.colr[3],  f.colr[4],  f.colr[5], f.colr[9],
                                     f.colr[10], f.colr[11], f.colr[12], f.colr[13], f.colr[14], f.colr[15]};
    EXPECT_EQ(f.colr_up, colrUp) << "no mouth-patch relations";
    ASSERT_FALSE(model.upper().empty());
    // upper() holds positions within the 160-point subset, not mesh indices. They index the shape
    // block directly, but need sub_idx() to reach the reference mesh, as the loop below does.
    ASSERT_EQ(f.shape_up.size(), model.upper().size() * 3);
    for (size_t u = 0; u < model.upper().size(); ++u)
        EXPECT_EQ(f.shape_up[u * 3 + 2], f.shape[static_cast<size_t>(model.upper()[u]) * 3 + 2]);
    for (size_t i = 0; i < 160; ++i) {
        const bool upper =
            std::find(model.upper().begin(), model.upper().end(), static_cast<int32_t>(i)) != model.upper().end();
        const double y = model.ref()[static_cast<size_t>(rr::sub_idx()[i]) * 3 + 1];
        if (upper) {
            // Image y grows downwards, so a smaller y means higher on the face.
            EXPECT_LT(y, model.ref()[1 * 3 + 1]) << "an upper point lies above the nose tip";
        }
    }
    EXPECT_TRUE(f.block("nope").empty());
    // Comparing addresses shows that block() refers to the member itself and makes no copy; an
    // unknown name gives an empty block.
    EXPECT_EQ(&f.block("shape"), &f.shape);
}

TEST(FeatureBlocks, ColourRelations) {
    const rr::Model model = frontalModel();
    const std::vector<float> mesh = frontalMesh(32, 30, 40);
    std::vector<uint8_t> crop = uniformCrop(180, 140, 120);
    paintRect(crop, 10, 19, 22, 41, {200, 160, 140}); // forehead lighter
    const rr::Feat f = model.feats(crop.data(), mesh.data());
    EXPECT_GT(f.colr[0], 5.0) << "forehead L above the cheeks";
    EXPECT_NEAR(f.colr[3], 0.0, 1e-9) << "nose equals the cheeks";
    EXPECT_NEAR(f.colr[9], 0.0, 1e-9) << "both cheeks alike";
    EXPECT_NEAR(f.colr[12], 0.0, 1e-9) << "a flat patch has no spread";
    // Colour relations are differences of colour entries: colr[0] is the L of the first group
    // minus the L of the second, six entries further on.
    EXPECT_NEAR(f.col[0], f.col[6 * 1 + 0] + f.colr[0], 1e-9);
}

TEST(FeatureBlocks, EmptyUpperSubsetWhenChinMeetsNose) {
    std::vector<float> mesh = frontalMesh(0, 0, 100);
    std::vector<double> ref(mesh.begin(), mesh.begin() + rr::kShapePoints * 3);
    // Moving the chin onto the nose leaves no distance between them, so no point qualifies as
    // upper. Feature extraction must still work and return an empty shape_up.
    for (size_t axis = 0; axis < 3; ++axis)
        ref[152 * 3 + axis] = ref[1 * 3 + axis];
    rr::Model model;
    model.set_ref(ref.data());
    EXPECT_TRUE(model.upper().empty());
    const std::vector<uint8_t> crop = uniformCrop(100, 100, 100);
    EXPECT_TRUE(model.feats(crop.data(), frontalMesh(32, 32, 40).data()).shape_up.empty());
}

TEST(FeatureShape, FitUndoesRotationScaleAndShift) {
    const rr::Model model = frontalModel();
    const std::vector<float> reference = frontalMesh(0, 0, 100);
    std::vector<double> expected;
    model.head_coords(reference.data(), expected);

    // The same head turned 20 degrees about each axis, twice as large and moved.
    std::vector<float> moved(reference.size());
    const double a = 20.0 * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // The turns are applied about z, then x, then y. The helper t holds the new coordinate until
    // the old one has been used for the second half of the turn; assigning directly would mix
    // turned and unturned values.
    for (size_t k = 0; k < rr::kMeshPoints; ++k) {
        double x = reference[k * 3], y = reference[k * 3 + 1], z = reference[k * 3 + 2];
        double t = c * x - s * y;
        y = s * x + c * y;
        x = t;
        t = c * y - s * z;
        z = s * y + c * z;
        y = t;
        t = c * x + s * z;
        z = -s * x + c * z;
        x = t;
        // Size and shift come after the turns. The fit must cancel them all to reproduce the
        // coordinates of the untouched head.
        moved[k * 3] = static_cast<float>(2 * x + 300);
        moved[k * 3 + 1] = static_cast<float>(2 * y + 200);
        moved[k * 3 + 2] = static_cast<float>(2 * z);
    }
    std::vector<double> fitted;
    model.head_coords(moved.data(), fitted);
    ASSERT_EQ(fitted.size(), 480u);
    // The tolerance leaves room for the moved mesh being stored as float.
    for (size_t i = 0; i < fitted.size(); ++i)
        EXPECT_NEAR(fitted[i], expected[i], 1e-4) << i;
}

TEST(FeatureShape, CoincidingEyeCornersStayFinite) {
    const rr::Model model = frontalModel();
    std::vector<float> mesh = frontalMesh(100, 100, 60);
    // Points 33 and 263 now coincide, so a scale divided by their distance would become infinite
    // or NaN without a guard.
    for (size_t axis = 0; axis < 3; ++axis)
        mesh[263 * 3 + axis] = mesh[33 * 3 + axis];
    std::vector<double> out;
    model.head_coords(mesh.data(), out);
    for (double v : out)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(FeatureShape, JacobiAndKabschOnKnownMatrices) {
    double A[9] = {4, 1, 0, 1, 3, 0, 0, 0, 1}, V[9], e[3];
    rr::jacobi_eig3(A, V, e);
    std::array<double, 3> sorted{e[0], e[1], e[2]};
    // The eigenvalues come in no promised order, so they are sorted first. The upper 2 x 2 block
    // has trace 7 and determinant 11, giving (7 ± √5) / 2; the third value is the lone 1.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 1.0, 1e-12);
    EXPECT_NEAR(sorted[1], (7 - std::sqrt(5.0)) / 2, 1e-12);
    EXPECT_NEAR(sorted[2], (7 + std::sqrt(5.0)) / 2, 1e-12);

    const double identity[9] = {2, 0, 0, 0, 3, 0, 0, 0, 5};
    double R[9];
    // A diagonal matrix with positive entries is already best matched by no rotation. i % 4 == 0
    // picks the diagonal of a row-major 3 x 3 matrix.
    rr::kabsch(identity, R);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(R[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);
    const double mirrored[9] = {1, 0, 0, 0, 1, 0, 0, 0, -1}; // the best proper rotation is not a mirror
    rr::kabsch(mirrored, R);
    const double det =
        R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) + R[2] * (R[3] * R[7] - R[4] * R[6]);
    // Several proper rotations fit this matrix equally well, so the test asks only for determinant
    // +1 and not for particular entries.
    EXPECT_NEAR(det, 1.0, 1e-9);
}

} // namespace
