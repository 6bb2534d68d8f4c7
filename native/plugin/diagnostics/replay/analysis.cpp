/*
 * Measures how the filter's output behaves on recorded frames. onFrame compares each frame with
 * the one directly before it and stores flicker pairs, then keeps the frame until a face result
 * arrives. onResult derives each track's head speed from its old and new mesh, sorts the waiting
 * pairs by that speed, measures the kept frames and only then replaces the mesh. The state has no
 * lock, so calls must not overlap.
 */
#include "diagnostics/replay/analysis.h"

#include "diagnostics/replay/skin_sampling.h"

#include <algorithm>
#include <cmath>

namespace orvane::replay {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Mesh coordinates are fractions of the frame, so x and y are scaled to pixels separately before
// the distance is taken. Callers divide by this width to make movement comparable between near and
// far faces.
double faceWidthPx(const Mesh& m, double width, double height) {
    return std::hypot(static_cast<double>(m[234].x - m[454].x) * width,
                      static_cast<double>(m[234].y - m[454].y) * height);
}

// atan2 gives -180 to 180 degrees; negative angles move up a full turn, so -90 becomes 270.
double hueDegrees(double a, double b) {
    double h = std::atan2(b, a) * 180.0 / kPi;
    return h < 0 ? h + 360.0 : h;
}

// The floor keeps an almost unchanged input from inflating the ratio: an output change of 0.1 over
// an input change of 0.01 gives 2, not 10.
double flickerRatio(double outputChange, double inputChange) {
    return outputChange / std::max(0.05, inputChange);
}

} // namespace

double hueDifference(double output, double input) {
    double d = output - input;
    // A non-finite difference is dropped by Values anyway; the loops must not spin on it.
    if (!std::isfinite(d))
        return d;
    // Takes the short way round the circle: output 350 and input 10 differ by 340, which becomes
    // -20.
    while (d > 180.0)
        d -= 360.0;
    while (d < -180.0)
        d += 360.0;
    return d;
}

// The list comes out sorted with at most two entries, so back() is the weaker one. Callers compare
// a new score with it first. On equal scores the earlier entry stays ahead.
void Analysis::keep(std::vector<Worst>& list, Worst worst, bool highestFirst) {
    list.push_back(std::move(worst));
    std::stable_sort(list.begin(), list.end(), [highestFirst](const Worst& a, const Worst& b) {
        return highestFirst ? a.score > b.score : a.score < b.score;
    });
    if (list.size() > 2)
        list.resize(2);
}

