// Mask merge, skin tone, zones and the body channel on meshes drawn in the test.
#include "face/face_masks.h"
#include "face/face_zones.h"
#include "face/mask_merge.h"
#include "face/segmentation_maps.h"
#include "face/skin_tone.h"

#include "mesh_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace orvane {
namespace {

using face_detail::SharedPlanes;
using face_detail::TexelRect;

// Side of the square mask images in texels. Planes hold S x S bytes and the four-channel images S
// x S x 4; several tests below write the same 640 as a literal, so a change here has to be carried
// to them too.
constexpr std::uint32_t S = 640;

using test::drawnFace;

// The mesh goes in before setBoxFromMesh, because the box is derived from the landmarks already
// stored in the track.
FaceTrack trackOf(const Mesh& mesh) {
    FaceTrack t;
    t.mesh = mesh;
    t.confidence = 0.9;
    setBoxFromMesh(t);
    return t;
}

// Blank buffers for calling mergeMask directly, without mergeFaces and its pool. Everything starts
// at zero, so a non-zero texel after the call was drawn by that call.
struct Images {
    FaceResult scratch;
    std::vector<std::uint8_t> plane = std::vector<std::uint8_t>(S * S, 0);
    SharedPlanes planes{std::vector<std::uint8_t>(S * S, 0), std::vector<std::uint8_t>(S* S, 0),
                        std::vector<std::uint8_t>(S* S, 0)};
    Images() {
        scratch.mask.assign(S * S * 4, 0);
        scratch.regions.assign(S * S * 4, 0);
    }
    // Index of the texel under a normalised point, by truncation: (0.5, 0.5) gives 320 x 640 + 320
    // = 205120. Both coordinates must stay below 1, since x = 1 lands on the next row and y = 1
    // past the end. For a four-channel image the caller multiplies by 4 and adds the channel.
    std::size_t at(float x, float y) const {
        return static_cast<std::size_t>(y * S) * S + static_cast<std::size_t>(x * S);
    }
};

TEST(MaskMerge, DrawsTheFaceWithinItsMarginAndCutsTheFeaturesOut) {
    Images im;
    const FaceTrack face = trackOf(drawnFace(0.5f, 0.5f, 0.4f));
    // The returned rectangle is left, top, right, bottom. With side 0.4 on 640 texels, one unit of
    // the 256-unit face template is exactly one texel (0.4 x 640 / 256), so template offsets can
    // be read as texels throughout this test.
    const TexelRect r = face_detail::mergeMask(im.scratch, im.plane, face, face, im.planes, 77, 0.0f);
    // Landmark box 0.2 x 0.275 of 640 texels (128 x 176): margin 0.025 x 176 = 4.4 texels.
    EXPECT_EQ(r[0], static_cast<std::int32_t>(std::floor(0.4f * S - 4.4f)));
    // The rectangle is rounded outwards, so a fraction of a texel of margin is kept: the left edge
    // is 256 - 4.4 = 251.6, down to 251, and the bottom is 408 + 4.4 = 412.4, up to 413.
    EXPECT_EQ(r[3], static_cast<std::int32_t>(std::ceil((0.5f + 0.1375f) * S + 4.4f)));
    // Cheek: skin; eye centre: protected, no skin; outside the oval: nothing.
    const std::size_t cheek = im.at(0.5f - 0.4f * 40.0f / 256.0f, 0.5f + 0.4f * 10.0f / 256.0f);
    // An offset of (-32, -20) from the template's centre (128, 128) is (96, 108), the centre of
    // one eye ellipse in drawnFace. The cheek point above is (88, 138), inside the oval but below
    // that eye and beside the lips, whose ellipse starts at x = 104.
    const std::size_t eye = im.at(0.5f - 0.4f * 32.0f / 256.0f, 0.5f - 0.4f * 20.0f / 256.0f);
    EXPECT_EQ(im.scratch.mask[4 * cheek], 255);
    EXPECT_EQ(im.plane[cheek], 255);
    EXPECT_EQ(im.planes.interior[cheek], 1);
    // Channel 3 carries the level passed to mergeMask, here 77, wherever the face is drawn; it
    // stays 0 outside, as checked below.
    EXPECT_EQ(im.scratch.mask[4 * cheek + 3], 77);
    EXPECT_EQ(im.planes.protect[eye], 255);
    EXPECT_EQ(im.scratch.mask[4 * eye], 0);
    EXPECT_EQ(im.scratch.regions[4 * eye + 3], 255);                                     // features channel
    EXPECT_GT(im.scratch.regions[4 * im.at(0.5f, 0.5f + 0.4f * 44.0f / 256.0f) + 2], 0); // mouth opening
    // Texel (128, 128) lies well outside the rectangle, which starts near (251, 227), so neither
    // the margin nor a soft edge can reach it.
    const std::size_t outside = im.at(0.2f, 0.2f);
    EXPECT_EQ(im.plane[outside], 0);
    EXPECT_EQ(im.scratch.mask[4 * outside + 3], 0);
    EXPECT_EQ(im.scratch.regions[4 * cheek], 0); // channel 0 is the zones' own
}

// The upper eyelid between the eye and the brow (beyond both their ramps) carries eyeshadow: it is
// protected as a whole feature in both planes, no face skin, and no feature of the sharpening zone.
TEST(MaskMerge, TheEyelidBetweenEyeAndBrowIsProtectedAndNotSkin) {
    Images im;
    const FaceTrack face = trackOf(drawnFace(0.5f, 0.5f, 0.4f));
    face_detail::mergeMask(im.scratch, im.plane, face, face, im.planes, 9, 0.0f);
    // Both eyes are tried, at their centre columns 96 and 160. Row 96 is halfway between the eye's
    // top (108 - 6 = 102) and the brow's bottom (86 + 4 = 90), six texels from either.
    for (const float x : {96.0f, 160.0f}) {
        const std::size_t lid = im.at(0.5f + 0.4f * (x - 128.0f) / 256.0f, 0.5f + 0.4f * (96.0f - 128.0f) / 256.0f);
        EXPECT_EQ(im.planes.interior[lid], 1) << x;
        EXPECT_EQ(im.planes.protect[lid], 255) << x;
        EXPECT_EQ(im.planes.second[lid], 255) << x;
        EXPECT_EQ(im.scratch.mask[4 * lid], 0) << x;
        EXPECT_EQ(im.scratch.regions[4 * lid + 3], 0) << x;
    }
}

TEST(MaskMerge, OnlyTheInteriorOfBothOvalsIsInterior) {
    Images im;
    const FaceTrack measured = trackOf(drawnFace(0.5f, 0.5f, 0.4f));
    const FaceTrack tracked = trackOf(drawnFace(0.45f, 0.5f, 0.4f)); // shifted left by 32 texels
    face_detail::mergeMask(im.scratch, im.plane, tracked, measured, im.planes, 9, 0.0f);
    // Template x = 183 is texel 375. The measured oval reaches 320 + 64 = 384 and contains it; the
    // tracked one ends at 288 + 64 = 352 and does not. The texel therefore appears in the plane,
    // yet is neither interior nor skin in the mask.
    const std::size_t rightCheek = im.at(0.5f + 0.4f * 55.0f / 256.0f, 0.5f);
    EXPECT_GT(im.plane[rightCheek], 0);
    EXPECT_EQ(im.planes.interior[rightCheek], 0);
    EXPECT_EQ(im.scratch.mask[4 * rightCheek], 0);
}

TEST(MaskMerge, FacesOffTheMaskDrawNothingAndAnEmptyRegionsImageStaysEmpty) {
    Images im;
    const FaceTrack away = trackOf(drawnFace(2.0f, 0.5f, 0.4f));
    const TexelRect r = face_detail::mergeMask(im.scratch, im.plane, away, away, im.planes, 9, 0.0f);
    // An empty rectangle has its left edge at or past its right edge, so a loop from r[0] to r[2]
    // simply runs zero times.
    EXPECT_GE(r[0], r[2]);
    EXPECT_EQ(std::count(im.plane.begin(), im.plane.end(), 0), static_cast<std::ptrdiff_t>(S * S));

    // An empty regions image means that no regions are wanted: the merge must neither write into
    // it nor allocate it again. The other buffers can be reused because the face off the mask left
    // them blank.
    im.scratch.regions.clear();
    const FaceTrack face = trackOf(drawnFace(0.5f, 0.5f, 0.4f));
    face_detail::mergeMask(im.scratch, im.plane, face, face, im.planes, 9, 0.0f);
    EXPECT_TRUE(im.scratch.regions.empty());
}

TEST(MaskMerge, MovementWidensTheMargin) {
    Images still, moving;
    const FaceTrack face = trackOf(drawnFace(0.5f, 0.5f, 0.4f));
    const TexelRect a = face_detail::mergeMask(still.scratch, still.plane, face, face, still.planes, 9, 0.0f);
    // The last argument is the movement, as a share of the box's larger side, and it adds to the
    // fixed 0.025: 0.125 x 176 = 22 texels. The top edge moves from 232 - 4.4 to 232 - 22 = 210.
    const TexelRect b = face_detail::mergeMask(moving.scratch, moving.plane, face, face, moving.planes, 9, 0.1f);
    // 12.5 % of the box's larger side (176 texels) instead of 2.5 %.
    EXPECT_EQ(b[1], static_cast<std::int32_t>(std::floor((0.5f - 0.1375f) * S - 22.0f)));
    EXPECT_LT(b[0], a[0]);
}

// A frame of one colour, with the per-face masks given.
FaceInput colouredFrame(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
    FaceInput in;
    in.width = w;
    in.height = h;
    // The width is widened to size_t before multiplying, so the byte count is not computed in 32
    // bits. Rows are packed without padding, four bytes a pixel.
    in.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < in.pixels.size(); i += 4)
        std::copy(rgba.begin(), rgba.end(), in.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    return in;
}

// Sets channel 0 alone, which is where the face skin is read from. The square must fit the mask:
// x0 + side and y0 + side may not exceed S, or the writes run into the next row or past the end.
std::vector<std::uint8_t> squareMask(std::uint32_t x0, std::uint32_t y0, std::uint32_t side, std::uint8_t value = 200) {
    std::vector<std::uint8_t> mask(S * S * 4, 0);
    for (std::uint32_t y = y0; y < y0 + side; ++y)
        for (std::uint32_t x = x0; x < x0 + side; ++x)
            mask[(static_cast<std::size_t>(y) * S + x) * 4] = value;
    return mask;
}

TEST(SkinTone, UniformFaceGivesFloorVariancesAndItsHue) {
    FaceResult r;
    r.tracks.resize(1);
    const FaceInput in = colouredFrame(320, 180, {200, 150, 120, 255});
    // The last list pairs masks with tracks: here the single mask belongs to track 0. Mask and
    // frame differ in size (640 x 640 against 320 x 180), so positions have to be scaled between
    // them.
    face_detail::measureSkinTone(r, in, {squareMask(100, 100, 20)}, {0});
    EXPECT_EQ(r.toneFaces, 1u);
    EXPECT_EQ(r.tracks[0].toneWeight, 1.0f);
    EXPECT_NEAR(r.tracks[0].tone[0], 200.0f / 470.0f, 1e-5f);
    // One flat colour has no variance, and its inverse would be infinite. The floor keeps it
    // finite: 100000 corresponds to a variance of 0.00001 on both diagonal entries, with nothing
    // off the diagonal.
    EXPECT_NEAR(r.skinInverse[0], 100000.0f, 1.0f);
    EXPECT_NEAR(r.skinInverse[1], 0.0f, 1e-3f);
    EXPECT_NEAR(r.skinInverse[2], 100000.0f, 1.0f);
    EXPECT_EQ(r.skinValid, 1.0f);
    // Red is the largest channel and chroma is 200 - 120 = 80, so the hue is 60 x 30 / 80 = 22.5
    // degrees.
    EXPECT_NEAR(r.skinHue, 22.5f, 0.01f); // (g - b) / chroma = 30 / 80
    EXPECT_FLOAT_EQ(r.lumaLow, r.lumaHigh);
}

TEST(SkinTone, FacesWithoutEnoughOpaqueSkinAreNotMeasured) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> colour;
        std::uint32_t side;
        std::uint8_t maskValue;
    };
    // Each case spoils one condition and keeps the other two at values the uniform test accepts:
    // alpha 249 instead of 255, 7 x 7 = 49 texels instead of 400, mask value 127 instead of 200.
    // Only the failing side of each limit is pinned here.
    for (const Case& c :
         {Case{"transparent", {200, 150, 120, 249}, 20, 200}, Case{"seven by seven", {200, 150, 120, 255}, 7, 200},
          Case{"weak mask", {200, 150, 120, 255}, 20, 127}}) {
        FaceResult r;
        r.tracks.resize(1);
        face_detail::measureSkinTone(r, colouredFrame(320, 180, c.colour), {squareMask(100, 100, c.side, c.maskValue)},
                                     {0});
        EXPECT_EQ(r.toneFaces, 0u) << c.name;
        EXPECT_EQ(r.tracks[0].toneWeight, 0.0f) << c.name;
        EXPECT_EQ(r.skinValid, 0.0f) << c.name;
    }
}

