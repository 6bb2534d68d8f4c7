#include "core/render/steps/multi_road.h"

#include "body/body_multi/multi_glue_thread.h"
#include "body/body_multi_depth/depth_client.h"
#include "body/body_tracker.h"
#include "body/multi_person/multi_worker.h"
#include "core/module/log_exception.h"
#include "core/render/decisions/multi_field_choice.h"
#include "core/render/frame/road_frame.h"
#include "core/render/lines/line_switches.h"
#include "core/render/lines/line_writer.h"
#include "core/render/lines/render_lines.h"
#include "core/render/steps/geometry_stage_upload.h"

#include <obs.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace orvane {

namespace {

inline constexpr uint32_t kMultiLongSide = 640;
// A field is drawn in full while it is at most this old, this many of the longest recent gaps
// between fields, or a quarter more than that gap plus the longest recent delay from a field's
// capture to its first drawing, whichever is longest.
inline constexpr double kFieldCurrentFor = 0.5;
inline constexpr double kFieldCurrentGaps = 3.0;

void depthLog(const char* line) {
    blog(LOG_INFO, "[orvane orvane_gauge] %s", line);
}

// The body amounts the field thread shapes every person with: the base four, the small head and
// the four of "body_amount3" (no per-person plan replacement, no bust, no hip switch).
body_shape::Amounts glueAmounts(const Uniforms* uniforms) {
    body_shape::Amounts a;
    if (!uniforms)
        return a;
    const UniformParams& u = uniforms->params;
    const Param4 base = u.value(UniformParams::kBodyAmount);
    const Param4 second = u.value(UniformParams::kBodyAmount2);
    const Param4 third = u.value(UniformParams::kBodyAmount3);
    a.slim = base.x;
    a.waist = base.y;
    a.squareShoulders = base.z;
    a.shoulderWidth = base.w;
    a.head = second.x;
    a.shoulderLeft = third.x;
    a.shoulderRight = third.y;
    a.hip = third.z;
    a.arm = third.w;
    return a;
}

// The face result's detector boxes as face hints in the staged picture's pixels, in the worker's
// spare list; none when the result has no size.
std::optional<std::vector<body_multi::Face>> faceHints(const FaceResult* r, uint32_t width, uint32_t height,
                                                       body_multi::MultiWorker& worker) {
    if (!r || r->width == 0 || r->height == 0)
        return std::nullopt;
    const double sx = double(width) / double(r->width);
    const double sy = double(height) / double(r->height);
    std::vector<body_multi::Face> faces = worker.spareFaces();
    faces.reserve(r->boxes.size());
    for (const Box4& b : r->boxes) {
        const double x = b[0], y = b[1], w = b[2], h = b[3];
        faces.push_back({1.0, (x + 0.5 * w) * sx, (y + 0.5 * h) * sy, w * sx, h * sy});
    }
    return faces;
}

// Writes the field into the warp atlas and uploads it; true when the atlas texture holds it.
bool uploadField(RoadFrame& f, const std::shared_ptr<const body_multi::MultiField>& field) {
    MultiRoadState& m = f.road.multi;
    if (field == m.fieldSource && !m.fieldMoved)
        return true;
    m.fieldSource.reset();
    m.fieldMoved = false;
    UploadTextures& textures = f.road.textures;
    try {
        textures.warpTexels.setMultiGrid(
            {static_cast<uint32_t>(field->gridWidth), static_cast<uint32_t>(field->gridHeight), field->data});
    } catch (const std::invalid_argument&) {
        return false; // a grid the atlas cannot hold is not drawn
    }
    if (!flushWarpAtlas(textures))
        return false;
    m.fieldSource = field;
    return true;
}

// The field bound to the warp atlas, each person's part moved to where they are in the frame drawn
// (an untrusted person's part dropped); as analysed while nothing moved. A field whose analysed
// frame is not known cannot be placed: it is not drawn while there is motion to place by (drawn
// where its people were, it would shape whatever is there now).
bool uploadPlacedField(RoadFrame& f, const std::shared_ptr<const body_multi::MultiField>& field) {
    MultiRoadState& m = f.road.multi;
    const uint64_t from = m.submitted.frameOf(field->time);
    if (from == 0 && f.road.faceTextures.motion.historySize() > 0)
        return false;
    if (from == 0)
        return uploadField(f, field); // nothing measured yet: nothing moved
    if (m.peopleOf != field) {
        fieldPeople(*field, m.people);
        m.peopleOf = field;
    }
    const uint64_t drawn = f.syncSlot ? f.road.bodySync.slot(*f.syncSlot).frame : f.road.frameCounter;
    const std::vector<face_motion::Placement>& placed =
        f.road.faceTextures.motion.place(face_gpu::PlacedResult::People, field.get(), from, m.people.boxes, drawn);
    if (!fieldMoves(placed, m.people.boxes, field->width, field->height))
        return uploadField(f, field);
    placeField(*field, m.people, placed, m.movedGrid);
    m.fieldSource.reset();
    UploadTextures& textures = f.road.textures;
    try {
        textures.warpTexels.setMultiGrid(
            {static_cast<uint32_t>(field->gridWidth), static_cast<uint32_t>(field->gridHeight), m.movedGrid});
    } catch (const std::invalid_argument&) {
        return false;
    }
    if (!flushWarpAtlas(textures))
        return false;
    m.fieldSource = field;
    m.fieldMoved = true;
    return true;
}

void writeLines(RoadFrame& f, const body_multi::MultiField* field, bool bound, const body_multi::MultiResult* newest) {
    MultiRoadState& m = f.road.multi;
    BodyRoadState& body = f.road.bodyRoad;
    const bool forceLog = render_lines::lineBForceLog();
    if (field && forceLog) {
        const std::string note = noteForceFrame(*field, body.force, m.gates);
        if (!note.empty())
            render_lines::logLine(render_lines::formatPairGateLine(note).view());
        if (bound)
            body.pairB.addField({field->weights, field->presence, field->ids, field->neckX}, body.force);
    }
    if (!m.stats.due(f.now))
        return;
    m.glue->takeTimes(m.times.renderMs, m.times.composeMs, m.times.errors);
    body_multi::MultiWorker::StatusText statusText;
    const std::string_view status = m.worker->status(statusText);
    render_lines::MultiFrame frame;
    frame.people = field ? field->people : -1;
    frame.gridWidth = field ? field->gridWidth : 0;
    frame.gridHeight = field ? field->gridHeight : 0;
    frame.weight = m.weight;
    frame.tooMany = newest && newest->tooMany ? 1 : 0;
    frame.worker = status;
    render_lines::logLine(m.stats.write(frame, f.now, m.times).view());
    if (!forceLog)
        return;
    render_lines::logLine(body.pairB.write(frame.people, m.weight, body.force).view());
    if (m.gates.dropped != 0)
        render_lines::logLine(render_lines::formatPairGateLine(m.gates.line(m.gates.dropped)).view());
    m.gates.lines = 0;
    m.gates.dropped = 0;
}

} // namespace

