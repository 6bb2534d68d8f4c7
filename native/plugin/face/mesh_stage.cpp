/*
 * Turns face detections into landmark meshes in normalised frame coordinates. For each candidate,
 * meshFaces picks a square crop and a roll, and MeshRunner samples that crop into a tensor, runs
 * the model and maps accepted landmarks back to the frame. The accepted attempt is then refined by
 * settleTurn and followRoll, which run the model again at other angles and keep the higher logit.
 * Crop sampling and landmark mapping share one rotation convention, so a change to either must be
 * mirrored in the other. Counters and stage times accumulate in the caller's FaceResult along the
 * way.
 */
#include "face/mesh_stage.h"

#include "face/ort/ort_handles.h"
#include "face/row_sampling.h"
#include "face/tracking.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace orvane::face_detail {
namespace {

// The order matters: MeshRunner::run reads output 0 as the landmarks and output 1 as the presence
// logit.
constexpr std::array<const char*, 3> kMeshOutputs = {"Identity", "Identity_1", "Identity_2"};
// Shared by all candidates through result.meshRetries: starting from zero, once two candidates
// have used a second crop, a third that fails its first is rejected at once.
constexpr std::uint32_t kMaxRetriesPerFrame = 2;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

// The roll is the angle of the line from the first detection point to the second, folded into
// about a quarter turn either way. An angle of 3.0 becomes 3.0 - pi = -0.14, so an upside-down
// face gets a crop half a turn off; settleTurn's quarter turns can recover that.
MeshCrop cropFor(const Detection& candidate, float side) {
    double a = std::atan2(double{candidate.points[3]} - double{candidate.points[1]},
                          double{candidate.points[2]} - double{candidate.points[0]});
    if (a > 1.5708)
        a -= std::numbers::pi;
    if (a < -1.5708)
        a += std::numbers::pi;
    return MeshCrop{candidate.cx, candidate.cy, side, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

// Unlike cropFor, takes the roll unfolded, so half and three-quarter turns stay distinct.
MeshCrop cropAt(const Detection& candidate, float side, double roll) {
    return MeshCrop{candidate.cx, candidate.cy, side, static_cast<float>(std::cos(roll)),
                    static_cast<float>(std::sin(roll))};
}

// Sums two unit vectors, the eye line and the eyes-to-mouth direction turned back a quarter turn,
// so both count equally whatever their lengths. An upright face gives (1, 0) + (1, 0) and roll 0;
// an upside-down one gives (-2, 0) and roll pi. Landmarks are scaled to pixels first, because
// normalised coordinates would skew the angle in a frame that is not square.
double meshRoll(const Mesh& mesh, std::uint32_t width, std::uint32_t height) {
    const double W = width, H = height;
    const auto at = [&](std::size_t k) { return std::array<double, 2>{double{mesh[k].x} * W, double{mesh[k].y} * H}; };
    const auto unit = [](double x, double y) {
        // Coinciding points give a zero vector instead of a division by zero, leaving the other
        // direction to decide alone.
        const double n = std::hypot(x, y);
        return n > 1e-9 ? std::array<double, 2>{x / n, y / n} : std::array<double, 2>{0.0, 0.0};
    };
    const auto e33 = at(33), e263 = at(263), m13 = at(13), m14 = at(14);
    const auto eyes = unit(e263[0] - e33[0], e263[1] - e33[1]);
    const auto down = unit((m13[0] + m14[0] - e33[0] - e263[0]) / 2.0, (m13[1] + m14[1] - e33[1] - e263[1]) / 2.0);
    // The eyes-to-mouth direction turned back a quarter turn points along the eye line.
    const double x = eyes[0] + down[1], y = eyes[1] - down[0];
    return x == 0.0 && y == 0.0 ? 0.0 : std::atan2(y, x);
}

// Goes the short way round: 3.1 and -3.1 differ by 6.2, which comes back as about 0.083.
double angleBetween(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 2.0 * std::numbers::pi);
    return d > std::numbers::pi ? 2.0 * std::numbers::pi - d : d;
}

// Writes three consecutive planes, red, green and blue, scaled by 1/255. A tensor too small for
// them is left untouched, without an error.
void fillMeshInput(const FaceInput& input, const MeshCrop& crop, std::span<float> tensor, RowBands* bands) {
    validateFaceInput(input);
    constexpr std::size_t plane = static_cast<std::size_t>(kMeshInputSide) * kMeshInputSide;
    if (tensor.size() < plane * 3)
        return;
    // The column's share of the rotation is the same in every row, so it is computed once and then
    // merely read by the bands.
    std::array<float, kMeshInputSide> ucs{}, usn{};
    for (std::uint32_t q = 0; q < kMeshInputSide; ++q) {
        const float u = ((static_cast<float>(q) + 0.5f) / 256.0f - 0.5f) * crop.side;
        ucs[q] = u * crop.cs;
        usn[q] = u * crop.sn;
    }
    inRowBands(bands, BandedStage::MeshCrop, 0, static_cast<std::int32_t>(kMeshInputSide),
               [&](std::int32_t from, std::int32_t to) {
                   for (auto r = static_cast<std::uint32_t>(from); r < static_cast<std::uint32_t>(to); ++r) {
                       const float v = ((static_cast<float>(r) + 0.5f) / 256.0f - 0.5f) * crop.side;
                       const float vsn = v * crop.sn, vcs = v * crop.cs;
                       float* red = tensor.data() + static_cast<std::size_t>(r) * kMeshInputSide;
                       float* green = red + plane;
                       float* blue = green + plane;
                       std::array<float, kMeshInputSide> xs, ys;
                       for (std::uint32_t q = 0; q < kMeshInputSide; ++q) {
                           // The offset of 0.5 turns a position measured from the pixel's edge
                           // into an index counted from pixel centres. With side 256, roll 0 and
                           // cx 128, column 0 has u = -127.5 and samples x = 0 exactly.
                           xs[q] = crop.cx + ucs[q] - vsn - 0.5f;
                           ys[q] = crop.cy + usn[q] + vcs - 0.5f;
                       }
                       sampleRow(input, xs.data(), ys.data(), kMeshInputSide, 1.0f / 255.0f, red, green, blue);
                   }
               });
}

// The inverse path of fillMeshInput: a model value of 128 is the crop's centre and lands on cx,
// cy. Values come in threes, of which x and y are used; if they run out early, the remaining mesh
// points keep their previous contents.
void mapLandmarks(std::span<const float> values, const MeshCrop& crop, std::uint32_t width, std::uint32_t height,
                  Mesh& mesh) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    for (std::size_t j = 0; j < kMeshPoints && 3 * j + 1 < values.size(); ++j) {
        const float u = (values[3 * j] / 256.0f - 0.5f) * crop.side;
        const float v = (values[3 * j + 1] / 256.0f - 0.5f) * crop.side;
        mesh[j].x = (crop.cx + u * crop.cs - v * crop.sn) / W;
        mesh[j].y = (crop.cy + u * crop.sn + v * crop.cs) / H;
    }
}

// Logistic of the logit, so logit 0 gives 0.5, just enough for Attempt::accepted. The -1 for a
// non-finite logit lies outside the logistic's range and cannot be mistaken for a low presence.
double meshPresence(float logit) {
    if (!std::isfinite(logit))
        return -1.0;
    const double z = std::clamp(static_cast<double>(logit), -80.0, 80.0);
    return 1.0 / (1.0 + std::exp(-z));
}

namespace {

// One run of the mesh model on one crop.
struct Attempt {
    MeshCrop crop;
    float logit = 0.0f;
    double presence = -1.0; // negative: the logit was not finite
    // Filled in for accepted attempts; otherwise it stays at its default and must not be measured.
    Mesh mesh{};
    bool accepted() const { return presence >= 0.5; }
    double roll() const { return std::atan2(double{crop.sn}, double{crop.cs}); }
};

// Runs the mesh model on crops of one frame, counting runs and times in the result.
class MeshRunner {
public:
    MeshRunner(const ort::Session& session, const ort::MemoryInfo& memory, const FaceInput& input, FaceResult& result,
               RowBands* bands)
        : session_(session), memory_(memory), input_(input), result_(result), bands_(bands),
          buffer_(3u * kMeshInputSide * kMeshInputSide, 0.0f) {}

