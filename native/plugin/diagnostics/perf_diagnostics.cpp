#include "diagnostics/perf_diagnostics.h"

#include <cmath>

namespace orvane {

void PerfDiagnostics::recordLocked(Stage stage, double ms) {
    if (!std::isfinite(ms) || ms < 0.0)
        return;
    Ring& ring = rings_[stage];
    ring.samples[ring.next] = ms;
    ring.next = (ring.next + 1) % kRing;
    if (ring.count < kRing)
        ++ring.count;
    ++ring.total;
}

void PerfDiagnostics::record(Stage stage, double ms) {
    std::lock_guard lock(mutex_);
    recordLocked(stage, ms);
}

uint64_t PerfDiagnostics::publish() {
    std::lock_guard lock(mutex_);
    return ++publications_;
}

void PerfDiagnostics::firstRender(uint64_t sequence, std::chrono::steady_clock::time_point publishedAt,
                                  std::chrono::steady_clock::time_point now) {
    if (sequence == 0 || lastFirstRender_.load() >= sequence)
        return;
    std::lock_guard lock(mutex_);
    if (lastFirstRender_.load() >= sequence || now < publishedAt)
        return;
    lastFirstRender_.store(sequence);
    recordLocked(FirstRenderAfterChange, std::chrono::duration<double, std::milli>(now - publishedAt).count());
}

void PerfDiagnostics::setRenderStatus(uint64_t publication, uint32_t outcome) {
    renderStatus_.store((publication << 2) | (outcome & 3u));
}

void PerfDiagnostics::advanceRenderStatus(uint64_t publication, uint32_t outcome) noexcept {
    if (publication == 0 || publication >= (uint64_t{1} << 62))
        return;
    const uint64_t value = publication * 4 + (outcome & 3u);
    uint64_t word = renderStatus_.load();
    if (word != value && word / 4 <= publication)
        renderStatus_.compare_exchange_strong(word, value);
}

uint64_t PerfDiagnostics::renderStatus() const {
    return renderStatus_.load();
}

PerfDiagnostics::Ring PerfDiagnostics::ring(Stage stage) const {
    std::lock_guard lock(mutex_);
    return rings_[stage];
}

uint64_t PerfDiagnostics::publications() const {
    std::lock_guard lock(mutex_);
    return publications_;
}

} // namespace orvane
