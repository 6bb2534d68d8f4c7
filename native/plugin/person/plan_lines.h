#pragma once
// The parameter line of one filter's per-person plans and the face-box and strength lines that go
// with it. The applier's accumulator is taken at most once a second; each line is written only when
// it says something new that lasts (see QuietLine): the parameter line also once a minute while
// nothing changes, the face-box line when a face came or went, changed person or moved, the
// strength line when the single-person strength started, stopped or moved.

#include "geometry/person_picks.h"
#include "person/c_format.h"
#include "person/pair_lines.h"
#include "person/quiet_line.h"

#include <vector>

namespace ov::line_b {

class PlanLines {
public:
    // At now, with the second's accumulator (cleared here when taken), the face boxes and tags of
    // the last beauty-map build and the strength samples gathered since the last take (emptied
    // here): calls log(text) for each line due, text being the caller's kept line. lastLine is the
    // time of the last take (negative: not yet due).
    template <typename Log>
    void take(double now, double& lastLine, ParamSecond& second, const std::vector<ov::base::Rect>& boxes,
              const std::vector<PickTag>& tags, std::vector<float>& strengths, BoundedLine& text, Log&& log) {
        if (lastLine < 0 || now - lastLine < 1.0 || second.empty())
            return;
        lastLine = now;
        second.describe(param_.next());
        const bool paramDue = param_.admit(now);
        if (paramDue && second.writeLine(text) && !text.empty())
            log(text);
        second.clear();
        describeFaceBoxes(boxes_.next(), boxes, tags);
        if (boxes_.admit(now)) {
            writeFaceBoxLine(text, boxes, tags);
            log(text);
        }
        writeSoloStrengthLine(text, strengths); // sorts the samples
        describeSoloStrength(strength_.next(), strengths);
        if (strength_.admit(now))
            log(text);
        strengths.clear();
    }

private:
    QuietLine param_{kLineRepeatSeconds};
    QuietLine boxes_{kNeverRepeat, 0.02};  // a fiftieth of the frame
    QuietLine strength_{kNeverRepeat, 0.05};
};

} // namespace ov::line_b