    // Reuses one input buffer, so runs of the same runner must not overlap. An unexpected output
    // size throws, which ends meshFaces for all candidates, before the attempt is counted.
    Attempt run(const MeshCrop& crop) {
        auto start = Clock::now();
        fillMeshInput(input_, crop, buffer_, bands_);
        result_.stageMs[face_timing::MeshPrepare] += msSince(start);

        start = Clock::now();
        constexpr std::array<std::int64_t, 4> shape = {1, 3, kMeshInputSide, kMeshInputSide};
        std::vector<ort::Tensor> outputs = session_.run(memory_, "input_12", buffer_, shape, kMeshOutputs);
        result_.stageMs[face_timing::MeshRun] += msSince(start);

        // The spans own nothing: outputs has to stay alive until the landmarks are mapped.
        const std::span<const float> landmarks = outputs[0].floats();
        const std::span<const float> presence = outputs[1].floats();
        if (landmarks.size() != kMeshValues || presence.size() != 1)
            throw std::runtime_error("face_mesh_shape");
        ++result_.meshAttempts;
        Attempt attempt;
        attempt.crop = crop;
        attempt.logit = presence[0];
        attempt.presence = meshPresence(presence[0]);
        if (attempt.presence < 0.0)
            return attempt; // non-finite logit: a failed attempt
        // Rejected attempts count here too, so the best presence may be below 0.5.
        result_.bestMeshPresence = std::max(result_.bestMeshPresence, attempt.presence);
        if (attempt.accepted())
            mapLandmarks(landmarks, crop, input_.width, input_.height, attempt.mesh);
        return attempt;
    }

private:
    const ort::Session& session_;
    const ort::MemoryInfo& memory_;
    const FaceInput& input_;
    FaceResult& result_;
    RowBands* bands_;
    std::vector<float> buffer_;
};

// The attempt measured again at its mesh's own roll when that disagrees with the crop's, as long
// as the model is more convinced there (at most `times` more runs).
Attempt followRoll(MeshRunner& runner, const Detection& candidate, Attempt best, int times, std::uint32_t width,
                   std::uint32_t height) {
    for (int k = 0; k < times && best.accepted(); ++k) {
        const double own = meshRoll(best.mesh, width, height);
        if (angleBetween(own, best.roll()) <= kRemeshRoll)
            break;
        Attempt again = runner.run(cropAt(candidate, best.crop.side, own));
        // Compares logits because presences round to the same 1.0 for large values. A tie keeps
        // the earlier attempt.
        if (!(again.accepted() && again.logit > best.logit))
            break;
        best = std::move(again);
    }
    return best;
}

// The accepted attempt made sure of its turn. The model draws an upright face in any crop, so a
// new face it is not convinced of is also tried at the crop's three other quarter turns; a face
// about half-way between two of them is half followed by the mesh, so each turn is first measured
// again at its mesh's roll. The most convincing wins and follows its roll once more.
Attempt settleTurn(MeshRunner& runner, const Detection& candidate, Attempt first, bool tracked, std::uint32_t width,
                   std::uint32_t height) {
    // Roll and side are read before first is moved from. The quarter turns start from this
    // original roll, not from the one followRoll may settle on.
    const double roll = first.roll();
    const float side = first.crop.side;
    const bool convincing = first.logit >= kConvincingLogit;
    Attempt best = followRoll(runner, candidate, std::move(first), 1, width, height);
    // The costly branch: up to 1 + 3 * 2 + 2 = 9 further runs, against at most 3 for a tracked or
    // convincing face. None of them draws on the retry budget.
    if (!tracked && !convincing) {
        for (int q = 1; q < 4; ++q) {
            Attempt turned = runner.run(cropAt(candidate, side, roll + q * std::numbers::pi / 2.0));
            turned = followRoll(runner, candidate, std::move(turned), 1, width, height);
            if (turned.accepted() && turned.logit > best.logit)
                best = std::move(turned);
        }
    }
    return followRoll(runner, candidate, std::move(best), 2, width, height);
}

} // namespace

MeshOutcome meshFaces(const ort::Session& mesh, const ort::MemoryInfo& memory, const FaceInput& input,
                      const std::vector<Detection>& candidates, FaceResult& result, const Tracker& tracker,
                      RowBands* bands) {
    validateFaceInput(input);
    MeshOutcome outcome;
    const float L = static_cast<float>(std::max(input.width, input.height));
    MeshRunner runner(mesh, memory, input, result, bands);
    bool anyAccepted = false;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        const Detection& candidate = candidates[index];
        const float size = std::max(candidate.w, candidate.h);
        float side = 1.5f * size;
        // Written as a negated range so that a NaN size is rejected as well. A box of 25 pixels
        // gives side 37.5 and is dropped; one too large for the frame is counted under the same
        // two counters.
        if (!(side >= 38.0f && side <= 1.2f * L)) {
            ++result.rejectedCount;
            ++result.smallRejected;
            continue;
        }
        // A face already tracked (or seen there lately) stands in its crop at its own roll; a new one
        // at its eye line's.
        const std::optional<double> roll = tracker.rollAt(normalisedBox(candidate, input.width, input.height));
        std::optional<Attempt> accepted;
        for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
            if (attempt == 1) {
                // The second try is a slightly tighter crop, with its own size check: a box of 27
                // pixels passes at 40.5 but gets no retry, since 1.4 * 27 = 37.8.
                side = 1.4f * size;
                if (side < 38.0f || result.meshRetries >= kMaxRetriesPerFrame)
                    break;
                ++result.meshRetries;
            }
            Attempt tried = runner.run(roll ? cropAt(candidate, side, *roll) : cropFor(candidate, side));
            if (tried.accepted())
                accepted = std::move(tried);
        }
        if (!accepted) {
            ++result.rejectedCount;
            ++result.presenceRejected;
            continue;
        }
        const Attempt best =
            settleTurn(runner, candidate, std::move(*accepted), roll.has_value(), input.width, input.height);
        FaceTrack measured;
        measured.mesh = best.mesh;
        // Checked on the settled mesh; a failure here drops the candidate without another run.
        if (!geometryReliable(measured.mesh, input.width, input.height)) {
            ++result.rejectedCount;
            ++result.geometryRejected;
            continue;
        }
        const double conf = best.presence;
        // The first accepted face overwrites whatever the result held, so an initial zero cannot
        // pass for the minimum.
        result.minAcceptedMeshPresence = anyAccepted ? std::min(result.minAcceptedMeshPresence, conf) : conf;
        anyAccepted = true;
        measured.detectionScore = candidate.score;
        measured.meshConfidence = conf;
        // The weaker of the two scores decides: presence 0.9 with detection 0.7 gives 0.7.
        measured.confidence = std::min(conf, static_cast<double>(candidate.score));
        setBoxFromMesh(measured);
        outcome.measurements.push_back(measured);
        // Pushed together with the measurement, so entry k of candidates names the detection
        // behind measurement k even after rejections.
        outcome.candidates.push_back(index);
    }
    return outcome;
}

} // namespace orvane::face_detail