void multiModeChanged(RoadFrame& f, MultiChange change) {
    if (change == MultiChange::None)
        return;
    MultiRoadState& m = f.road.multi;
    if (change != MultiChange::Entered) {
        if (m.worker)
            m.worker->reset();
        m.pacer.forget();
        if (m.glue)
            m.glue->reset();
        m.fieldSource.reset();
    }
    if (change == MultiChange::Left)
        m.faceHints.reset();
    m.readback.clearPending();
}

void feedMulti(RoadFrame& f) {
    RenderRoadState& road = f.road;
    MultiRoadState& m = road.multi;
    if (!road.bodyRoad.multi.on)
        return;
    try {
        if (!m.worker) {
            // Only the first configuration of the process takes effect.
            body_multi::depthConfigure(f.filter.modelDir.string(), {}, &depthLog);
            m.worker = std::make_unique<body_multi::MultiWorker>(f.filter.modelDir);
        }
        if (!m.glue)
            m.glue = std::make_unique<body_multi::MultiGlueThread>();

        m.pacer.newest(f.now, m.worker->latest());
        if (m.readback.pending()) {
            const auto stamps = m.readback.stamps;
            const uint32_t width = m.readback.width();
            const uint32_t height = m.readback.height();
            const size_t row = size_t(width) * 4;
            std::vector<uint8_t> pixels = m.worker->spareFrame();
            pixels.resize(row * height);
            if (m.readback.read([&](const uint8_t* data, uint32_t pitch) {
                    for (uint32_t y = 0; y < height; ++y)
                        std::memcpy(pixels.data() + row * y, data + size_t(pitch) * y, row);
                }) &&
                stamps[2] == road.multiGeneration) {
                auto faces = faceHints(m.faceHints.get(), width, height, *m.worker);
                m.faceHints.reset();
                const double staged = steadySeconds(face_gpu::stampedTime(stamps[0]));
                m.submitted.note(staged, stamps[1]);
                m.worker->submit(std::move(pixels), static_cast<int>(width), static_cast<int>(height), staged,
                                 std::move(faces));
                m.pacer.handedOver(f.now);
            }
        }

        // A new input only for a worker that can take it now or is about to (see the body's).
        const bool due = m.pacer.due(f.now, m.worker->ready());
        if (m.readback.pending() || !due)
            return;
        if (!m.texrender)
            m.texrender.reset(gs_texrender_create(GS_RGBA, GS_ZS_NONE));
        uint32_t width = 0, height = 0;
        gs_texture_t* texture = face_gpu::renderInput(f.filter.source, f.filter.captureEffect, m.texrender.get(),
                                                      f.width, f.height, kMultiLongSide, width, height);
        if (texture && m.readback.stage(texture, width, height))
            m.readback.stamps = {face_gpu::timeStamp(f.inputTime), road.frameCounter, road.multiGeneration};
    } catch (...) {
        m.readback.clearPending();
        logException("body_multi_capture");
    }
}