TEST(SkinTone, GreyHasNoHueAndTwoFacesPoolTheirOwnDeviations) {
    FaceResult grey;
    grey.tracks.resize(1);
    face_detail::measureSkinTone(grey, colouredFrame(320, 180, {128, 128, 128, 255}), {squareMask(100, 100, 20)}, {0});
    EXPECT_EQ(grey.skinValid, 1.0f);
    // With equal channels the chroma is zero and the hue formula would divide by it. The model is
    // still valid, so a reader has to check for -1 separately from skinValid.
    EXPECT_EQ(grey.skinHue, -1.0f);

    // Left half red-ish, right half green-ish: each face is uniform, so the pooled model stays tight.
    FaceInput in = colouredFrame(640, 640, {220, 120, 100, 255});
    for (std::size_t y = 0; y < 640; ++y)
        for (std::size_t x = 320; x < 640; ++x) {
            // Alpha is left at the 255 set by colouredFrame; the pixels have to stay opaque to be
            // measured.
            std::uint8_t* p = &in.pixels[(y * 640 + x) * 4];
            p[0] = 100;
            p[1] = 200;
            p[2] = 100;
        }
    FaceResult two;
    two.tracks.resize(2);
    // The crossed list gives mask 0, on the green-ish half, to track 1 and mask 1 to track 0.
    // Their red shares are 100 / 400 = 0.25 and 220 / 440 = 0.5, so ignoring the list would turn
    // the comparison below around.
    face_detail::measureSkinTone(two, in, {squareMask(500, 100, 20), squareMask(100, 100, 20)}, {1, 0});
    EXPECT_EQ(two.toneFaces, 2u);
    EXPECT_GT(two.tracks[0].tone[0], two.tracks[1].tone[0]); // track 0 reads mask 1, the red-ish half
    // Deviations are taken from each face's own mean and are zero here. Around a common mean the
    // red shares 0.5 and 0.25 would give a variance near 0.0156, far above the floor, and the
    // inverse would drop.
    EXPECT_NEAR(two.skinInverse[0], 100000.0f, 1.0f);
}

