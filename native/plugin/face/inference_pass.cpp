// One analysis pass over an upright frame: detection (or the schedule's recent detections), order
// and cap, the solo pick, the segmentation tasks, meshes, tracks, masks, zones and skin tone.
#include "face/face_masks.h"
#include "face/face_runtime_impl.h"
#include "face/face_zones.h"
#include "face/presence.h"
#include "face/skin_tone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;
using face_detail::Detection;

constexpr std::size_t kMaxFaces = 10;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The candidate's centre and size on the source frame the presence gate sees, as a gate box.
Box4 gateBox(const Detection& d, std::uint32_t W, std::uint32_t H, std::uint32_t turn, std::uint32_t sourceW,
             std::uint32_t sourceH) {
    const float nx = d.cx / static_cast<float>(W), ny = d.cy / static_cast<float>(H);
    float mx = nx, my = ny, w = d.w, h = d.h;
    switch (turn % 4) {
    case 1:
        mx = ny;
        my = 1.0f - nx;
        break;
    case 2:
        mx = 1.0f - nx;
        my = 1.0f - ny;
        break;
    case 3:
        mx = 1.0f - ny;
        my = nx;
        break;
    default:
        break;
    }
    if (turn % 2)
        std::swap(w, h);
    const std::uint32_t S = std::max(sourceW, sourceH);
    const float k = S >= 961 ? 960.0f / static_cast<float>(S) : 1.0f;
    const float cx = mx * static_cast<float>(sourceW) * k, cy = my * static_cast<float>(sourceH) * k;
    w *= k;
    h *= k;
    return {cx - w / 2.0f, cy - h / 2.0f, w, h};
}

double captureSeconds(SteadyTime t) {
    return static_cast<double>(face_detail::nanos(t)) / 1e9;
}

// The skin tone of the kept faces, made beside the last mask stages, with its own run time.
struct ToneWork {
    FaceResult tones; // the kept tracks, measured
    double toneMs = 0.0;
};

} // namespace

FaceResult FaceRuntime::inferUpright(const FaceInput& input) {
    return impl_->inferUpright(input);
}

