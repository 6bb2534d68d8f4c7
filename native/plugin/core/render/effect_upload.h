#pragma once
// Sets every parameter of the main effect for one frame in its fixed order: the master strength,
// the studio lookup table, the face values, the uniforms' own parameters, the per-person beauty
// maps, the body values, the multi-person field, face slimming, face shaping and makeup. Values
// that come from analysis results nobody has published are their neutral zeros, and every texture
// without content is a placeholder, so the effect never samples an unbound texture.
// Graphics thread only.

#include "core/render/gs_owners.h"
#include "core/render/uniforms.h"

#include <obs.h>

#include <map>
#include <memory>
#include <string>

namespace orvane {

class Session;

using EffectParamMap = std::map<std::string, gs_eparam_t*>;

// Textures kept by one filter for the upload; created on first need, rebuilt only when their
// source changes, released with the filter's graphics objects.
struct UploadTextures {
    gs::Texture studioLut;                        // 1024 x 2 RGBA32F, dynamic
    std::shared_ptr<const StudioLuts> lutSource;  // the tables studioLut was built from
    gs::Texture maskPlaceholder;                  // 1 x 1 RGBA zero: face mask and reference
    gs::Texture floatPlaceholder;                 // 1 x 1 RGBA32F zero: slim and shape fields, grids
    gs::Texture shapeMaskPlaceholder;             // 1 x 1 RGBA zero
    gs::Texture makeupPlaceholder;                // 1 x 1 RGBA (128, 128, 128, 0)

    void release() noexcept;
};

struct UploadFrame {
    const Uniforms& uniforms;
    uint32_t width = 0;
    uint32_t height = 0;
};

enum class UploadResult { Uploaded, LutFallback };

// Sets every parameter up to and including makeup. LutFallback when the uniforms carry no tables
// or the table texture could not be made (logged): the frame must fall back. Throws
// std::out_of_range when a parameter is missing from the map.
UploadResult uploadEffectParameters(const EffectParamMap& params, UploadTextures& textures, Session& session,
                                    const UploadFrame& frame);

// "face_valid" and "compare_split", set after the final host check and the blend state.
void uploadFaceValid(const EffectParamMap& params, float valid);
void uploadCompareSplit(const EffectParamMap& params, float split, uint32_t width);

// The effect parameter of a name; throws std::out_of_range when it is missing or null.
gs_eparam_t* effectParam(const EffectParamMap& params, const std::string& name);

} // namespace orvane
