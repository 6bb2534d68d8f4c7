#pragma once
// The multi-person field thread's own work: runs each new analysis result through the roster
// renderer (made for the result's frame size, with the hooks for trackers, background walls and
// depth maps) and composes one displacement field from the roster frame, recomposing only when
// the same result comes again with other amounts, scales or plan. Used by one thread only.

#include "body/body_multi/multi_field.h"
#include "body/body_multi/out_frame.h"
#include "body/body_multi/roster_render.h"
#include "body/body_multi_depth/depth_client.h"
#include "body/multi_person/multi_result.h"
#include "body/shape_params.h"
#include "geometry/person_plan.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace body_multi {

using PlanRef = std::shared_ptr<const ov::line_b::ApplyFrame>;

class MultiGlue {
public:
    // Turns on the per-person tracker options the field thread uses (first and third).
    MultiGlue();

    // True when `field` was composed anew. `faces`, when given, is the face list the result is
    // analysed with in place of its own.
    bool step(const MultiResult& result, const body_shape::Amounts& amounts, float scaleX, float scaleY,
              const PlanRef& plan, const std::vector<Face>* faces = nullptr);
    // Forgets the renderer, the held roster frame, the field and the depth map.
    void reset();
    void makeRender(int w, int h);
    // The background walls beside one person (analysis pixels), NaN when unknown.
    std::array<double, 2> walls(const std::vector<Pt>& points, const std::vector<double>& weights);

    const MultiField& field() const noexcept { return field_; }
    const OutFrame& lastFrame() const noexcept { return lastFrame_; }
    Render<PluginTracker>* render() noexcept { return render_.get(); }
    DepthClient& depth() noexcept { return depth_; }

private:
    struct View {
        const std::vector<std::uint8_t>* gray = nullptr;
        const std::vector<std::uint8_t>* rgb = nullptr;
        int width = 0;
        int height = 0;
        double time = 0.0;
        // The gray plane as floats at the wall finder's size, made by the first person that needs it.
        bool wallPlane = false;
        int wallWidth = 0;
        int wallHeight = 0;
    };

    std::unique_ptr<Render<PluginTracker>> render_;
    int renderWidth_ = 0;
    int renderHeight_ = 0;
    OutFrame lastFrame_;
    bool haveFrame_ = false;
    std::uint64_t lastKey_ = 0;
    std::uint32_t frameIndex_ = 0;
    MultiField field_;
    body_shape::Amounts lastAmounts_;
    float lastScaleX_ = 0.0f;
    float lastScaleY_ = 0.0f;
    PlanRef lastPlan_;
    View view_; // set only while the renderer runs on a result
    std::vector<float> wallsScratch_;
    body_shape::Borders borders_ = body_shape::kNoBorders; // of the last result run
    DepthClient depth_;
};

// The nine amounts slim to arm are equal (the bust amount and the hip switch are not compared).
bool sameBodyAmounts(const body_shape::Amounts& a, const body_shape::Amounts& b);

} // namespace body_multi
