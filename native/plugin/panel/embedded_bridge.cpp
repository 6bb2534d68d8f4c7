// The bridge's mirror, history and commits against the filter.
#include "panel/embedded_bridge.h"

#include "studio/settings/bands.h"
#include "studio/settings/fail.h"

#include <array>
#include <utility>

namespace orvane {
namespace {

// Keeps a mirror of the filter's grade and lets edits through only while that mirror is current.
// An edit is built as a complete State, and commit writes it with the revision last seen, then
// updates the mirror, the generation and, for a finished edit, the history. When the filter turns
// out to differ, adopt replaces the mirror and drops history and drag. A failed read blocks the
// bridge until a later read is adopted.
constexpr const char* kCurrentName = "当前滤镜";
constexpr const char* kCurrentTime = "2026-10-09T00:00:00Z";

// The slot 1..4 a "custom<n>" target names, or 0 for any other text.
int customSlot(std::string_view target) {
    // The length test comes first, so index 6 exists; "custom5" and "custom12" both give 0.
    if (target.size() != 7 || !target.starts_with("custom") || target[6] < '1' || target[6] > '4')
        return 0;
    return target[6] - '0';
}

// True when a remembered target may be selected again on a model with these slots.
bool reselectable(const std::string& target, const SlotFlags& occupied) {
    if (target.starts_with("custom")) {
        const int slot = customSlot(target);
        return slot != 0 && occupied[size_t(slot - 1)];
    }
    return isGroup(target);
}

bool sameState(const EmbeddedBridge::State& a, const EmbeddedBridge::State& b) {
    return same(a.scheme, b.scheme) && sameStudioExtra(a.extra, b.extra);
}

} // namespace

bool same(const Scheme& a, const Scheme& b) {
    return a.values == b.values && a.occupied == b.occupied && a.faceRefine == b.faceRefine;
}

Model modelOf(const EmbeddedBridge::State& state) {
    Model model;
    model.restore(state.scheme);
    model.select(state.selected);
    return model;
}

EmbeddedBridge::EmbeddedBridge(Read read, Apply apply, std::string pageUrl)
    : read_(std::move(read)), apply_(std::move(apply)), pageUrl_(std::move(pageUrl)) {
    const StudioSnapshot snapshot = read_(&hostRevision_);
    model_.restore(snapshot.scheme);
    validateStudioExtra(snapshot.extra);
    extra_ = snapshot.extra;
}

EmbeddedBridge::State EmbeddedBridge::current() const {
    State state;
    state.scheme.values = model_.values;
    state.scheme.occupied = model_.occupied;
    state.scheme.faceRefine = model_.faceRefine;
    // The name, time, association and migrated flag get fixed values. same() ignores them, so they
    // never make two states differ.
    state.scheme.name = kCurrentName;
    state.scheme.savedAt = kCurrentTime;
    state.scheme.association = Association{};
    state.scheme.migrated = false;
    state.extra = extra_;
    state.selected = model_.selected;
    return state;
}

// Takes the filter's state as the new truth. Restoring and validating happen before any member
// changes, so a snapshot that throws leaves the mirror as it was. The history goes because its
// entries describe edits to a state that no longer holds, and the new generation marks everything
// based on the old one as outdated.
void EmbeddedBridge::adopt(const StudioSnapshot& snapshot, uint64_t revision) {
    const std::string remembered = model_.selected;
    Model fresh;
    fresh.restore(snapshot.scheme);
    validateStudioExtra(snapshot.extra);
    // A custom target whose slot is now empty is not selected again; the fresh model's own
    // selection stays.
    if (reselectable(remembered, snapshot.scheme.occupied))
        fresh.select(remembered);
    model_ = std::move(fresh);
    extra_ = snapshot.extra;
    hostRevision_ = revision;
    history_.clear();
    cursor_ = 0;
    gestureBase_.reset();
    blocked_ = false;
    ++generation_;
}

void EmbeddedBridge::blockUnverified() {
    // Only the step into the blocked state counts as a change, so repeated failed reads do not
    // keep raising the generation.
    if (!blocked_)
        ++generation_;
    blocked_ = true;
    history_.clear();
    cursor_ = 0;
    gestureBase_.reset();
}

void EmbeddedBridge::refreshAuthoritative() {
    try {
        uint64_t revision = 0;
        const StudioSnapshot snapshot = read_(&revision);
        adopt(snapshot, revision);
    } catch (...) {
        blockUnverified();
        throw;
    }
}

// True means the filter still matched the mirror. False means the mirror was just replaced, so a
// caller must drop a state it built from the old one.
bool EmbeddedBridge::synchronize() {
    try {
        uint64_t revision = 0;
        const StudioSnapshot snapshot = read_(&revision);
        // A blocked bridge adopts even at an unchanged revision, because adopt is what lifts the
        // block.
        if (blocked_ || revision != hostRevision_) {
            adopt(snapshot, revision);
            return false;
        }
        const State mirror = current();
        // The contents are compared as well, so a difference at an equal revision is still
        // adopted.
        if (same(snapshot.scheme, mirror.scheme) && sameStudioExtra(snapshot.extra, mirror.extra))
            return true;
        adopt(snapshot, revision);
        return false;
    } catch (...) {
        blockUnverified();
        throw;
    }
}

bool EmbeddedBridge::followFilter() {
    try {
        uint64_t revision = 0;
        const StudioSnapshot snapshot = read_(&revision);
        // Unlike synchronize, this goes by the revision alone and does not compare contents.
        if (!blocked_ && revision == hostRevision_)
            return false;
        adopt(snapshot, revision);
        return true;
    } catch (...) {
        blockUnverified();
        throw;
    }
}

void EmbeddedBridge::remember(const State& before, const State& after) {
    // A change of the selected target alone still counts as an edit.
    if (sameState(before, after) && before.selected == after.selected)
        return;
    // Cuts the redo tail: with six entries and the cursor at 4, the last pair goes and the new
    // pair takes its place.
    history_.resize(cursor_);
    history_.push_back(before);
    history_.push_back(after);
    cursor_ = history_.size();
    // The oldest edit leaves as a whole pair: 162 entries shrink to 160 and the cursor follows,
    // which keeps it even.
    if (history_.size() > kHistoryLimit) {
        history_.erase(history_.begin(), history_.begin() + 2);
        cursor_ -= 2;
    }
}

// Carries out one edit or one step of a drag. Validation and phase errors throw before the filter
// is touched; from the write on, a failure gives false, with the mirror read afresh or put back.
bool EmbeddedBridge::commit(const State& next, std::string_view phase, bool verify) {
    const State previous = current();
    Model built = modelOf(next);
    validateStudioExtra(next.extra);

    if ((phase == "end" || phase == "update") && !gestureBase_)
        fail("拖动代次无效");
    if (phase == "begin") {
        if (gestureBase_)
            fail("上一次拖动尚未结束");
        // Kept until "end", which stores one pair from here to the final state; "begin" and
        // "update" add no history, so a whole drag is undone in one step.
        gestureBase_ = previous;
    }

    try {
        // An equal state is not written, but the mirror and generation still move on, which covers
        // a change of selection.
        if (!sameState(next, previous)) {
            if (!apply_(built, next.extra, hostRevision_)) {
                refreshAuthoritative();
                return false;
            }
            if (verify) {
                uint64_t revision = 0;
                const StudioSnapshot readBack = read_(&revision);
                // When the filter did not keep exactly what was written, its own content wins and
                // the edit counts as failed.
                if (!same(readBack.scheme, next.scheme) || !sameStudioExtra(readBack.extra, next.extra)) {
                    adopt(readBack, revision);
                    return false;
                }
                hostRevision_ = revision;
            }
        }
        model_ = std::move(built);
        extra_ = next.extra;
        ++generation_;
        if (phase == "end") {
            const State base = std::move(*gestureBase_);
            gestureBase_.reset();
            remember(base, current());
        } else if (phase == "single") {
            gestureBase_.reset();
            remember(previous, current());
        }
        return true;
    } catch (...) {
        // After an exception it is unclear whether the write took effect, so the filter is read
        // again. If that fails too, the previous mirror returns while the bridge stays blocked.
        try {
            refreshAuthoritative();
        } catch (...) {
            model_ = modelOf(previous);
            extra_ = previous.extra;
        }
        return false;
    }
}

// Synchronizes first, so the snapshot carries the filter's present state; a failed read replaces
// the caller's status and message with "blocked".
nlohmann::json EmbeddedBridge::feedback(uint64_t id, const std::string& message, const std::string& status) {
    try {
        synchronize();
    } catch (...) {
        return snapshot(id, "blocked", "无法读取滤镜状态");
    }
    return snapshot(id, status, message);
}

void EmbeddedBridge::restoreStudio(const StudioSnapshot& snapshot) {
    State target = current();
    target.scheme = snapshot.scheme;
    target.extra = snapshot.extra;
    // The loaded scheme may lack the slot selected now, and the target must not point at an empty
    // slot.
    if (const int slot = customSlot(target.selected);
        target.selected.starts_with("custom") && (slot == 0 || !snapshot.scheme.occupied[size_t(slot - 1)]))
        target.selected = "red";
    if (synchronize() && commit(target, "single", false))
        return;
    fail("滤镜已改变，载入方案被拒绝");
}

EmbeddedBridge::State EmbeddedBridge::pickedInto(uint32_t slot, uint32_t colour) const {
    State target = current();
    Model model = modelOf(target);
    std::array<bool, 4> marked{};
    // addPicked takes no slot, so the empty slots below the wanted one are marked as used for the
    // call. For slot 2 with slot 0 empty, slot 0 is marked, 3 is the expected answer, and the mark
    // is removed again.
    for (uint32_t s = 0; s < slot; ++s) {
        if (!model.occupied[s])
            model.occupied[s] = marked[s] = true;
    }
    const int filled = model.addPicked(colour);
    for (uint32_t s = 0; s < slot; ++s) {
        if (marked[s])
            model.occupied[s] = false;
    }
    if (filled != int(slot) + 1)
        fail("取色槽不可用");
    target.scheme.values = model.values;
    target.scheme.occupied = model.occupied;
    target.selected = model.selected;
    return target;
}

nlohmann::json EmbeddedBridge::commitDesktopPick(uint32_t slot, uint32_t colour, uint64_t generation) {
    try {
        // Checked first because the slot indexes the occupancy flags below.
        if (slot > 3)
            fail("取色槽无效");
        // synchronize must run before the comparison, since it can raise the generation itself.
        if (!synchronize() || generation != generation_)
            fail("取色期间滤镜已改变，请重新取色");
        if (model_.occupied[slot])
            fail("此取色点已使用，请先删除后取色");
        const State target = pickedInto(slot, colour | 0xFF000000u);
        if (!commit(target, "single", false))
            fail("桌面取色提交失败，已恢复滤镜当前状态");
        return snapshot(0, "ok", "桌面颜色已加入取色点");
    } catch (const std::exception& e) {
        // A refused pick also drops an open drag, whose later "update" or "end" commit then
        // refuses.
        gestureBase_.reset();
        return snapshot(0, "rejected", e.what());
    } catch (...) {
        gestureBase_.reset();
        return snapshot(0, "blocked", "桌面取色未完成，请重试");
    }
}

void EmbeddedBridge::setFrame(std::shared_ptr<const Frame> frame, int32_t turns) {
    // The sides are checked before the byte count, and the size_t cast makes that product 64 bits
    // wide on 64-bit builds. A rejected frame leaves the current one in place.
    if (!frame || frame->width < 1 || frame->width > kStillFrameMaxSide || frame->height < 1 ||
        frame->height > kStillFrameMaxSide || frame->pixels.size() != size_t(frame->width) * frame->height * 4)
        fail("静帧尺寸无效");
    frame_ = std::move(frame);
    // Quarter turns wrap, so 5 becomes 1, and a negative count becomes 0; setTurns refuses values
    // above 3 instead.
    turns_ = turns < 0 ? 0u : static_cast<uint32_t>(turns) & 3u;
}

void EmbeddedBridge::setTurns(uint32_t turns) {
    if (turns > 3)
        fail("旋转次数无效");
    turns_ = turns;
}

void EmbeddedBridge::pageLoaded() {
    lastRequestId_ = 0;
    awaitingReady_ = true;
    gestureBase_.reset();
}

} // namespace orvane
