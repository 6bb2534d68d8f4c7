// The field thread's glue: roster frames from new results, compositions from the held frame, and
// the renderer's hooks for trackers, walls and depth maps.

#include "body/body_multi/multi_glue.h"

#include "body/body_frame.h"
#include "body/body_multi/field_compose.h"
#include "person/body_slots.h"
#include "shared/float_planes/resize_area.h"

#include <chrono>
#include <cmath>

namespace body_multi {

namespace {

// Turns each new analysis result into a roster frame and composes a displacement field from it.
// The frame is held, so new amounts, scales or another plan for the same result repeat only the
// composition. While the renderer runs, its hooks call back into walls() and the depth client,
// which read the result through `view_`; that view is valid only during this run.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The border bars of the result's gray plane, in its pixels: the same search the single-person
// body runs on its own frames.
body_shape::Borders bordersOf(const MultiResult& result) {
    const int w = result.width, h = result.height;
    // The border search reads w x h values, so a missing or wrongly sized gray plane counts as
    // having no borders.
    if (w < 1 || h < 1 || result.gray.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return body_shape::kNoBorders;
    const std::vector<float> luma(result.gray.begin(), result.gray.end());
    return body_shape::findAllBorders(luma, w, h);
}

} // namespace

bool sameBodyAmounts(const body_shape::Amounts& a, const body_shape::Amounts& b) {
    return a.slim == b.slim && a.waist == b.waist && a.squareShoulders == b.squareShoulders &&
           a.shoulderWidth == b.shoulderWidth && a.head == b.head && a.shoulderLeft == b.shoulderLeft &&
           a.shoulderRight == b.shoulderRight && a.hip == b.hip && a.arm == b.arm;
}

MultiGlue::MultiGlue() {
    // Written once per process, before any field thread starts: the field threads of other
    // filters read the switches without a lock while a later glue is made.
    [[maybe_unused]] static const bool set = [] {
        PluginTracker::Options& options = PluginTracker::opts();
        options.first = true;
        options.second = false;
        options.third = true;
        return true;
    }();
}

void MultiGlue::makeRender(int w, int h) {
    renderWidth_ = w;
    renderHeight_ = h;
    // The hooks capture `this`, so the glue must stay at its address for as long as the renderer
    // lives.
    auto made = std::make_unique<Render<PluginTracker>>(
        w, h, [w, h] { return std::make_unique<PluginTracker>(w, h); },
        [this](PluginTracker&, const std::vector<Pt>& points, const std::vector<double>& weights) {
            return walls(points, weights);
        },
        [this](std::int32_t key, std::vector<float>& map, int& mw, int& mh) {
            // A depth exchange needs the picture of the result being rendered and reports no map
            // without one; collecting below needs no picture.
            if (!view_.rgb)
                return false;
            return depth_.exchange(key, *view_.rgb, renderWidth_, renderHeight_, view_.time, map, mw, mh);
        });
    made->depthCollect = [this](std::int32_t key, std::vector<float>& map, int& mw, int& mh) {
        return depth_.collect(key, map, mw, mh);
    };
    render_ = std::move(made);
    // The held frame was made for the previous size and must not be composed at the new one.
    haveFrame_ = false;
}

bool MultiGlue::step(const MultiResult& result, const body_shape::Amounts& amounts, float scaleX, float scaleY,
                     const PlanRef& plan, const std::vector<Face>* faces) {
    // The key alone is not enough: without a held frame, the same result has to be rendered first.
    if (result.seq == lastKey_ && haveFrame_) {
        if (sameBodyAmounts(amounts, lastAmounts_) && scaleX == lastScaleX_ && scaleY == lastScaleY_ &&
            ov::line_b::sameBodyPlan(plan.get(), lastPlan_.get()))
            return false;
    } else {
        lastKey_ = result.seq;
        // An empty result leaves the held frame and the field as they are.
        if (result.empty())
            return false;
        if (!render_ || result.width != renderWidth_ || result.height != renderHeight_)
            makeRender(result.width, result.height);
        const auto started = std::chrono::steady_clock::now();
        view_ = View{&result.gray, &result.rgb, result.width, result.height, result.time};
        // Clears the view on every way out, a throw included, because its pointers lead into a
        // result the glue does not own. This also drops the `wallPlane` flag, so the next result
        // builds its own plane.
        struct ClearView {
            View& v;
            ~ClearView() { v = View{}; }
        } clear{view_};
        // A copy, since the result is shared and const while the renderer takes its input by move.
        InFrame in = result.frame;
        in.stamp = result.time;
        if (faces != nullptr)
            in.faces = *faces;
        // The index counts rendered results; a recomposition does not advance it.
        lastFrame_ = render_->frame(static_cast<std::int32_t>(frameIndex_++), std::move(in));
        borders_ = bordersOf(result);
        haveFrame_ = true;
        field_.renderMs = msSince(started);
        field_.key = result.seq;
        field_.time = result.time;
        field_.tooMany = result.tooMany;
    }
    lastAmounts_ = amounts;
    lastScaleX_ = scaleX;
    lastScaleY_ = scaleY;
    lastPlan_ = plan;
    const auto started = std::chrono::steady_clock::now();
    // `lastPlan_` shares ownership of the plan, so the next call can still compare against it.
    compose(lastFrame_, amounts, renderWidth_, renderHeight_, scaleX, scaleY, field_, plan.get(), borders_);
    field_.composeMs = msSince(started);
    return true;
}

void MultiGlue::reset() {
    // Without a renderer and a held frame the next step has to render, so the remembered amounts
    // and scales need no clearing.
    render_.reset();
    lastFrame_ = OutFrame{};
    field_ = MultiField{};
    haveFrame_ = false;
    lastKey_ = 0;
    frameIndex_ = 0;
    lastPlan_.reset();
    borders_ = body_shape::kNoBorders;
    depth_.dropResult();
}

std::array<double, 2> MultiGlue::walls(const std::vector<Pt>& points, const std::vector<double>& weights) {
    constexpr std::array<double, 2> unknown{NAN, NAN};
    const int w = view_.width;
    const int h = view_.height;
    // Any missing input gives NaN for both sides, before a point or a pixel is read.
    if (!view_.gray || points.size() < 33 || weights.size() < 33 || w < 1 || h < 1 ||
        view_.gray->size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        return unknown;
    const int longer = std::max(w, h);
    // The longer side is limited to 640: 1280 x 720 gives s = 0.5 and a plane of 640 x 360.
    const double s = longer <= 640 ? 1.0 : 640.0 / longer;
    // The first person of a result pays for the plane and the others reuse it.
    if (!view_.wallPlane) {
        wallsScratch_.assign(view_.gray->begin(), view_.gray->end());
        view_.wallWidth = w;
        view_.wallHeight = h;
        if (s < 1.0) {
            // The lower limit of 1 keeps a very thin frame usable: 5000 x 1 would otherwise round
            // to height 0.
            view_.wallWidth = std::max(1, static_cast<int>(std::lround(w * s)));
            view_.wallHeight = std::max(1, static_cast<int>(std::lround(h * s)));
            wallsScratch_ = resizeArea(wallsScratch_, w, h, view_.wallWidth, view_.wallHeight).data;
        }
        view_.wallPlane = true;
    }
    const int pw = view_.wallWidth;
    const int ph = view_.wallHeight;
    body_shape::Points pts{};
    body_shape::Visibilities vis{};
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The points must shrink by the same factor as the plane.
        pts[i] = {static_cast<float>(points[i].x * s), static_cast<float>(points[i].y * s)};
        vis[i] = static_cast<float>(weights[i]);
    }
    const auto [left, right] = body_shape::findWalls(wallsScratch_, pw, ph, body_shape::bodyFrame(pts, vis));
    // Back to analysis pixels: a wall at 100 with s = 0.5 is at 200, and a NaN stays NaN.
    return {static_cast<double>(left) / s, static_cast<double>(right) / s};
}

} // namespace body_multi
