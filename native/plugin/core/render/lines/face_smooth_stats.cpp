/*
 * Samples the face geometry worker's results, one per new frame key, and turns each full window
 * into a line of medians and 95th percentiles. Upload times arrive separately through addUpload,
 * so their number need not match the number of results. The window's lists and sums are emptied
 * after a line, while the result count and the time of the first result carry on.
 */
#include "core/render/lines/face_smooth_stats.h"

#include "core/render/decisions/geometry_alignment.h"
#include "core/render/lines/render_lines.h"
#include "core/render/lines/sample_stats.h"

#include <chrono>

namespace orvane::render_lines {

namespace {

double asDouble(float v) {
    return static_cast<double>(v);
}

} // namespace

FaceSmoothStats::FaceSmoothStats() {
    reserveWindows({&total_, &mesh_, &field_, &upload_, &detect_, &shape_, &lag_});
}

void FaceSmoothStats::addUpload(double ms) {
    upload_.push_back(static_cast<float>(ms));
}

std::optional<LineText> FaceSmoothStats::sample(const SmoothFaceResult* r, uint64_t referenceFrame, SteadyTime now,
                                                int32_t gpuState) {
    // The road may offer the same result on many frames; its frame key keeps it from being counted
    // again.
    if (!r || lastFrame_ == r->frameKey)
        return std::nullopt;
    lastFrame_ = r->frameKey;
    if (results_ == 0)
        first_ = now;
    ++results_;
    detector_ += r->detected ? 1u : 0u;
    faceTotal_ += r->faceCount;
    total_.push_back(static_cast<float>(r->totalMs));
    mesh_.push_back(static_cast<float>(r->meshMs));
    field_.push_back(static_cast<float>(r->fieldMs));
    shape_.push_back(static_cast<float>(r->shapeMs));
    // Only results for which detection ran have a time worth counting, so this list can be shorter
    // than the others.
    if (r->detected)
        detect_.push_back(static_cast<float>(r->detectMs));
    lag_.push_back(static_cast<float>(frameLag(referenceFrame, r->frameKey)));

    // total_ gets one entry per result, which makes its length the window's count.
    if (total_.size() < sampleWindow(first_, now))
        return std::nullopt;
    FaceSmoothLine v;
    v.results = results_;
    v.gpu = gpuState;
    // Sum and list cover the same window, and the list holds at least this result: 450 faces over
    // 300 results give 1.5.
    v.facesAvg = static_cast<double>(faceTotal_) / static_cast<double>(total_.size());
    v.totalMed = asDouble(quantile(total_, 0.5));
    v.totalP95 = asDouble(quantile(total_, 0.95));
    v.meshMed = asDouble(quantile(mesh_, 0.5));
    v.fieldMed = asDouble(quantile(field_, 0.5));
    v.fieldP95 = asDouble(quantile(field_, 0.95));
    v.uploadMed = asDouble(quantile(upload_, 0.5));
    v.detectMed = asDouble(quantile(detect_, 0.5));
    v.shapeMed = asDouble(quantile(shape_, 0.5));
    v.shapeP95 = asDouble(quantile(shape_, 0.95));
    v.lagMed = asDouble(quantile(lag_, 0.5));
    v.lagP95 = asDouble(quantile(lag_, 0.95));
    v.detector = detector_;
    // These three counts describe the result that closed the window, not the window as a whole.
    v.detected = r->faceCount;
    v.meshed = r->meshCount;
    v.coasted = r->carriedCount;
    // Clearing keeps the vectors' storage for the next window; it must follow the quantiles, which
    // read these lists.
    for (auto* list : {&total_, &mesh_, &field_, &upload_, &detect_, &shape_, &lag_})
        list->clear();
    detector_ = 0;
    faceTotal_ = 0;
    return formatFaceSmoothLine(v);
}

} // namespace orvane::render_lines
