#pragma once
// Sets every parameter of the main effect for one frame in its fixed order: the master strength,
// the studio lookup tables, the face values, the uniforms' own parameters, the per-person beauty
// maps, the body values, the multi-person field, face slimming, face shaping and makeup; and picks
// the technique that draws the frame. Values that come from analysis results nobody has published
// are their neutral zeros, and every texture without content is a placeholder, so the effect never
// samples an unbound texture. Parameters are addressed by their position in the effect's parameter
// list. Graphics thread only.

#include "core/render/effect/effect_params.h"
#include "core/render/effect/gs_owners.h"
#include "core/render/effect/uniforms.h"
#include "core/render/uploads/warp_atlas.h"

#include <obs.h>

#include <array>
#include <memory>
#include <string_view>

namespace orvane {

class Session;
struct GradeTable;

// Textures kept by one filter for the upload; created on first need, rebuilt only when their
// source changes, released with the filter's graphics objects.
struct UploadTextures {
    gs::Texture studioLut;                       // 1024 x 2 RGBA32F
    std::shared_ptr<const StudioLuts> lutSource; // the tables studioLut was built from
    gs::Texture gradeTable;                      // kGradeTableWidth x kGradeTableRows RGBA32F
    std::shared_ptr<const GradeTable> gradeTableSource;
    gs::Texture gradeCube;                       // kGradeCubeSide^3 RGBA32F, 3-D
    std::shared_ptr<const GradeTable> gradeCubeSource;
    gs::Texture maskPlaceholder;             // 1 x 1 RGBA zero: face mask and reference
    gs::Texture floatPlaceholder;            // 1 x 1 RGBA32F zero: the warp fields, grids
    gs::Texture makeupPlaceholder;           // 1 x 1 RGBA (128, 128, 128, 0): makeup and shape colour
    gs::Texture warpAtlas;                   // kWarpAtlasSide x kWarpAtlasSide RGBA32F, dynamic
    WarpAtlasTexels warpTexels;              // what warpAtlas holds (the face blocks, the multi-person grid)
    gs::Texture makeupAtlas;                 // kMakeupAtlasWidth x kMakeupAtlasHeight RGBA, dynamic
    std::shared_ptr<const void> stageSource; // the geometry result the atlases were made from
    gs::TexRender sharpenTarget;             // the sharpening pre-pass at the frame's size
    gs::TexRender bodyShiftTarget;           // the body shift pre-pass at a fraction of it
    gs::TexRender smoothBaseTarget;          // the skin smoothing base at half of it

    void release() noexcept;
};

struct LaterStageValues;

struct UploadFrame {
    const Uniforms& uniforms;
    uint32_t width = 0;
    uint32_t height = 0;
    // The later stages' values and shared textures (stage_atlases.h); null: every stage off and
    // the placeholders bound.
    const LaterStageValues* later = nullptr;
    gs_texture_t* warpAtlas = nullptr;
    gs_texture_t* makeupAtlas = nullptr;
    // The sharpening pre-pass drawn for this frame (sharpen_prepass.h); null: none was drawn, and a
    // grade that sharpens draws by the whole road.
    gs_texture_t* sharpened = nullptr;
    // The body shift pre-pass drawn for this frame (body_shift_prepass.h); null: none was drawn, and
    // the body warp alone draws by the technique of every warp.
    gs_texture_t* bodyShift = nullptr;
};

enum class UploadResult { Uploaded, LutFallback };

struct Upload {
    UploadResult result = UploadResult::LutFallback;
    // The technique to draw with: "Draw" while the grade tables are missing or a grade that
    // sharpens has no pre-pass, the Later technique of the later stages while a makeup, warp or
    // shape-colour stage draws, else the Grade technique of the record's grade stages.
    std::string_view technique = kMainTechnique;
    // A warp, shape-colour or makeup stage draws: a drawn face needs laterFaceTechnique, else
    // "DrawFace" does.
    bool laterStages = false;
    // The technique of a frame with a drawn face while a later stage draws (see later_technique.h).
    std::string_view laterFaceTechnique = kMainTechnique;
    // Its two-pass twin when that is the whole pixel road (later_technique.h: drawRegionTechnique).
    std::string_view drawRegionTechnique;
};

// Sets every parameter up to and including makeup. LutFallback when the uniforms carry no curve
// tables or their texture could not be made (logged): the frame must fall back. Throws
// std::out_of_range when a parameter has no handle.
Upload uploadEffectParameters(const EffectHandles& handles, UploadTextures& textures, Session& session,
                              const UploadFrame& frame);

// The grade tables' texture: made anew only when the tables change. Null when there are no tables
// or the texture could not be made.
gs_texture_t* gradeTableTexture(UploadTextures& textures, const std::shared_ptr<const GradeTable>& table);
// The colour cube's 3-D texture, likewise; null also when the tables have no cube.
gs_texture_t* gradeCubeTexture(UploadTextures& textures, const std::shared_ptr<const GradeTable>& table);

// "face_valid" and "compare_split", set after the final host check and the blend state.
void uploadFaceValid(const EffectHandles& handles, float valid);
void uploadCompareSplit(const EffectHandles& handles, float split, uint32_t width);

} // namespace orvane
