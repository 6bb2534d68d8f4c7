// The pair glue's frame and its identity line.
#include "person/pair_glue.h"

namespace ov::line_b {

// Each frame goes through a fixed order: announce it to both components, collect their latest
// results, bind those, then count the outcome. The count builds up in second_ until takeSecondLine
// describes, writes and restarts it. A null component is skipped, so its member keeps its initial
// state.
PairGlue::PairGlue(std::unique_ptr<ov::base::IPersonRecognizer> recognizer,
                   std::unique_ptr<ov::base::IBodyTracker> tracker, PairConfig config)
    : recognizer_(std::move(recognizer)), tracker_(std::move(tracker)), binder_(config) {
    if (tracker_)
        tracker_->setMaxPeople(3);
}

const PairFrame& PairGlue::tick(double now, std::int64_t nowNs) {
    ov::base::FrameView view;
    view.timeNs = nowNs;
    if (recognizer_)
        recognizer_->submit(view);
    if (tracker_)
        tracker_->submit(view);
    if (recognizer_)
        recognizer_->fillLatest(identity_);
    if (tracker_)
        tracker_->fillLatest(bodies_);
    binder_.step(identity_, bodies_, now, frame_);
    second_.add(frame_, static_cast<std::int32_t>(identity_.people.size()));
    // The first tick only starts the clock: begun at 5.0, no line comes before 6.0.
    if (lastLine_ < 0)
        lastLine_ = now;
    return frame_;
}

std::string PairGlue::takeSecondLine(double now) {
    BoundedLine text(512);
    return takeSecondLine(now, text) ? text.text() : std::string();
}

bool PairGlue::takeSecondLine(double now, BoundedLine& text) {
    if (lastLine_ < 0 || now - lastLine_ < 1.0 || second_.empty())
        return false;
    second_.describe(quiet_.next());
    const bool due = quiet_.admit(now);
    if (due)
        second_.writeLine(text);
    // Restarted even when nothing is written, so a quiet second never leaks into the next.
    second_.restart();
    lastLine_ = now;
    return due;
}

} // namespace ov::line_b