// Measures one track on one frame against the given true mesh. exact means that the mesh was
// computed on this very frame; otherwise it was interpolated. A speed of -1 means that it is
// unknown.
void Analysis::measure(const Frame& frame, uint64_t track, const Mesh& mesh, double speed, bool exact) {
    const CropImage* entry = nullptr;
    for (const CropImage& c : frame.crops)
        if (c.track == track)
            entry = &c;
    if (!entry) {
        // A missing crop is counted only for exact meshes; an interpolated one is skipped without
        // a count.
        if (exact)
            ++counters.groundTruthWithoutCrop;
        return;
    }
    ++counters.sampledFaces;
    if (exact) {
        ++counters.facesWithGroundTruth;
        ++counters.sampledFacesExact;
    }
    const size_t c = motionClass(speed);
    // The regions follow the true mesh, not the drawn one, so a mask that lags behind does not
    // shift where the skin is sampled.
    const Regions regionsOfCrop =
        regions(geometry(mesh, entry->crop, frame.width, frame.height), entry->crop.width, entry->crop.height);
    const SkinModel model = skinModel(entry->input, regionsOfCrop);
    const RingSample s = ringSample(entry->input, entry->output, regionsOfCrop, model);

    if (s.ringRatio >= 0) {
        ringRatioByMotion[c].add(s.ringRatio);
        ringProcessingByMotion[c].add(s.ringProcessing);
        cheekProcessingByMotion[c].add(s.cheekProcessing);
        ringTextureRemovedByMotion[c].add(s.ringTextureRemoved);
        cheekTextureRemovedByMotion[c].add(s.cheekTextureRemoved);
        if (s.textureRatio >= 0)
            textureRatioByMotion[c].add(s.textureRatio);
        // Low ring ratios are the bad ones here. The score is tested first, so the Worst with its
        // images is built only when it would enter the list.
        if (c == Moving && (worstRing.size() < 2 || worstRing.back().score > s.ringRatio))
            keep(worstRing,
                 Worst{kMovingRing,
                       frame.number,
                       s.ringRatio,
                       entry->crop,
                       entry->input,
                       entry->output,
                       {},
                       regionsOfCrop},
                 false);
    }
    if (s.hasColour) {
        // q is the chroma, the distance of a and b from grey, and h the hue angle; q2 and h2 are
        // the same for the output.
        const double q = std::hypot(s.inputLab.a, s.inputLab.b), h = hueDegrees(s.inputLab.a, s.inputLab.b);
        const double q2 = std::hypot(s.outputLab.a, s.outputLab.b), h2 = hueDegrees(s.outputLab.a, s.outputLab.b);
        cheekColour[0].add(s.inputLab.L);
        cheekColour[1].add(q);
        cheekColour[2].add(h);
        cheekColour[3].add(s.outputLab.L);
        cheekColour[4].add(q2);
        cheekColour[5].add(h2);
        cheekColour[6].add(s.outputLab.L - s.inputLab.L);
        // Near grey the division would blow the percentage up, so it needs an input chroma above
        // 1. A change from 20 to 15 adds -25.
        if (q > 1)
            cheekColour[7].add((q2 - q) / q * 100.0);
        cheekColour[8].add(hueDifference(h2, h));
    }

    // Misalignment against the mesh that was drawn on this frame.
    size_t position = 0;
    bool found = false;
    if (frame.drawn)
        for (size_t i = 0; i < frame.drawn->tracks.size() && !found; ++i)
            if (frame.drawn->tracks[i].id == track) {
                position = i;
                found = true;
            }
    // Checks the meshes separately, because a track may be listed without a mesh at its index. The
    // ring and colour samples taken above still count.
    if (!found || position >= frame.drawn->meshes.size()) {
        ++counters.groundTruthWithoutDrawnMask;
        return;
    }
    const Mesh& drawnMesh = frame.drawn->meshes[position];
    // Without a stored shift the compensation is zero, and the residual equals the displacement.
    const std::array<float, 2> shift = position < frame.shifts.size() ? frame.shifts[position] : std::array<float, 2>{};
    const double W = frame.width, H = frame.height;
    const double F = faceWidthPx(mesh, W, H);
    // Written as a negation so that NaN returns too; F is a divisor below.
    if (!(F > 1))
        return;
    double D = 0, R = 0;
    // D sums the raw distances and R what is left once the shift is taken off. With a frame 1000
    // pixels wide, a face of 200 and each point 0.010 off in x, a shift of 0.008 leaves 2 of 10
    // pixels: 5 % displacement, 1 % residual.
    for (size_t j = 0; j < kMeshPoints; ++j) {
        const float dx = mesh[j].x - drawnMesh[j].x, dy = mesh[j].y - drawnMesh[j].y;
        D += std::hypot(static_cast<double>(dx) * W, static_cast<double>(dy) * H);
        const float rx = dx - shift[0], ry = dy - shift[1];
        R += std::hypot(static_cast<double>(rx) * W, static_cast<double>(ry) * H);
    }
    const double points = static_cast<double>(kMeshPoints);
    const double displacementPx = D / points;
    const double displacementPct = displacementPx / F * 100.0;
    const double residualPct = R / points / F * 100.0;
    const double compensationPx = std::hypot(static_cast<double>(shift[0]) * W, static_cast<double>(shift[1]) * H);
    const auto append = [&](Misalignment& m) {
        m.maskAgeMs.add(frame.maskAge);
        m.displacementPct.add(displacementPct);
        m.displacementPx.add(displacementPx);
        m.compensationPx.add(compensationPx);
        m.residualPct.add(residualPct);
    };
    append(misalignAll);
    if (c == Moving)
        append(misalignMoving);
    if (exact)
        append(misalignExact);
    // NaN would break the ordering that the sort in keep relies on, so only finite scores enter.
    if (std::isfinite(residualPct) && (worstMisalignment.size() < 2 || residualPct > worstMisalignment.back().score))
        keep(worstMisalignment,
             Worst{kMisaligned, frame.number, residualPct, entry->crop, entry->input, entry->output, {}, regionsOfCrop},
             true);
}