TEST(ToneMap, SpreadsTheFacesTonesOverTheGrid) {
    FaceResult r;
    r.width = 1280;
    r.height = 720;
    r.toneFaces = 2;
    FaceTrack left, right;
    left.origin = {0.1f, 0.4f};
    right.origin = {0.8f, 0.4f};
    left.size = right.size = {0.1f, 0.2f};
    left.tone = {0.5f, 0.3f};
    right.tone = {0.3f, 0.4f};
    left.toneWeight = right.toneWeight = 1.0f;
    r.tracks = {left, right};
    face_detail::buildToneMap(r);
    ASSERT_EQ(r.toneMap.size(), 4096u);
    // The map is 32 x 32 cells of four floats, 4096 in all, stored row by row. The returned
    // pointer is good only until the map is rebuilt.
    const auto cell = [&](std::size_t row, std::size_t col) { return &r.toneMap[(row * 32 + col) * 4]; };
    // The left face's centre is (0.15, 0.5): column 0.15 x 32 = 4.8, so 4, and row 16. The right
    // one's is at 0.85 x 32 = 27.2, so column 27. Near its own face a cell keeps almost that
    // face's tone.
    EXPECT_NEAR(cell(16, 4)[0], 0.5f, 0.01f);
    EXPECT_NEAR(cell(16, 27)[0], 0.3f, 0.01f);
    EXPECT_EQ(cell(0, 0)[3], 1.0f);

    // The tracks still carry a weight of 1, but a count of zero decides: the earlier map must be
    // cleared, or stale tones would live on.
    r.toneFaces = 0;
    face_detail::buildToneMap(r);
    EXPECT_TRUE(r.toneMap.empty());
}

