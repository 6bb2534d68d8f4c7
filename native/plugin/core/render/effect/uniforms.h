#pragma once
// The complete set of values the main effect receives for a frame, made from a settings map and
// the extra grade block by one pure function. A record is built once and then shared read-only
// (shared_ptr<const Uniforms>); a change is a new record.
//
// Units are the effect's: hues as fractions of a turn, percentages as fractions 0..1.

#include "core/render/effect/effect_params.h"
#include "studio/settings/luts.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct GradeTable;

// The four floats of one float4 effect parameter.
struct Param4 {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;
    friend bool operator==(const Param4&, const Param4&) = default;
};

// The float4 effect parameters a record carries, stored at their positions in the main effect's
// parameter list, so the upload sets each by its position. Fixed storage: making and copying a set
// never allocates.
class UniformParams {
public:
    static constexpr size_t kBands = 16;
    static constexpr size_t kCustomSlots = 4;
    static constexpr size_t kFaceShapeEntries = 25;

    // Positions in the main effect's parameter list (each family is consecutive there).
    static constexpr size_t bandValues(size_t band) { return mainParam("red_values") + band; }
    static constexpr size_t customValues(size_t slot) { return mainParam("custom1_values") + slot - 1; }
    static constexpr size_t customTarget(size_t slot) { return mainParam("custom1_target") + slot - 1; }
    static constexpr size_t customMask(size_t slot) { return mainParam("custom1_mask") + slot - 1; }
    static constexpr size_t kCorrections = mainParam("corrections");
    static constexpr size_t kStyleControls = mainParam("style_controls");
    static constexpr size_t kBeautyExtras = mainParam("beauty_extras");
    static constexpr size_t kBodyAmount = mainParam("body_amount");
    static constexpr size_t kBodyAmount2 = mainParam("body_amount2");
    static constexpr size_t kBodyAmount3 = mainParam("body_amount3");
    static constexpr size_t kFaceSlim = mainParam("face_slim");
    static constexpr size_t faceShape(size_t k) { return mainParam("face_shape_0") + k; }
    static constexpr size_t kStudioBasic = mainParam("studio_basic");
    static constexpr size_t kStudioBalance = mainParam("studio_balance");
    static constexpr size_t kStudioMultiply = mainParam("studio_multiply");
    static constexpr size_t kStudioAdd = mainParam("studio_add");
    static constexpr size_t kStudioCurves = mainParam("studio_curves");
    // Every position of the parameter list; a record carries kEntries of them.
    static constexpr size_t kCount = kMainEffectParamCount;
    static constexpr size_t kEntries = kBands + kCustomSlots * 3 + 7 + kFaceShapeEntries + 5;

    // True for the positions a record carries (the entries above).
    static bool carries(size_t position);
    // The effect parameter name of a position.
    static std::string_view name(size_t position) { return mainEffectParams()[position].name; }
    // The position of an entry's name, or nothing for a name the record never carries.
    static std::optional<size_t> positionOf(std::string_view name);

    bool has(size_t position) const { return position < kCount && present_.test(position); }
    // The entry, or null when it is not set.
    const Param4* find(size_t position) const { return has(position) ? &values_[position] : nullptr; }
    const Param4* find(std::string_view name) const;
    // The entry, or all zeros when it is not set.
    Param4 value(size_t position) const { return has(position) ? values_[position] : Param4{}; }

    // Fails with std::out_of_range for a position or name the record never carries.
    void set(size_t position, const Param4& value);
    void set(std::string_view name, const Param4& value);
    void erase(size_t position);

    size_t size() const { return present_.count(); }

    // Calls visit(position, value) for every set entry in position order.
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (size_t i = 0; i < kCount; ++i)
            if (present_.test(i))
                visit(i, values_[i]);
    }

    friend bool operator==(const UniformParams&, const UniformParams&) = default;

private:
    std::array<Param4, kCount> values_{};
    std::bitset<kCount> present_{};
};

static_assert(UniformParams::bandValues(UniformParams::kBands - 1) == mainParam("rose_values"));
static_assert(UniformParams::customValues(UniformParams::kCustomSlots) == mainParam("custom4_values"));
static_assert(UniformParams::customTarget(UniformParams::kCustomSlots) == mainParam("custom4_target"));
static_assert(UniformParams::customMask(UniformParams::kCustomSlots) == mainParam("custom4_mask"));
static_assert(UniformParams::faceShape(UniformParams::kFaceShapeEntries - 1) == mainParam("face_shape_24"));

inline constexpr size_t kMakeupCount = 9;

struct Uniforms {
    // True when these values leave the picture unchanged (filter off, master intensity 0, or a
    // neutral extra block with no adjustment active); then no face or body analysis is needed.
    bool neutral = true;
    float intensity = 1; // effect parameter "global_intensity"
    UniformParams params;
    // The curve tables of the extra block; set by whoever owns the lookup-table cache.
    std::shared_ptr<const StudioLuts> luts;
    // The Grade techniques' tables for these values (grade_table.h), baked by the update after luts.
    // A record without them is drawn through the whole pixel road.
    std::shared_ptr<const GradeTable> gradeTable;
    // Face point-control refinement text (settings key "face_refine").
    std::string faceRefine;
    // Raw makeup sliders 0..100 in the order makeup_cream, makeup_filter, makeup_lip, makeup_brow,
    // makeup_lash (always 0), makeup_eye, makeup_base, makeup_blush, makeup_contour.
    std::array<float, kMakeupCount> makeup{};
};

// Makes the record from a complete settings map and an extra block. Validates both (their
// errors pass through unchanged); reads the feature switch "line_d_bust" once. luts stays null
// and faceRefine empty. Allocates nothing.
Uniforms makeUniforms(const Values& settings, const StudioExtra& extra);

// Fills the face refinement text; a non-empty text on an enabled filter with intensity above 0
// clears neutral, so a refinement alone keeps the face pipelines running.
void setFaceRefine(Uniforms& uniforms, std::string text, bool filterEnabled);

} // namespace orvane
