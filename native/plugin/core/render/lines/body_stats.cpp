/*
 * Gathers timings per accepted observation and, once the window that sampleWindow asks for is
 * full, reduces them to medians and 95th percentiles and starts over. results_ and first_ live on
 * across windows, so the window's length follows the time since the very first observation.
 */
#include "core/render/lines/body_stats.h"

#include "core/render/lines/sample_stats.h"

#include <algorithm>

namespace orvane::render_lines {

BodyStats::BodyStats() {
    reserveWindows({&inference_, &lag_, &syncLag_});
}

void BodyStats::addSyncLag(uint64_t syncFrame, int64_t observationFrame) {
    // Cast to signed before subtracting: sync frame 10 against observation 12 gives -2, where
    // unsigned arithmetic would wrap.
    syncLag_.push_back(static_cast<float>(static_cast<int64_t>(syncFrame) - observationFrame));
}

std::optional<LineText> BodyStats::accept(const BodySample& sample, uint64_t frameCounter, const BodyLine& current) {
    if (results_ == 0)
        first_ = sample.time;
    ++results_;
    detector_ += sample.detector ? 1u : 0u;
    inference_.push_back(static_cast<float>(sample.inferenceMs));
    lag_.push_back(static_cast<float>(std::max<int64_t>(0, static_cast<int64_t>(frameCounter) - sample.frame)));

    if (inference_.size() < sampleWindow(first_, sample.time))
        return std::nullopt;
    // Without a body-sync frame in this window, -1 gives the quantiles a sample to work on.
    if (syncLag_.empty())
        syncLag_.push_back(-1.0f);
    BodyLine v = current;
    v.results = results_;
    v.inferMed = quantile(inference_, 0.5);
    v.inferP95 = quantile(inference_, 0.95);
    v.lagMed = quantile(lag_, 0.5);
    v.lagP95 = quantile(lag_, 0.95);
    v.detector = detector_;
    v.syncDelay = 2;
    v.syncLagMed = quantile(syncLag_, 0.5);
    v.syncLagP95 = quantile(syncLag_, 0.95);
    for (auto* list : {&inference_, &lag_, &syncLag_})
        list->clear();
    detector_ = 0;
    return formatBodyLine(v);
}

} // namespace orvane::render_lines