// One face merged, a full skin map and the zone stages.
struct ZoneScene {
    FaceResult result;
    std::vector<FaceTrack> tracks;
    face_detail::FaceImagePool pool;
    face_detail::FaceMaskPass pass;
    std::vector<float> skin = std::vector<float>(65536, 1.0f);
    // Holds a pointer to the mesh in tracks[0], so tracks must not be resized afterwards, and a
    // copied scene would still point into the scene it was copied from.
    face_detail::ZoneFace zone;

    explicit ZoneScene(float skinBelowChin) {
        tracks = {trackOf(drawnFace(0.5f, 0.4f, 0.4f))};
        // The frame is square, so normalised distances mean the same along both axes. Merging
        // comes first and protectFaces second, as the neck, forehead and body stages work from the
        // planes these two fill.
        pass = face_detail::mergeFaces(result, tracks, tracks, {}, 3, 1280, 1280, pool);
        face_detail::protectFaces(pass, tracks, result);
        // Crop = the whole frame, cell = the whole atlas: atlas row v covers frame row v * 5.
        zone = {&tracks[0].mesh, pass.levels[0], {0, 0, 1280, 1280}, {0, 0, 256, 256}};
        // The chin is at 0.4 + 0.4 x 88 / 256 = 0.5375 of the frame, or 137.6 atlas rows. Rows
        // from 137 down take skinBelowChin, while the face above keeps full skin.
        for (std::size_t v = 0; v < 256; ++v)
            if (v > 136)
                std::fill(skin.begin() + static_cast<std::ptrdiff_t>(v * 256),
                          skin.begin() + static_cast<std::ptrdiff_t>(v * 256 + 256), skinBelowChin);
    }
};

TEST(FaceZones, NeckGrowsOnlyOverConnectedSkin) {
    ZoneScene bare(1.0f), scarf(0.2f);
    face_detail::growNeckAndEars(bare.result, bare.pass.planes, bare.skin, {bare.zone}, 1280, 1280);
    face_detail::growNeckAndEars(scarf.result, scarf.pass.planes, scarf.skin, {scarf.zone}, 1280, 1280);
    EXPECT_GT(bare.result.surroundingSkinPixels, 0u);
    EXPECT_LT(scarf.result.surroundingSkinPixels, bare.result.surroundingSkinPixels);
    // Just below the chin: 0.3 x skin weight x falloff.
    const std::size_t belowChin = static_cast<std::size_t>((0.4f + 0.4f * 90.0f / 256.0f) * 640) * 640 + 320;
    // The point is two texels below the oval (template offset 90 against 88), where merging alone
    // draws no full skin. The upper bound of 77 is 0.3 x 255 = 76.5 rounded up, and the grown
    // texel also takes the level of its face.
    EXPECT_GT(bare.result.mask[4 * belowChin], 0);
    EXPECT_LE(bare.result.mask[4 * belowChin], 77);
    EXPECT_EQ(bare.result.mask[4 * belowChin + 3], bare.pass.levels[0]);
}

Mesh rolled(Mesh mesh, float cx, float cy, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    // The braces are evaluated in full before the assignment, so the new y still uses the old x.
    // With y pointing down, a positive angle turns clockwise. The turn is made in normalised units
    // and is a true rotation only on a square frame.
    for (MeshPoint& p : mesh)
        p = {cx + (p.x - cx) * c - (p.y - cy) * s, cy + (p.x - cx) * s + (p.y - cy) * c};
    return mesh;
}