MultiFieldDraw multiFieldValues(RoadFrame& f) {
    RenderRoadState& road = f.road;
    MultiRoadState& m = road.multi;
    BodyRoadState& body = road.bodyRoad;
    MultiFieldDraw out;
    m.weight = 0.0f;
    if (!body.multi.on || !m.glue || !m.worker)
        return out;

    const double t = steadySeconds(f.syncSlot ? road.bodySync.slot(*f.syncSlot).time : f.now);
    const std::shared_ptr<const body_multi::MultiResult> newest = m.worker->latest();
    if (newest && newest->width > 0 && newest->height > 0 && newest->time <= t + 1e-6)
        m.glue->submit(newest, glueAmounts(f.uniforms), float(f.width) / float(newest->width),
                       float(f.height) / float(newest->height), road.person.pairPlan);

    const std::shared_ptr<const body_multi::MultiField> field = m.glue->latest();
    // A field lasts until the next is drawn: on a loaded machine the worker and the field thread
    // together take longer than the gaps between their answers, so each is already old when first
    // drawn and counts by the gap plus that delay, not by the gaps alone.
    if (field)
        m.pace.take(field->time, t - field->time);
    const FieldChoice choice = chooseField(field.get(), t, body.tracker->crowdGate, body.fieldGroupWeight,
                                           m.pace.limit(kFieldCurrentFor, kFieldCurrentGaps));
    m.weight = choice.weight;
    out.bound = choice.weight > 0.0f && uploadPlacedField(f, field);
    ov::line_b::PairApplier* applier = road.person.pairApplier.get();
    const ov::line_b::ApplyFrame* plan = road.person.pairPlan.get();
    if (out.bound) {
        out.multi = {1.0f, float(field->gridWidth), float(field->gridHeight), choice.weight};
        out.map = {float(field->width) / float(std::max(f.width, 1u)),
                   float(field->height) / float(std::max(f.height, 1u)), 0.0f, 0.0f};
        sureTags(*field, m.sureTags);
    } else {
        // A usable field that could not be bound still shows its weight.
        out.multi = {0.0f, 0.0f, 0.0f, choice.weight};
        m.sureTags.clear();
    }
    m.stats.countFrame(out.bound);
    if (applier && plan)
        applier->second.addBodies(*plan, m.sureTags);
    writeLines(f, field.get(), out.bound, newest.get());
    return out;
}

} // namespace orvane