// Settles the waiting pairs of one track once a result gives their speed. With meshes at 100 and
// 200 ms, a pair at 150 is counted, one at 250 waits for a later result, and one at 90 is erased
// uncounted. Without a previous mesh, pairs up to the result are erased uncounted as well.
void Analysis::classifyFlicker(uint64_t track, bool hasPreviousMesh, int64_t previousMeshTime, int64_t resultTime,
                               double speed) {
    const size_t c = motionClass(speed);
    for (auto it = flickers.begin(); it != flickers.end();) {
        if (it->track != track || it->time > resultTime) {
            ++it;
            continue;
        }
        if (hasPreviousMesh && it->time >= previousMeshTime) {
            FlickerSums& sums = flickerSums[c];
            sums.inputChange += it->inputChange;
            sums.outputChange += it->outputChange;
            sums.cropInputChange += it->cropInputChange;
            sums.cropOutputChange += it->cropOutputChange;
            ++sums.pairs;
            const double ratio = flickerRatio(it->outputChange, it->inputChange);
            flickerRatioByMotion[c].add(ratio);
            // The images can be moved out because the pair is erased right after. Pairs stored
            // without images add to the sums but cannot enter this list.
            if (c == Still && !it->input.empty() && (worstFlicker.size() < 2 || ratio > worstFlicker.back().score))
                keep(worstFlicker,
                     Worst{kStillFlicker, it->frame, ratio, it->crop, std::move(it->input), std::move(it->output),
                           std::move(it->previousOutput), std::nullopt},
                     true);
        }
        it = flickers.erase(it);
    }
}

void Analysis::onFrame(const std::shared_ptr<const Frame>& frame) {
    const Frame& f = *frame;
    ++counters.analyzed;
    if (f.captured)
        ++counters.captureFrames;
    // Only direct neighbours are compared: 7 after 6 is, 8 after 6 is not, since a gap would mix
    // extra movement into the flicker.
    if (previous && previous->number + 1 == f.number) {
        for (const CropImage& c : f.crops) {
            const CropImage* p = nullptr;
            // The crop rectangle must be identical too, so that the same pixel in both images
            // shows the same place in the frame.
            for (const CropImage& q : previous->crops)
                if (q.track == c.track && q.crop == c.crop)
                    p = &q;
            const auto t = tracks.find(c.track);
            if (!p || t == tracks.end() || !t->second.hasMesh)
                continue;
            const Regions& r = t->second.regionsFor(c.crop, f.width, f.height);
            const SkinModel model = skinModel(c.input, r);
            const FlickerSample s = flicker(c.input, p->input, c.output, p->output, r, model);
            if (s.pixels < kMinFlickerPixels)
                continue;
            Flicker pair;
            pair.track = c.track;
            pair.frame = f.number;
            pair.time = nanoseconds(f.time);
            pair.pixels = s.pixels;
            pair.inputChange = s.inputChange;
            pair.outputChange = s.outputChange;
            pair.cropInputChange = s.cropInputChange;
            pair.cropOutputChange = s.cropOutputChange;
            pair.crop = c.crop;
            const double ratio = flickerRatio(s.outputChange, s.inputChange);
            // Bounds the memory held by images: at most six waiting pairs carry them, and only
            // those that could enter the worst list as it stands now.
            const size_t withImages = static_cast<size_t>(
                std::count_if(flickers.begin(), flickers.end(), [](const Flicker& x) { return !x.input.empty(); }));
            if (ratio > 1.2 && withImages < kFlickersWithImages &&
                (worstFlicker.size() < 2 || ratio > worstFlicker.back().score)) {
                pair.input = c.input;
                pair.output = c.output;
                pair.previousOutput = p->output;
            }
            flickers.push_back(std::move(pair));
            if (flickers.size() > kPendingFlickers)
                flickers.pop_front();
        }
    }
    recent.push_back(frame);
    while (recent.size() > kRecentFrames)
        recent.pop_front();
    previous = frame;
}