TEST(FaceZones, NeckGrowthInBandsOfRowsIsTheSameAsOnOneThread) {
    // A skin map of blobs and stripes, so the growth meets several runs per row, runs joined from
    // row to row and skin not connected to the face; each scene grown on the caller alone, in
    // bands of rows and from zones made beforehand (before the growth of the faces before it, as
    // the pass makes them beside other stages) must agree on every byte and on the count.
    std::vector<float> skin(65536);
    // Values run from 0.05 to 1.05 in waves of about 30 columns and 48 rows, which gives the
    // separate blobs that the growth has to tell apart.
    for (std::size_t i = 0; i < skin.size(); ++i)
        skin[i] = 0.55f +
                  0.5f * std::sin(static_cast<float>(i % 256) * 0.21f) * std::cos(static_cast<float>(i / 256) * 0.13f);
    const struct {
        const char* name;
        std::vector<Mesh> faces;
    } scenes[] = {
        {"upright", {drawnFace(0.45f, 0.4f, 0.5f)}},
        {"rolled", {rolled(drawnFace(0.5f, 0.45f, 0.45f), 0.5f, 0.45f, 0.6f)}},
        {"over the corner", {drawnFace(0.92f, 0.88f, 0.6f)}},
        // The second face's seeds may lie on the first one's growth.
        {"two faces, in order",
         {drawnFace(0.3f, 0.35f, 0.4f), rolled(drawnFace(0.55f, 0.5f, 0.4f), 0.55f, 0.5f, -0.4f)}},
    };
    face_detail::RowBands four(4);
    for (const auto& scene : scenes) {
        std::vector<FaceTrack> tracks;
        for (const Mesh& m : scene.faces)
            tracks.push_back(trackOf(m));
        FaceResult merged;
        face_detail::FaceImagePool pool;
        face_detail::FaceMaskPass pass = face_detail::mergeFaces(merged, tracks, tracks, {}, 2, 1280, 1280, pool);
        // No face may be rejected here, because the zones below are built for every track.
        ASSERT_EQ(face_detail::protectFaces(pass, tracks, merged).size(), tracks.size()) << scene.name;
        std::vector<face_detail::ZoneFace> zones;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            zones.push_back({&tracks[i].mesh, pass.levels[i], {0, 0, 1280, 1280}, {0, 0, 256, 256}});
        // Growth writes to the mask and the count, so every variant starts from its own copy of
        // the same merged result.
        FaceResult alone = merged, banded = merged;
        face_detail::growNeckAndEars(alone, pass.planes, skin, zones, 1280, 1280);
        face_detail::growNeckAndEars(banded, pass.planes, skin, zones, 1280, 1280, &four);
        EXPECT_GT(alone.surroundingSkinPixels, 0u) << scene.name;
        EXPECT_EQ(alone.surroundingSkinPixels, banded.surroundingSkinPixels) << scene.name;
        EXPECT_TRUE(alone.mask == banded.mask) << scene.name;
        FaceResult ahead = merged;
        // These zones are computed before any neck has grown, while growNeckAndEars otherwise
        // meets the second face after the first one's growth. Equal bytes show that making them
        // early loses nothing; they are passed on in the same order as the faces.
        const std::vector<face_detail::NeckZone> made =
            face_detail::neckZones(merged.maskSize, pass.planes, skin, zones, 1280, 1280);
        face_detail::growNeckAndEars(ahead, pass.planes, made, zones, &four);
        EXPECT_EQ(alone.surroundingSkinPixels, ahead.surroundingSkinPixels) << scene.name;
        EXPECT_TRUE(alone.mask == ahead.mask) << scene.name;
    }
}

TEST(FaceZones, ForeheadPatchRunsHoldExactlyItsNonZeroValues) {
    // The patch is written through its runs alone: they must cover every non-zero value, and only
    // those, in row order.
    ZoneScene scene(1.0f);
    const std::vector<face_detail::ForeheadPatch> patches =
        face_detail::foreheadPatches(scene.result.maskSize, scene.pass.planes, scene.skin, {scene.zone}, 1280, 1280);
    ASSERT_EQ(patches.size(), 1u);
    const face_detail::ForeheadPatch& patch = patches[0];
    const auto rw = static_cast<std::size_t>(patch.x1 - patch.x0);
    std::vector<std::uint8_t> covered(patch.values.size(), 0);
    // Starting one row above the patch lets a first run on row y0 count as a later row, whatever
    // its start.
    std::int32_t lastY = patch.y0 - 1, lastTo = patch.x0;
    for (const face_detail::ForeheadPatch::Run& run : patch.runs) {
        // Within a row a run must start strictly beyond the last one's end: after 10 to 14 (end
        // excluded), a start at 15 passes, but 14 fails, since those two should have been one run.
        ASSERT_TRUE(run.y > lastY || (run.y == lastY && run.from > lastTo)); // in order, never touching
        ASSERT_TRUE(run.y >= patch.y0 && run.y < patch.y1 && run.from >= patch.x0 && run.from < run.to &&
                    run.to <= patch.x1);
        for (std::int32_t x = run.from; x < run.to; ++x)
            covered[static_cast<std::size_t>(run.y - patch.y0) * rw + static_cast<std::size_t>(x - patch.x0)] = 1;
        lastY = run.y;
        lastTo = run.to;
    }
    std::size_t nonZero = 0;
    for (std::size_t k = 0; k < patch.values.size(); ++k) {
        nonZero += patch.values[k] != 0 ? 1u : 0u;
        // Compared both ways: a non-zero value outside the runs would never be written, and a zero
        // inside them means a run is too long.
        EXPECT_EQ(covered[k] != 0, patch.values[k] != 0) << k;
    }
    EXPECT_GT(nonZero, 0u);
}

