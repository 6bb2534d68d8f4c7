#pragma once
// One filter's per-frame link between the person layer and the pair binder: it announces the frame
// to the recognizer and the body tracker, binds their newest results, and gathers the identity log
// line, taken at most once a second and written when the bindings changed (else once a minute).

#include "person/pair_binder.h"
#include "person/pair_lines.h"
#include "person/person_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ov::line_b {

class PairGlue {
public:
    // Either component may be null (it then reports nothing); the tracker is asked for up to
    // three bodies, of which the binder keeps two.
    PairGlue(std::unique_ptr<ov::base::IPersonRecognizer> recognizer, std::unique_ptr<ov::base::IBodyTracker> tracker,
             PairConfig config = {});

    // One frame; the reference stays valid until the next tick.
    const PairFrame& tick(double now, std::int64_t nowNs);
    // The identity line when one is due: at most once per second, and only when it says something
    // the last one did not or that one is a minute old; else empty.
    std::string takeSecondLine(double now);
    // The same into text (restarted); false when no line is due.
    bool takeSecondLine(double now, BoundedLine& text);

private:
    std::unique_ptr<ov::base::IPersonRecognizer> recognizer_;
    std::unique_ptr<ov::base::IBodyTracker> tracker_;
    PairBinder binder_;
    // The newest identities and bodies, filled every frame into the same storage.
    ov::base::FrameIdentity identity_;
    ov::base::FrameBody bodies_;
    PairFrame frame_;
    PairSecond second_;
    double lastLine_ = -1.0;
    QuietLine quiet_{kLineRepeatSeconds};
};

} // namespace ov::line_b
