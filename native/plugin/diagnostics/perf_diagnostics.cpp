/*
 * Keeps the settings road's timings in one ring per stage, and the render status in a single
 * atomic word. publish hands out a sequence, and firstRender later turns that publication into one
 * delay sample. Rings and the publication count are guarded by the mutex, while the status word is
 * read and moved without it.
 */
#include "diagnostics/perf_diagnostics.h"

#include <memory>

namespace orvane {

namespace {

constexpr uint64_t kLargestSequence = (uint64_t{1} << 62) - 1;

size_t indexOf(PerfStage stage) {
    return static_cast<size_t>(stage);
}

} // namespace

void PerfDiagnostics::record(PerfStage stage, double ms) {
    // A negative stage converts to a huge size_t, so this one comparison refuses both ends.
    if (!acceptedSample(ms) || indexOf(stage) >= kPerfStages)
        return;
    std::lock_guard lock(mutex_);
    rings_[indexOf(stage)].push(ms);
}

uint64_t PerfDiagnostics::publish() {
    std::lock_guard lock(mutex_);
    // Counting before returning makes the first sequence 1, leaving 0 to mean no publication.
    return ++publications_;
}

void PerfDiagnostics::firstRender(const PerfPublication& publication, std::chrono::steady_clock::time_point now) {
    if (publication.sequence == 0 || publication.sequence <= lastRendered_.load())
        return;
    std::lock_guard lock(mutex_);
    // Checked again because another caller may have recorded this sequence before the lock was
    // gained. A time before publishedAt returns without marking the sequence, so a later frame can
    // still record it.
    if (publication.sequence <= lastRendered_.load() || now < publication.publishedAt)
        return;
    lastRendered_.exchange(publication.sequence);
    rings_[indexOf(PerfStage::FirstRenderAfterChange)].push(
        std::chrono::duration<double, std::milli>(now - publication.publishedAt).count());
}

void PerfDiagnostics::advanceRenderStatus(uint64_t sequence, uint32_t path) noexcept {
    if (sequence == 0 || sequence > kLargestSequence)
        return;
    // The path takes the low two bits: sequence 5 with path 2 gives 22, read back as 22 >> 2 = 5
    // and 22 & 3 = 2.
    const uint64_t value = (sequence << 2) | (path & 3u);
    uint64_t word = renderStatus_.load();
    // An equal sequence passes, so the path can still change within one publication.
    if (word != value && (word >> 2) <= sequence)
        renderStatus_.compare_exchange_strong(word, value);
}

void PerfDiagnostics::setRenderStatus(uint64_t sequence, uint32_t path) noexcept {
    renderStatus_.store((sequence << 2) | (path & 3u));
}

PerfStageSummary PerfDiagnostics::summarise(const Ring& ring) {
    PerfStageSummary s;
    if (ring.count == 0)
        return s;
    std::array<double, kRing> sorted = ring.samples;
    // Only the first count entries hold samples while the ring is filling; the rest of the array
    // must not enter the ranking.
    const RankSummary rank = rankSummary(std::span<double>(sorted.data(), static_cast<size_t>(ring.count)));
    return {ring.count, ring.total, rank.p50, rank.p95, rank.max};
}

PerfSnapshot PerfDiagnostics::snapshot() const {
    PerfSnapshot snap;
    const uint64_t word = renderStatus_.load();
    snap.sequence = word >> 2;
    snap.path = static_cast<uint32_t>(word & 3u);
    const auto rings = std::make_unique<std::array<Ring, kPerfStages>>();
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        // Returns with busy still true, its default; sequence and path were read before the lock
        // was tried.
        if (!lock.owns_lock())
            return snap;
        *rings = rings_;
    }
    snap.busy = false;
    for (size_t i = 0; i < kPerfStages; ++i)
        snap.stages[i] = summarise((*rings)[i]);
    return snap;
}

PerfStageSummary PerfDiagnostics::summary(PerfStage stage) const {
    if (indexOf(stage) >= kPerfStages)
        return {};
    std::lock_guard lock(mutex_);
    return summarise(rings_[indexOf(stage)]);
}

} // namespace orvane