TEST(FaceZones, ForeheadZoneReachesAboveTheOvalUnlessProtected) {
    ZoneScene open(1.0f), covered(1.0f);
    face_detail::addForeheadZones(open.result, open.pass.planes, open.skin, {open.zone}, 1280, 1280);
    // Protection is spread over the whole plane after the scene is built, so the merged face is
    // the same in both scenes and only the forehead stage sees the difference.
    std::fill(covered.pass.planes.protect.begin(), covered.pass.planes.protect.end(), 255);
    face_detail::addForeheadZones(covered.result, covered.pass.planes, covered.skin, {covered.zone}, 1280, 1280);
    EXPECT_GT(open.result.zoneSkinPixels, 0u);
    // Offset 95 is seven texels above the oval's top at 88. Merging leaves regions channel 0 at
    // zero, so a value here can only come from the forehead stage.
    const std::size_t aboveTop = static_cast<std::size_t>((0.4f - 0.4f * 95.0f / 256.0f) * 640) * 640 + 320;
    EXPECT_GT(open.result.regions[4 * aboveTop], 0);
    EXPECT_EQ(covered.result.zoneSkinPixels, 0u);
}

TEST(BodyChannel, WithoutAMapOnlyTheDilatedFaceInteriorIsBody) {
    ZoneScene scene(1.0f);
    std::vector<const Mesh*> kept = {&scene.tracks[0].mesh};
    // Without a skin map the background cannot be decided yet: backgroundPending is raised and
    // channel 2, the body channel, is filled from the face interior alone.
    face_detail::addBodyChannel(scene.result, scene.pass, nullptr, kept);
    EXPECT_TRUE(scene.result.backgroundPending);
    const auto at = [&](float x, float y) {
        return scene.result.mask[4 * (static_cast<std::size_t>(y * 640) * 640 + static_cast<std::size_t>(x * 640)) + 2];
    };
    EXPECT_EQ(at(0.5f, 0.4f), 255);
    EXPECT_EQ(at(0.1f, 0.9f), 0);

    ZoneScene mapped(1.0f);
    // A 256 x 256 map with body in its left half. It stretches over the whole mask, so x = 0.1
    // falls in column 25 and is body, while x = 0.9 falls in column 230 and is not.
    const std::vector<float> half = [] {
        std::vector<float> m(65536, 0.0f);
        for (std::size_t i = 0; i < 65536; ++i)
            m[i] = (i % 256) < 128 ? 1.0f : 0.0f;
        return m;
    }();
    face_detail::addBodyChannel(mapped.result, mapped.pass, &half, kept);
    EXPECT_FALSE(mapped.result.backgroundPending);
    const auto mappedAt = [&](float x, float y) {
        return mapped.result
            .mask[4 * (static_cast<std::size_t>(y * 640) * 640 + static_cast<std::size_t>(x * 640)) + 2];
    };
    EXPECT_EQ(mappedAt(0.1f, 0.9f), 255);
    EXPECT_EQ(mappedAt(0.9f, 0.9f), 0);
    EXPECT_GT(mapped.result.bodySkinPixels, 0u);
}

TEST(FaceMasks, ProtectionRejectsAFaceWithoutSkin) {
    FaceResult result;
    const std::vector<FaceTrack> tracks = {trackOf(drawnFace(0.3f, 0.5f, 0.3f)), trackOf(drawnFace(0.7f, 0.5f, 0.3f))};
    face_detail::FaceImagePool pool;
    face_detail::FaceMaskPass pass = face_detail::mergeFaces(result, tracks, tracks, {}, 1, 1280, 720, pool);
    // Cover the right face with the protect plane.
    for (std::int32_t y = pass.rects[1][1]; y < pass.rects[1][3]; ++y)
        for (std::int32_t x = pass.rects[1][0]; x < pass.rects[1][2]; ++x)
            pass.planes.protect[static_cast<std::size_t>(y) * S + static_cast<std::size_t>(x)] = 255;
    // The result lists indices into the tracks, not positions among the survivors. The two faces'
    // rectangles do not meet, so covering the right one leaves face 0 untouched.
    const std::vector<std::size_t> kept = face_detail::protectFaces(pass, tracks, result);
    ASSERT_EQ(kept, std::vector<std::size_t>{0});
    EXPECT_EQ(result.semanticFacesRejected, 1u);
    EXPECT_EQ(result.rejectedCount, 1u);
    // The frame number is the 1 given to mergeFaces; rejecting a face does not stop the mask from
    // being stamped with it.
    EXPECT_EQ(result.maskFrame, 1u);
    EXPECT_GT(face_detail::faceMaskTexels(result), 0u);
}

