/*
 * Places crops around the largest tracked faces, has them rendered on one frame and read back on
 * the next, and hands the result to an Analyzer. A run begins with start(); each frame then needs
 * saveDrawValues() before afterDraw(), while result() feeds in the face tracks. afterDraw() first
 * lets collect() deliver the previous frame held in pending_, and only then reassigns slots and
 * stages the current one. The run closes inside afterDraw() once its deadline and a grace time
 * have passed, or ends undelivered through cancel().
 */
#include "diagnostics/replay/recorder.h"

#include <algorithm>
#include <cmath>

namespace orvane::replay {

namespace {

// From the deadline until this much later no new frame is staged, but result() still forwards, so
// late results can reach the analyser before finish().
constexpr auto kGrace = std::chrono::milliseconds(600);

// Rounds half away from zero into a 64-bit integer; non-finite or huge values saturate.
int64_t roundedPixel(float v) {
    if (std::isnan(v))
        return 0;
    return static_cast<int64_t>(std::clamp(std::round(static_cast<double>(v)), -1e15, 1e15));
}

struct Candidate {
    uint64_t id = 0;
    Box4 box{};
};

} // namespace

Crop idealCrop(const Box4& box, uint32_t width, uint32_t height) {
    if (width < 16 || height < 16)
        return Crop{0, 0, 1, 0, 0};
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    float side = std::max(box[2] * W, box[3] * H) * 1.8f;
    if (!(side >= 32.0f)) // also NaN
        side = 32.0f;
    side = std::min(side, 1e9f); // huge boxes cannot overflow the step and size below
    // At 1920x1080 a box 0.1 wide and 0.2 high is 192x216 pixels, so side is 388.8, step is 2 and
    // size is 195 * 2 = 390; the crop then holds 195x195 samples.
    uint32_t step = static_cast<uint32_t>(std::ceil(side / 384.0f));
    if (step < 2)
        step = 1;
    const uint32_t size = static_cast<uint32_t>(std::ceil(side / static_cast<float>(step))) * step;
    // Each side is a multiple of step, so the divisions by step below are exact. When step exceeds
    // the picture the side becomes 0, which cropStillFits() and afterDraw() test for.
    const uint32_t cw = std::min(width - width % step, size);
    const uint32_t ch = std::min(height - height % step, size);
    const auto place = [](float origin, float extent, uint32_t picture, uint32_t cropSide) {
        const int64_t v =
            roundedPixel((extent * 0.5f + origin) * static_cast<float>(picture) + static_cast<float>(cropSide) * -0.5f);
        return static_cast<int32_t>(v < 0 ? 0 : std::min<int64_t>(v, static_cast<int64_t>(picture) - cropSide));
    };
    return Crop{place(box[0], box[2], width, cw), place(box[1], box[3], height, ch), step, cw / step, ch / step};
}

bool cropStillFits(const Crop& crop, const Box4& box, uint32_t width, uint32_t height) {
    const Crop ideal = idealCrop(box, width, height);
    // A crop pushed against the picture edge may lack the margin tested below, so equality is
    // accepted first.
    if (ideal == crop)
        return true;
    if (ideal.step != crop.step || crop.width == 0 || crop.height == 0)
        return false;
    const float left = box[0] * static_cast<float>(width), top = box[1] * static_cast<float>(height);
    const float right = box[2] * static_cast<float>(width) + left, bottom = box[3] * static_cast<float>(height) + top;
    const float m = 0.1f * std::max(right - left, bottom - top);
    const float step = static_cast<float>(crop.step);
    // Written as a negated conjunction so that a NaN in the box fails the test.
    if (!(left - m >= static_cast<float>(crop.x) && top - m >= static_cast<float>(crop.y) &&
          static_cast<float>(crop.x) + static_cast<float>(crop.width) * step >= right + m &&
          static_cast<float>(crop.y) + static_cast<float>(crop.height) * step >= bottom + m))
        return false;
    // Both sizes count samples at the same step, so they compare directly: with an ideal of 200, a
    // crop of 180 stays and one of 260 is replaced.
    const float cropMax = static_cast<float>(std::max(crop.width, crop.height));
    const float idealMax = static_cast<float>(std::max(ideal.width, ideal.height));
    return 0.85f * idealMax <= cropMax && cropMax <= 1.25f * idealMax;
}

Recorder::Recorder(std::unique_ptr<CropGraphics> graphics, AnalyzerOptions timing)
    : graphics_(std::move(graphics)), options_(timing) {}

Recorder::~Recorder() {
    cancel();
}

void Recorder::cancel() noexcept {
    pending_.reset();
    lastDetected_.reset();
    analyzer_.reset(); // stops and joins the thread without delivering
}

bool Recorder::start(double plannedSeconds, nlohmann::json meta, DoneCallback onDone, SteadyTime now) {
    if (analyzer_ && (!stopped_ || !analyzer_->delivered()))
        return false;
    // The old analyser goes before the new one is built, so if construction throws, analyzer_ is
    // null and recording() is false.
    analyzer_.reset();
    analyzer_ = std::make_unique<Analyzer>(plannedSeconds, std::move(meta), std::move(onDone), options_);
    const double ms = std::trunc(plannedSeconds * 1000.0);
    // A negative or NaN duration gives 0, and a huge one is capped so that the cast stays in
    // range.
    const int32_t planned = ms > 0 ? static_cast<int32_t>(std::min(ms, static_cast<double>(INT32_MAX))) : 0;
    deadline_ = now + std::chrono::milliseconds(planned);
    stopped_ = false;
    hasValues_ = false;
    pending_.reset();
    for (size_t i = 0; i < kSlots; ++i) {
        slots_[i].track = 0;
        slots_[i].staged = false;
        graphics_->clearReady(i);
    }
    return true;
}

void Recorder::result(const std::shared_ptr<const FaceResult>& r) {
    // Kept even when no run records, so a run can crop faces from its first frame. A result
    // without a face does not clear it.
    if (r && r->status == "detected" && !r->tracks.empty())
        lastDetected_ = r;
    if (analyzer_ && !stopped_)
        analyzer_->result(r);
}

void Recorder::saveDrawValues(gs_effect_t* mainEffect, std::string_view technique) {
    hasValues_ = recording() && graphics_->saveValues(mainEffect);
    technique_ = technique;
}

void Recorder::collect() {
    std::shared_ptr<Frame> frame = std::move(pending_);
    pending_.reset();
    if (!frame)
        return;
    for (size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (!slot.staged)
            continue;
        slot.staged = false;
        CropImage pair;
        pair.track = slot.stagedTrack;
        pair.crop = slot.stagedCrop;
        const bool in = graphics_->read(i, Side::Input, pair.crop.width, pair.crop.height, pair.input);
        const bool out = graphics_->read(i, Side::Output, pair.crop.width, pair.crop.height, pair.output);
        const size_t bytes = static_cast<size_t>(pair.crop.width) * pair.crop.height * 4;
        if (in && out && pair.input.size() == bytes && pair.output.size() == pair.input.size())
            frame->crops.push_back(std::move(pair));
    }
    analyzer_->frame(std::move(frame));
}

void Recorder::afterDraw(DrawnFrame d) {
    // Taken and cleared at once, so saved values serve one draw only.
    const bool values = hasValues_;
    hasValues_ = false;
    if (!analyzer_ || stopped_)
        return;
    // Must precede the deadline test, so that the last staged frame is delivered before finish().
    collect();
    if (d.time >= deadline_) {
        if (d.time >= deadline_ + kGrace) {
            analyzer_->finish();
            stopped_ = true;
        }
        return;
    }
    const uint32_t W = d.draw.width, H = d.draw.height;
    if (d.draw.technique.empty())
        d.draw.technique = technique_;

    std::vector<Candidate> candidates;
    if (lastDetected_)
        for (const FaceTrack& t : lastDetected_->tracks)
            candidates.push_back({t.id, trackBox(t)});
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.box[2] * a.box[3] > b.box[2] * b.box[3]; });
    if (candidates.size() > kSlots)
        candidates.resize(kSlots);

    // Faces that already have a slot claim it before newcomers are placed. With slots holding 7
    // and 9 and candidates 12 and 9, face 9 stays in the second slot and 12 takes the first.
    std::array<bool, kSlots> used{};
    for (const Candidate& c : candidates)
        for (size_t i = 0; i < kSlots; ++i)
            if (!used[i] && slots_[i].track == c.id) {
                used[i] = true;
                // An unchanged crop keeps each sample on the same picture position from frame to
                // frame, which suits the pixelwise comparison in flicker().
                if (!cropStillFits(slots_[i].crop, c.box, W, H))
                    slots_[i].crop = idealCrop(c.box, W, H);
                break;
            }
    for (const Candidate& c : candidates) {
        bool owned = false;
        for (size_t i = 0; i < kSlots; ++i)
            owned = owned || (used[i] && slots_[i].track == c.id);
        if (owned)
            continue;
        for (size_t i = 0; i < kSlots; ++i)
            if (!used[i]) {
                used[i] = true;
                slots_[i].track = c.id;
                slots_[i].crop = idealCrop(c.box, W, H);
                break;
            }
    }

    auto frame = std::make_shared<Frame>();
    frame->number = d.frame;
    frame->time = d.draw.copyTexture ? d.copyTime : d.time;
    frame->captured = d.captured;
    frame->width = W;
    frame->height = H;
    frame->drawn = std::move(d.face);
    frame->shifts = std::move(d.shifts);
    frame->fadeWeight = d.weight;
    frame->maskAge =
        frame->drawn ? std::chrono::duration<double, std::milli>(frame->time - frame->drawn->time).count() : -1.0;

    for (size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[i];
        if (!used[i]) {
            slot.track = 0;
            continue;
        }
        if (!values) {
            graphics_->clearReady(i);
            continue;
        }
        const Crop crop = slot.crop;
        if (crop.width != 0 && crop.height != 0 && graphics_->renderPair(i, d.draw, crop)) {
            slot.staged = true;
            slot.stagedCrop = crop;
            slot.stagedTrack = slot.track;
        } else {
            graphics_->clearReady(i);
        }
    }
    pending_ = std::move(frame);
}

void Recorder::releaseGpu() noexcept {
    for (size_t i = 0; i < kSlots; ++i) {
        graphics_->release(i);
        // The run itself goes on, so the staged marks must go too, or collect() could later read a
        // slot whose graphics objects were released.
        slots_[i].staged = false;
        slots_[i].track = 0;
    }
    pending_.reset();
}

} // namespace orvane::replay
