/*
 * Collects face timings into fixed-size rings and turns them into JSON. record takes single
 * samples, while result splits one face result into cycle, latency, inference and stage samples.
 * Both write under the recorder's mutex, which snapshot holds only while copying; percentiles are
 * worked out on the copy, so recording does not wait for them.
 */
#include "diagnostics/face_timing.h"

#include <chrono>
#include <memory>
#include <vector>

namespace orvane::face_timing {

namespace {

// Both ends are included in the CPU mask sum, so the stages between these two must stay contiguous
// in the stage enum.
constexpr size_t kFirstCpuMaskStage = MaskMerge;
constexpr size_t kLastCpuMaskStage = SkinTone;

int64_t nanoseconds(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double msBetween(int64_t fromNs, int64_t toNs) {
    return static_cast<double>(toNs - fromNs) / 1'000'000.0;
}

// Called with the recorder's mutex held; a sample that is refused leaves the ring and its total
// unchanged.
template <size_t N>
void pushAccepted(Ring<N>& ring, double ms) {
    if (acceptedSample(ms))
        ring.push(ms);
}

// Everything the snapshot reads, copied whole under the mutex.
struct Copy {
    std::array<Ring<kStageWindow>, kStageCount> stages;
    std::array<Ring<kSeriesWindow>, kSeriesCount> series;
    uint64_t revalidated = 0;
    uint64_t withoutFace = 0;
};

} // namespace

template <size_t N>
nlohmann::json summary(const Ring<N>& ring) {
    // Percentiles of an empty ring would have no meaning, so those keys are left out and readers
    // must expect them to be absent.
    if (ring.count == 0)
        return {{"samples", 0u}, {"total", ring.total}};
    std::vector<double> sorted(ring.window().begin(), ring.window().end());
    const RankSummary rank = rankSummary(sorted);
    return {{"samples", ring.count}, {"total", ring.total}, {"p50", rank.p50},
            {"p95", rank.p95},       {"max", rank.max},     {"peak", ring.peak}};
}

// The template body lives in this source file, so each ring size used elsewhere needs an
// instantiation here or linking fails.
template nlohmann::json summary(const Ring<kStageWindow>&);
template nlohmann::json summary(const Ring<kSeriesWindow>&);

void Recorder::record(Series s, double ms) {
    // The bound protects the array index below; both checks run before the lock, so a refused
    // sample never waits.
    if (!acceptedSample(ms) || s >= kSeriesCount)
        return;
    std::lock_guard lock(mutex_);
    series_[s].push(ms);
}

void Recorder::result(const FaceResult& face, SteadyTime now) {
    const int64_t frameNs = nanoseconds(face.time);
    const int64_t nowNs = nanoseconds(now);
    std::lock_guard lock(mutex_);
    // Zero marks that no result has come yet, so the first one gives no cycle. Frame times of 1000
    // ms and then 1040 ms push 40; a repeated or older frame time pushes nothing, and the max
    // below keeps the newest.
    if (latestResultNs_ != 0 && frameNs > latestResultNs_)
        pushAccepted(series_[RecognitionCycle], msBetween(latestResultNs_, frameNs));
    latestResultNs_ = std::max(latestResultNs_, frameNs);
    if (nowNs >= frameNs)
        pushAccepted(series_[ResultLatency], msBetween(frameNs, nowNs));
    // A revalidated result has already counted for cycle and latency, but leaves before the
    // inference and stage rings, which hold fresh detections only.
    if (face.revalidated) {
        ++revalidatedResults_;
        return;
    }
    if (face.status != "detected") {
        ++resultsWithoutFace_;
        return;
    }
    pushAccepted(series_[Inference], face.inferenceMs);
    double cpuMask = 0.0;
    for (size_t i = kFirstCpuMaskStage; i <= kLastCpuMaskStage; ++i)
        cpuMask += face.stageMs[i];
    pushAccepted(series_[CpuMask], cpuMask);
    for (size_t i = 0; i < BodySemanticBackground; ++i)
        pushAccepted(stages_[i], face.stageMs[i]);
    // Stages before this one are pushed even at zero. This one is skipped at zero, so its
    // percentiles cover only the captures where it took time, and it may have fewer samples.
    if (face.stageMs[BodySemanticBackground] > 0.0)
        pushAccepted(stages_[BodySemanticBackground], face.stageMs[BodySemanticBackground]);
}

nlohmann::json Recorder::snapshot() const {
    // Allocated on the heap, and before locking: the series samples alone are 8 x 2048 doubles,
    // 131072 bytes, much to put on a caller's stack.
    const auto copy = std::make_unique<Copy>();
    {
        std::lock_guard lock(mutex_);
        copy->stages = stages_;
        copy->series = series_;
        copy->revalidated = revalidatedResults_;
        copy->withoutFace = resultsWithoutFace_;
    }
    nlohmann::json stages = nlohmann::json::object();
    for (size_t i = 0; i < kStageCount; ++i)
        stages[stageNames[i]] = summary(copy->stages[i]);
    nlohmann::json out = {
        {"schema", 1},
        {"scope", "recognition stages per capture with a face (orientation probes and ROI retries summed) and "
                  "render-thread work; percentiles over the recent window, peak since start"},
        {"window", {{"stages", static_cast<int>(kStageWindow)}, {"series", static_cast<int>(kSeriesWindow)}}},
        {"revalidated_results", copy->revalidated},
        {"results_without_face", copy->withoutFace},
        {"stages_ms", std::move(stages)}};
    // Series become top-level keys beside "stages_ms", so a series name must not match one of the
    // fixed keys above.
    for (size_t i = 0; i < kSeriesCount; ++i)
        out[seriesNames[i]] = summary(copy->series[i]);
    return out;
}

// Returns a copy made under the lock; an index out of range throws std::out_of_range, unlike
// record, which ignores it.
Ring<kSeriesWindow> Recorder::series(Series s) const {
    std::lock_guard lock(mutex_);
    return series_.at(s);
}

Ring<kStageWindow> Recorder::stage(size_t index) const {
    std::lock_guard lock(mutex_);
    return stages_.at(index);
}

} // namespace orvane::face_timing