TEST(FaceMasks, BandsOfRowsGiveTheSameImagesAsOneThread) {
    // A skin map with structure and the whole assembly once on the caller alone and once with every
    // stage that can in bands of rows: every image and count agrees. So does the body channel made
    // before the neck and forehead stages (as the pass makes it beside them) and counted after them.
    // Scenes: two faces, one rolled, overlapping the other's margin; a face hanging over the frame's
    // corner beside one whose skin the segmentation cuts away (it is rejected).
    std::vector<float> skin(65536), head(65536);
    for (std::size_t i = 0; i < 65536; ++i) {
        skin[i] =
            0.5f + 0.5f * std::sin(static_cast<float>(i % 256) * 0.07f) * std::cos(static_cast<float>(i / 256) * 0.05f);
        head[i] = (i / 256) < 140 ? 0.9f : 0.1f;
    }
    struct Scene {
        const char* name;
        std::vector<FaceTrack> tracks;
        std::vector<Box4> boxes; // (cx, cy, w, h) in frame pixels
        bool cutSecond;          // no skin in the second face's atlas tile
        bool neckInFrame;        // some skin to grow into below a face
    };
    // The boxes restate the meshes and must change with them: the first face's centre is 0.35 x
    // 1280 = 448 and 0.45 x 720 = 324, and its width 0.5 x 0.45 x 1280 = 288, rounded to 290.
    const Scene scenes[] = {
        {"overlapping, rolled",
         {trackOf(drawnFace(0.35f, 0.45f, 0.45f)),
          trackOf(rolled(drawnFace(0.62f, 0.55f, 0.35f), 0.62f, 0.55f, 0.35f))},
         {{448, 324, 290, 290}, {794, 396, 230, 230}},
         false,
         true},
        {"over the corner, and cut away",
         {trackOf(drawnFace(0.93f, 0.9f, 0.5f)), trackOf(drawnFace(0.3f, 0.4f, 0.3f))},
         {{1190, 648, 320, 320}, {384, 288, 190, 190}},
         true,
         false},
    };
    for (const Scene& scene : scenes) {
        const std::vector<FaceTrack>& tracks = scene.tracks;
        const face_detail::AtlasLayout layout = face_detail::atlasLayout(scene.boxes, 1280, 720);
        std::vector<float> sceneSkin = skin;
        if (scene.cutSecond) {
            // Tile boxes are x, y, width, height in atlas texels. Clearing the second tile takes
            // away all skin the segmentation offers that face, so it gets rejected.
            const Box4& tile = layout.tileBoxes[1];
            for (auto v = static_cast<std::size_t>(tile[1]); v < static_cast<std::size_t>(tile[1] + tile[3]); ++v)
                for (auto u = static_cast<std::size_t>(tile[0]); u < static_cast<std::size_t>(tile[0] + tile[2]); ++u)
                    sceneSkin[v * 256 + u] = 0.0f;
        }
        // Runs the stages in the order they depend on: merge, cut by the segmentation, protect,
        // then neck, forehead and body for the faces kept. A null bands pointer means the calling
        // thread does it all.
        const auto assemble = [&](face_detail::RowBands* bands, bool bodyFirst = false) {
            FaceResult r;
            face_detail::FaceImagePool pool;
            face_detail::FaceMaskPass pass = face_detail::mergeFaces(r, tracks, tracks, {}, 5, 1280, 720, pool, bands);
            face_detail::intersectFaces(pass, sceneSkin, layout, {0, 1}, 1280, 720, r, bands);
            const std::vector<std::size_t> kept = face_detail::protectFaces(pass, tracks, r, bands);
            std::vector<face_detail::ZoneFace> zones;
            std::vector<const Mesh*> meshes;
            // The kept indices select from tracks, levels and layout alike, so a rejected face
            // drops out without shifting the entries of those after it.
            for (const std::size_t i : kept) {
                zones.push_back({&tracks[i].mesh, pass.levels[i], layout.sourceBoxes[i], layout.tileBoxes[i]});
                meshes.push_back(&tracks[i].mesh);
            }
            std::optional<face_detail::BodyChannel> body;
            // This channel is made before neck and forehead have changed the mask;
            // finishBodyChannel later writes it and counts, and its return value must equal a
            // separate count of the face texels.
            if (bodyFirst)
                body = face_detail::makeBodyChannel(pass, r.maskSize,
                                                    face_detail::sampleBodyChannel(sceneSkin, r.maskSize), meshes);
            face_detail::growNeckAndEars(r, pass.planes, sceneSkin, zones, 1280, 720, bands);
            face_detail::addForeheadZones(r, pass.planes, head, zones, 1280, 720);
            if (body)
                EXPECT_EQ(face_detail::finishBodyChannel(r, *body, bands), face_detail::faceMaskTexels(r));
            else
                face_detail::addBodyChannel(r, pass, face_detail::sampleBodyChannel(sceneSkin, r.maskSize), meshes,
                                            bands);
            return std::pair{r, pass};
        };
        face_detail::RowBands four(4);
        const auto [alone, alonePass] = assemble(nullptr);
        const auto [banded, bandedPass] = assemble(&four);
        const auto [bodyFirst, bodyFirstPass] = assemble(&four, true);
        SCOPED_TRACE(scene.name);
        EXPECT_EQ(alone.semanticFacesRejected, scene.cutSecond ? 1u : 0u);
        EXPECT_TRUE(alone.mask == bodyFirst.mask);
        EXPECT_EQ(alone.bodySkinPixels, bodyFirst.bodySkinPixels);
        // These checks on non-zero counts keep the comparisons below from passing merely because
        // both sides are empty.
        EXPECT_GT(alone.bodySkinPixels, 0u);
        // In the corner scene the first chin is at 0.9 + 0.5 x 88 / 256 = 1.07, below the frame,
        // and the second face is rejected, so there is no neck to grow.
        EXPECT_EQ(alone.surroundingSkinPixels > 0u, scene.neckInFrame);
        EXPECT_GT(alone.zoneSkinPixels, 0u);
        EXPECT_GT(alone.semanticRejectedPixels, 0u);
        EXPECT_TRUE(alone.mask == banded.mask);
        EXPECT_TRUE(alone.regions == banded.regions);
        EXPECT_TRUE(alonePass.planes.protect == bandedPass.planes.protect);
        EXPECT_TRUE(alonePass.planes.second == bandedPass.planes.second);
        EXPECT_TRUE(alonePass.planes.interior == bandedPass.planes.interior);
        EXPECT_TRUE(alonePass.faceMasks == bandedPass.faceMasks);
        EXPECT_EQ(alone.semanticRejectedPixels, banded.semanticRejectedPixels);
        EXPECT_EQ(alone.surroundingSkinPixels, banded.surroundingSkinPixels);
        EXPECT_EQ(alone.zoneSkinPixels, banded.zoneSkinPixels);
        EXPECT_EQ(alone.bodySkinPixels, banded.bodySkinPixels);
        EXPECT_EQ(alone.semanticFacesRejected, banded.semanticFacesRejected);
        EXPECT_EQ(alone.topConfidence, banded.topConfidence);
        EXPECT_EQ(face_detail::faceMaskTexels(alone), face_detail::faceMaskTexels(banded, &four));
    }
}