FaceResult FaceRuntime::Impl::inferUpright(const FaceInput& input) {
    validateFaceInput(input);
    FaceResult result;
    result.generation = input.generation;
    result.width = input.width;
    result.height = input.height;
    result.time = result.sourceTime = input.captureTime;
    result.soloGated = liveSolo;
    const std::uint32_t W = input.width, H = input.height;

    tracker.prepare(input);
    schedule.beginFrame(input);
    const bool reused = schedule.canReuse(input);
    std::vector<Detection> candidates;
    if (reused) {
        candidates = schedule.reusedDetections();
        result.detectedCount = static_cast<std::uint32_t>(std::max(0, schedule.count()));
        result.roiTracked = true;
    } else if (!schedule.canRest(input)) {
        candidates = detect(input, result);
    } // else: nothing was found a moment ago, and nothing is looked for yet

    const std::vector<Detection>& boxSource = reused && liveSolo ? previousDetections : candidates;
    for (const Detection& d : boxSource)
        result.boxes.push_back(face_detail::cornerBox(d));
    result.limitedCount =
        result.detectedCount > kMaxFaces ? result.detectedCount - static_cast<std::uint32_t>(kMaxFaces) : 0;

    if (input.countOnly) {
        result.status = candidates.empty() ? "no_face" : "counted";
        return result;
    }
    if (!reused)
        face_detail::orderTrackedFirst(candidates, tracker.tracks(), W, H);
    if (candidates.size() > kMaxFaces)
        candidates.resize(kMaxFaces);

    if (liveSolo) {
        std::vector<Box4> gateBoxes;
        std::vector<std::size_t> gateIndex;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Box4 b = gateBox(candidates[i], W, H, rotation, gatedWidth, gatedHeight);
            if (1.5f * std::max(b[2], b[3]) < 38.0f)
                continue;
            gateBoxes.push_back(b);
            gateIndex.push_back(i);
        }
        const ov_live::SoloStatus status =
            soloGate ? soloGate->status(captureSeconds(input.captureTime)) : ov_live::SoloStatus{};
        const std::int32_t j = ov_live::soloPick(gateBoxes, status);
        if (j >= 0 && static_cast<std::size_t>(j) < gateIndex.size())
            candidates = {candidates[gateIndex[static_cast<std::size_t>(j)]]};
        else
            candidates.clear();
    }

    // The per-frame segmentation of the face atlas runs beside the mesh stage. Its future is
    // declared after everything it reads, so leaving this pass in any way waits for it first.
    std::vector<Box4> centreBoxes;
    for (const Detection& d : candidates)
        centreBoxes.push_back({d.cx, d.cy, d.w, d.h});
    const face_detail::AtlasLayout layout = face_detail::atlasLayout(centreBoxes, W, H);
    double atlasMs = 0.0;
    face_detail::TaskResult<face_detail::SkinMaps> atlas;
    if (!candidates.empty())
        atlas = startFaceAtlas(input, layout, &atlasMs);

    refreshFrameMap(input, !candidates.empty(), result);
    // The result's blank images, the body channel's map sampling and the copy of the analysed pixels
    // need no face: one task makes them beside the mesh stage. The map changes only in
    // refreshFrameMap above, and the task is over before this pass ends.
    struct AheadWork {
        face_detail::BlankImages blank;
        std::vector<std::uint8_t> samples; // none without a map of this frame's source
        std::vector<std::uint8_t> reference;
        double referenceMs = 0.0;
    };
    // The map's samples are made once per map and size, and copied on the frames after.
    const std::vector<float>* map = frameMapFor(input);
    const std::uint64_t mapVersion = frameMapVersion;
    std::shared_ptr<const std::vector<std::uint8_t>> sampled;
    if (map && sampledMap && sampledMapVersion == mapVersion && sampledMapSide == result.maskSize)
        sampled = sampledMap;
    face_detail::TaskResult<AheadWork> ahead;
    if (!candidates.empty())
        ahead = tasks.submit([&input, map, sampled, side = result.maskSize] {
            AheadWork work;
            work.blank = face_detail::blankImages(side);
            if (sampled)
                work.samples = *sampled;
            else if (map)
                work.samples = face_detail::sampleBodyChannel(*map, side);
            const auto begin = Clock::now();
            work.reference = input.pixels;
            work.referenceMs = msSince(begin);
            return work;
        });

    face_detail::MeshOutcome meshed = mesh(input, candidates, result);
    if (!schedule.measurements(candidates, meshed.measurements, reused) && reused) {
        schedule.clear();
        if (atlas.valid())
            atlas = {}; // waits for the tasks before the pass runs again
        if (ahead.valid())
            ahead = {};
        FaceResult again = inferUpright(input);
        again.meshAttempts += result.meshAttempts;
        again.rejectedCount += result.rejectedCount;
        again.smallRejected += result.smallRejected;
        again.presenceRejected += result.presenceRejected;
        again.geometryRejected += result.geometryRejected;
        again.bestMeshPresence = std::max(again.bestMeshPresence, result.bestMeshPresence);
        for (std::size_t k = 0; k < again.stageMs.size(); ++k)
            again.stageMs[k] += result.stageMs[k];
        return again;
    }

    std::vector<FaceTrack> tracks = tracker.update(meshed.measurements, input.captureTime);
    if (tracks.empty()) {
        result.status = result.detectedCount == 0 ? "no_face" : "uncertain";
        return result;
    }
    result.tracks = tracks;

    // Masks.
    auto start = Clock::now();
    // Blank images made ahead are taken when ready; a busy machine may not have run that task yet,
    // and then they are made here (the rest of the task is waited for after the merge).
    AheadWork made;
    if (ahead.valid() && ahead.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        made = ahead.get();
    face_detail::FaceMaskPass pass =
        face_detail::mergeFaces(result, tracks, meshed.measurements, speeds.trackSpeeds(), input.frameNumber, W, H,
                                faceImages, &bands, std::move(made.blank));
    result.stageMs[face_timing::MaskMerge] += msSince(start);

    // Every merged face as the zone stages see it. The forehead zones and the body channel need
    // only the shared planes (final from here on), so they are made now for every face, beside the
    // cut, the protection and the neck growth, and kept for the faces those keep (the body channel
    // is made again in the rare pass that drops a face).
    std::vector<face_detail::ZoneFace> mergedZones;
    std::vector<const Mesh*> mergedMeshes;
    for (std::size_t i = 0; i < pass.levels.size(); ++i) {
        const std::size_t c = meshed.candidates[i];
        mergedZones.push_back(
            {&meshed.measurements[i].mesh, pass.levels[i], layout.sourceBoxes[c], layout.tileBoxes[c]});
        mergedMeshes.push_back(&meshed.measurements[i].mesh);
    }
    if (ahead.valid()) {
        start = Clock::now();
        made = ahead.get(); // its blank images unused: the merge made its own
        result.stageMs[face_timing::ReferenceCopy] += msSince(start); // waited for, beyond its own time below
    }
    if (map && !sampled && !made.samples.empty()) {
        sampledMap = std::make_shared<const std::vector<std::uint8_t>>(made.samples);
        sampledMapVersion = mapVersion;
        sampledMapSide = result.maskSize;
    }
    std::vector<std::uint8_t> samples = std::move(made.samples);
    // The body channel needs none of the face-atlas segmentation: while that is still running, it is
    // made here, meanwhile.
    std::optional<face_detail::BodyChannel> bodyMade;
    if (atlas.valid() && atlas.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        start = Clock::now();
        bodyMade = face_detail::makeBodyChannel(pass, result.maskSize, samples, mergedMeshes, &bands);
        result.stageMs[face_timing::MaskBody] += msSince(start);
    }

    start = Clock::now();
    const face_detail::SkinMaps maps = atlas.get();
    result.stageMs[face_timing::SemanticWait] += msSince(start);
    result.stageMs[face_timing::SemanticParallel] += atlasMs;

    // The neck zones read only the shared planes and the atlas: made beside the cut and the
    // protection by a task (started first: they are needed first), or here when the growth is due
    // before that task has begun.
    std::atomic<bool> neckClaimed{false};
    const auto makeNeckZones = [&pass, &maps, &mergedZones, side = result.maskSize, W, H](face_detail::RowBands* on) {
        return face_detail::neckZones(side, pass.planes, maps.anySkin, mergedZones, W, H, on);
    };
    face_detail::TaskResult<std::optional<std::vector<face_detail::NeckZone>>> neckTask =
        tasks.submit([&neckClaimed, &makeNeckZones]() -> std::optional<std::vector<face_detail::NeckZone>> {
            if (neckClaimed.exchange(true))
                return std::nullopt;
            return makeNeckZones(nullptr);
        });
    face_detail::TaskResult<std::vector<face_detail::ForeheadPatch>> foreheadTask =
        tasks.submit([&pass, &maps, &mergedZones, side = result.maskSize, W, H] {
            return face_detail::foreheadPatches(side, pass.planes, maps.head, mergedZones, W, H);
        });
    face_detail::TaskResult<face_detail::BodyChannel> bodyTask;
    if (!bodyMade)
        bodyTask = tasks.submit([&pass, &mergedMeshes, &samples, side = result.maskSize] {
            return face_detail::makeBodyChannel(pass, side, samples, mergedMeshes);
        });

    start = Clock::now();
    face_detail::intersectFaces(pass, maps.skin, layout, meshed.candidates, W, H, result, &bands);
    result.stageMs[face_timing::MaskIntersect] += msSince(start);

    start = Clock::now();
    // Alone: a short pass over memory the merge just wrote, which waking the helpers slows down.
    const std::vector<std::size_t> kept = face_detail::protectFaces(pass, tracks, result);
    result.stageMs[face_timing::MaskProtect] += msSince(start);

    std::vector<face_detail::ZoneFace> zoneFaces;
    std::vector<face_detail::NeckZone> neckZones;
    std::vector<const Mesh*> keptMeshes;
    ToneWork toneWork;
    std::vector<std::uint64_t> toneIndices;
    for (const std::size_t i : kept) {
        zoneFaces.push_back(mergedZones[i]);
        keptMeshes.push_back(mergedMeshes[i]);
        toneWork.tones.tracks.push_back(tracks[i]);
        toneIndices.push_back(i);
    }
    // The skin tone reads only the frame and the faces' own masks, final from here on: it runs
    // beside the neck, forehead and body stages.
    face_detail::TaskResult<void> toneTask;
    if (!kept.empty())
        toneTask = tasks.submit([&toneWork, &input, &pass, &toneIndices, side = result.maskSize] {
            const auto begin = Clock::now();
            toneWork.tones.maskSize = side;
            face_detail::measureSkinTone(toneWork.tones, input, pass.faceMasks, toneIndices, &pass.rects);
            toneWork.toneMs = msSince(begin);
        });
    start = Clock::now();
    std::vector<face_detail::NeckZone> mergedNeckZones =
        neckClaimed.exchange(true) ? *neckTask.get() : makeNeckZones(&bands);
    for (const std::size_t i : kept)
        neckZones.push_back(std::move(mergedNeckZones[i]));
    face_detail::growNeckAndEars(result, pass.planes, neckZones, zoneFaces, &bands);
    result.stageMs[face_timing::MaskNeckEars] += msSince(start);
    // The forehead zones are written after the growth, in face order, as one stage after the other
    // would.
    start = Clock::now();
    std::vector<face_detail::ForeheadPatch> patches = foreheadTask.get();
    std::vector<face_detail::ForeheadPatch> keptPatches;
    for (const std::size_t i : kept)
        if (i < patches.size())
            keptPatches.push_back(std::move(patches[i]));
    face_detail::applyForeheadPatches(result, keptPatches);
    result.stageMs[face_timing::MaskForeheadZone] += msSince(start);

    start = Clock::now();
    face_detail::BodyChannel body = bodyMade ? std::move(*bodyMade) : bodyTask.get();
    if (kept.size() != mergedMeshes.size())
        body = face_detail::makeBodyChannel(pass, result.maskSize, std::move(samples), keptMeshes, &bands);
    result.activeSkinPixels = face_detail::finishBodyChannel(result, body, &bands);
    result.stageMs[face_timing::MaskBody] += msSince(start);

    result.tracks.clear();
    result.meshes.clear();
    for (const std::size_t i : kept) {
        result.tracks.push_back(tracks[i]);
        result.meshes.push_back(meshed.measurements[i].mesh);
    }
    result.complete = true;
    if (toneTask.valid()) {
        start = Clock::now();
        toneTask.get();
        result.stageMs[face_timing::SkinTone] += msSince(start); // waited for, beyond its own time below
    }

    if (kept.empty() || result.activeSkinPixels == 0) {
        face_detail::recycleFaces(pass, result.maskSize, faceImages);
        result.status = "uncertain";
        result.mask.clear();
        result.regions.clear();
        return result;
    }
    result.reference = std::move(made.reference);
    result.stageMs[face_timing::ReferenceCopy] += made.referenceMs;
    face_detail::copySkinTone(toneWork.tones, result);
    result.stageMs[face_timing::SkinTone] += toneWork.toneMs;
    face_detail::recycleFaces(pass, result.maskSize, faceImages);
    result.mesh = result.tracks.front().mesh;
    result.status = "detected";
    return result;
}

} // namespace orvane