void Analysis::onResult(const FaceResult& r) {
    ++counters.recognitionResults;
    const double W = r.width, H = r.height;
    // Meshes and tracks are read by the same index, so their counts must match. A detected result
    // that fails these checks is not counted as faceless.
    if (r.status == "detected" && r.meshes.size() == r.tracks.size() && r.width != 0 && r.height != 0) {
        const int64_t resultTime = nanoseconds(r.time);
        for (size_t i = 0; i < r.tracks.size(); ++i) {
            const uint64_t id = r.tracks[i].id;
            const Mesh& m = r.meshes[i];
            Track& t = tracks[id];
            double v = -1;
            // A revalidated result counts as no movement, so its speed is 0 without comparing
            // meshes.
            if (t.hasMesh && r.revalidated) {
                v = 0;
            } else if (t.hasMesh) {
                const double dt = static_cast<double>(resultTime - t.meshTime) / 1e6;
                const double F = faceWidthPx(m, W, H);
                if (dt >= 15 && dt <= 500 && F > 1) {
                    double sum = 0;
                    for (size_t j = 0; j < kMeshPoints; ++j) {
                        const float dx = m[j].x - t.mesh[j].x, dy = m[j].y - t.mesh[j].y;
                        sum += std::hypot(static_cast<double>(dx) * W, static_cast<double>(dy) * H);
                    }
                    // Speed in percent of face width per 100 ms: a mean shift of 8 pixels on a 200
                    // pixel face is 4 %, and over 50 ms that gives 8. Intervals outside 15 to 500
                    // ms leave it at -1.
                    v = (sum / static_cast<double>(kMeshPoints) / F * 100.0) / (dt / 100.0);
                }
            } else if (r.revalidated) {
                v = 0;
            }
            // Must run before the track is updated below, because it needs the time of the old
            // mesh.
            classifyFlicker(id, t.hasMesh, t.meshTime, resultTime, v);
            // Interpolates over at most 30 frames. The first comparison keeps the difference
            // positive, so the division below never meets zero.
            const bool gap = t.hasMesh && t.meshFrame < r.frameNumber && r.frameNumber - t.meshFrame < 31;
            for (const auto& framePtr : recent) {
                const Frame& f = *framePtr;
                if (f.number > r.frameNumber)
                    break;
                if (f.number == r.frameNumber) {
                    measure(f, id, m, v, true);
                } else if (gap && f.number % 3 == 0 && f.number > t.meshFrame) {
                    const float s =
                        static_cast<float>(f.number - t.meshFrame) / static_cast<float>(r.frameNumber - t.meshFrame);
                    Mesh between;
                    for (size_t j = 0; j < kMeshPoints; ++j)
                        between[j] = {t.mesh[j].x + (m[j].x - t.mesh[j].x) * s,
                                      t.mesh[j].y + (m[j].y - t.mesh[j].y) * s};
                    measure(f, id, between, v, false);
                }
            }
            // Replaced only after the loop, which interpolates from the old mesh. The cached
            // regions belong to that old mesh and are marked invalid.
            t.mesh = m;
            t.hasMesh = true;
            t.meshTime = resultTime;
            t.meshFrame = r.frameNumber;
            t.regionsValid = false;
            if (v >= 0 && std::isfinite(v))
                speeds.add(v);
        }
    } else if (r.status != "detected") {
        ++counters.resultsWithoutFace;
    }
    // Frames up to this number are let go even when the result had no face, so a later result
    // cannot measure them.
    while (!recent.empty() && recent.front()->number <= r.frameNumber)
        recent.pop_front();
}

} // namespace orvane::replay