TEST(FaceMasks, ImagesGivenBackToThePoolComeBackBlank) {
    // Faces merged with images a busy pool gave back (after two faces elsewhere, a large one and a
    // rolled one) come out the same as with new images; so does a pass with no face after them.
    const std::vector<FaceTrack> before = {trackOf(drawnFace(0.3f, 0.4f, 0.5f)),
                                           trackOf(rolled(drawnFace(0.75f, 0.6f, 0.3f), 0.75f, 0.6f, 0.3f))};
    const std::vector<std::vector<FaceTrack>> nexts = {{trackOf(drawnFace(0.6f, 0.5f, 0.25f))}, {}};
    face_detail::FaceImagePool used;
    // The second round already draws on images returned by the first, so the pool has been through
    // reuse before the comparison starts.
    for (int round = 0; round < 2; ++round) {
        FaceResult r;
        face_detail::FaceMaskPass pass = face_detail::mergeFaces(r, before, before, {}, 1, 1280, 720, used);
        face_detail::recycleFaces(pass, S, used);
    }
    // The pass with no face comes last and draws on what the one-face pass gave back at the end of
    // this loop, so leftovers of that face would show in it.
    for (const std::vector<FaceTrack>& next : nexts) {
        SCOPED_TRACE(next.size());
        FaceResult fromUsed, fromNew;
        face_detail::FaceImagePool fresh;
        face_detail::FaceMaskPass a = face_detail::mergeFaces(fromUsed, next, next, {}, 2, 1280, 720, used);
        face_detail::FaceMaskPass b = face_detail::mergeFaces(fromNew, next, next, {}, 2, 1280, 720, fresh);
        EXPECT_TRUE(a.planes.protect == b.planes.protect);
        EXPECT_TRUE(a.planes.second == b.planes.second);
        EXPECT_TRUE(a.planes.interior == b.planes.interior);
        EXPECT_TRUE(a.faceMasks == b.faceMasks);
        EXPECT_TRUE(a.faceRegions == b.faceRegions);
        EXPECT_TRUE(a.facePlanes == b.facePlanes);
        EXPECT_TRUE(fromUsed.mask == fromNew.mask);
        face_detail::recycleFaces(a, S, used);
    }
}

TEST(BodyChannel, AChannelMadeForAnotherMaskSizeIsRefused) {
    ZoneScene scene(1.0f);
    const std::vector<const Mesh*> kept = {&scene.tracks[0].mesh};
    // Built for a side of 320 while the scene's mask has 640, so its texels do not correspond to
    // the mask's.
    const face_detail::BodyChannel small = face_detail::makeBodyChannel(scene.pass, 320, {}, kept);
    const std::vector<std::uint8_t> before = scene.result.mask;
    EXPECT_THROW(face_detail::finishBodyChannel(scene.result, small), std::invalid_argument);
    // The refusal has to come before the first write: the mask is unchanged after the exception.
    EXPECT_EQ(scene.result.mask, before);
}

TEST(FaceMasks, SizeLevelIsTheFaceWidthShareOfTheLongSide) {
    EXPECT_EQ(face_detail::faceSizeLevel(drawnFace(0.5f, 0.5f, 0.4f), 1280, 720), 51); // 0.2 of 255
    // The width share is 0.0005, which times 255 is about 0.13 and would round to 0. The level is
    // held at 1 at least, because 0 in mask channel 3 stands for no face.
    EXPECT_EQ(face_detail::faceSizeLevel(drawnFace(0.5f, 0.5f, 0.001f), 1280, 720), 1);
}

} // namespace
} // namespace orvane
