#pragma once
// Chooses, stage by stage, whether the next run of a banded stage spreads its rows over the
// helper threads or works them all on the calling thread. On a busy machine woken helpers wait for
// a processor and the banded run loses wall time; a stage then runs alone while its recent banded
// runs took longer per row than its recent runs alone. The way not taken is tried again now and
// then, so the choice follows the machine's load. The images are the same either way: this only
// decides how the rows are shared out.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace orvane::face_detail {

// The per-texel stages that may work in bands of rows, each timed on its own.
enum class BandedStage : std::uint8_t {
    MeshCrop,
    MaskMerge,
    Cut,
    ProtectCap,
    ProtectUnite,
    NeckWeights,
    NeckSeedRows,
    NeckSeedColumns,
    NeckRuns,
    NeckWrite,
    BodyBox,
    BodyRows,
    BodyColumns,
    BodyWrite,
    MaskTexels,
    Other, // tests and stages not timed on their own
};
inline constexpr std::size_t kBandedStages = static_cast<std::size_t>(BandedStage::Other) + 1;

class BandChoice {
public:
    static constexpr std::size_t kKept = 5;         // recent runs kept per stage and way
    static constexpr std::uint32_t kRetryEvery = 8; // every this many runs the other way is tried

    // Whether the stage's next run spreads its rows (true) or works alone (false). Counts the run:
    // call it once per run, then `record` the run's time.
    bool banded(BandedStage stage);
    // A finished run of `rows` rows that took `took`, the way it went. Failed runs are not recorded.
    void record(BandedStage stage, bool banded, std::int64_t rows, std::chrono::nanoseconds took);

    // Runs decided so far, each way (for diagnostics and benchmarks).
    struct Tally {
        std::uint64_t banded = 0;
        std::uint64_t alone = 0;
    };
    Tally tally() const noexcept { return tally_; }

private:
    // The recent times per row of one way, newest replacing oldest.
    struct Recent {
        std::array<double, kKept> perRow{};
        std::size_t count = 0; // filled entries (up to kKept)
        std::size_t next = 0;  // entry the next time replaces
        void add(double value);
        double median() const;
    };
    struct Stage {
        Recent banded;
        Recent alone;
        std::uint32_t runs = 0;
    };
    static bool decide(Stage& stage);
    std::array<Stage, kBandedStages> stages_{};
    Tally tally_;
};

} // namespace orvane::face_detail
