// The per-person plans' log lines on a fake clock: a still scene adds a few lines, a change shows
// within the second it happened.
#include "person/pair_glue.h"
#include "person/person_values.h"
#include "person/plan_lines.h"
#include "person/quiet_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace ov::base;
using namespace ov::line_b;

// A camera on two still people: their faces and bodies, with the small jitter of real detections.
struct StillRecognizer : IPersonRecognizer {
    FrameIdentity id;
    void submit(const FrameView& v) override { id.timeNs = v.timeNs; }
    FrameIdentity latest() const override { return id; }
};
struct StillTracker : IBodyTracker {
    FrameBody body;
    void submit(const FrameView&) override {}
    FrameBody latest() const override { return body; }
    void setMaxPeople(std::int32_t) override {}
};

PersonObs faceOf(std::int32_t person, float left) {
    PersonObs p;
    p.track = person;
    p.person = person;
    p.conf = 0.9f;
    p.stable = true;
    p.face = {left + 0.1f, 0.22f, 0.1f, 0.12f};
    return p;
}
BodyObs bodyOf(std::int32_t track, float left) {
    BodyObs b;
    b.track = track;
    b.bbox = {left, 0.2f, 0.3f, 0.7f};
    b.conf = 0.9f;
    return b;
}

// The plan the applier holds for the two people: their profiles' values.
ApplyFrame planFor(std::int32_t leftProfile) {
    ApplyFrame f;
    f.active = true;
    for (const auto& [person, track, profile] : {std::tuple{leftProfile, 3, leftProfile}, std::tuple{8, 4, 8}}) {
        SlotApply s;
        s.person = person;
        s.track = track;
        s.source = kProfile;
        s.profile = profile;
        s.params.shape[28] = 0.1f * float(profile);
        f.slots.push_back(s);
    }
    return f;
}

// Every line the road would write, by tag, from the glue and the plan lines at 30 frames a second.
class Road {
public:
    Road() {
        auto recognizer = std::make_unique<StillRecognizer>();
        recognizer->id.people = {faceOf(7, 0.1f), faceOf(8, 0.6f)};
        auto tracker = std::make_unique<StillTracker>();
        tracker->body.bodies = {bodyOf(3, 0.1f), bodyOf(4, 0.6f)};
        glue_ = std::make_unique<PairGlue>(std::move(recognizer), std::move(tracker));
        boxes_ = {{0.2f, 0.22f, 0.1f, 0.12f}, {0.7f, 0.22f, 0.1f, 0.12f}};
    }

    // Runs until `until` seconds; frame times wobble as a loaded machine's do, and the face boxes
    // jitter by a few thousandths.
    void runUntil(double until) {
        while (now_ < until) {
            now_ += frame_++ % 3 == 0 ? 0.045 : 0.028;
            glue_->tick(now_, static_cast<std::int64_t>(now_ * 1e9));
            if (glue_->takeSecondLine(now_, text_))
                count(text_);
            const ApplyFrame plan = planFor(profile_);
            if (lastLine_ < 0)
                lastLine_ = now_;
            lines_.take(now_, lastLine_, second_, jittered(), tags(plan), strengths_, text_,
                        [this](const BoundedLine& line) { count(line); });
            second_.add(plan);
            second_.addFaces(plan, tags(plan));
        }
    }

    void switchLeftProfile(std::int32_t profile) { profile_ = profile; }
    void moveFaces(float dx) {
        for (Rect& box : boxes_)
            box.x += dx;
    }
    int lines(const std::string& tag) const {
        const auto found = written.find(tag);
        return found == written.end() ? 0 : found->second;
    }
    int total() const {
        int n = 0;
        for (const auto& [tag, count] : written)
            n += count;
        return n;
    }
    double now() const { return now_; }

    std::map<std::string, int> written;
    std::map<std::string, std::string> last; // the last line of each tag

private:
    void count(const BoundedLine& line) {
        const std::string& text = line.text();
        const std::string tag = text.substr(0, text.find(']') + 1);
        ++written[tag];
        last[tag] = text;
    }
    std::vector<Rect> jittered() const {
        std::vector<Rect> boxes = boxes_;
        const float wobble = 0.004f * float(std::sin(static_cast<double>(frame_) * 0.7));
        for (Rect& box : boxes)
            box.x += wobble;
        return boxes;
    }
    static std::vector<PickTag> tags(const ApplyFrame& plan) {
        std::vector<PickTag> out;
        for (const SlotApply& s : plan.slots) {
            PickTag t;
            t.valid = t.matched = true;
            t.track = s.track;
            t.person = s.person;
            t.source = s.source;
            t.profile = s.profile;
            t.checksum = shapeDigest(s.params);
            out.push_back(t);
        }
        return out;
    }

    std::unique_ptr<PairGlue> glue_;
    PlanLines lines_;
    ParamSecond second_;
    std::vector<Rect> boxes_;
    std::vector<float> strengths_;
    BoundedLine text_{4096};
    double now_ = 100.0;
    double lastLine_ = -1.0;
    long frame_ = 0;
    std::int32_t profile_ = 7;
};

TEST(QuietLines, TenMinutesOfAStillSceneAddAFewDozenLines) {
    Road road;
    road.runUntil(100.0 + 600.0);
    // The bindings settle in the first seconds; after that each kind repeats once a minute.
    EXPECT_LE(road.lines("[orvane pair_b_id]"), 16);
    EXPECT_GE(road.lines("[orvane pair_b_id]"), 10) << "the state is still repeated once a minute";
    EXPECT_LE(road.lines("[orvane pair_b_param]"), 13);
    EXPECT_GE(road.lines("[orvane pair_b_param]"), 10);
    EXPECT_EQ(road.lines("[orvane pair_b_face]"), 1) << "jitter within a fiftieth is no change";
    EXPECT_EQ(road.lines("[orvane pair_b_solo]"), 1);
    EXPECT_LE(road.total(), 36);
}

TEST(QuietLines, AChangeIsWrittenWithinTheSecondItHappened) {
    Road road;
    road.runUntil(130.0);
    const int params = road.lines("[orvane pair_b_param]");
    road.switchLeftProfile(9); // the left face now carries person 9 too
    road.runUntil(road.now() + 1.1);
    EXPECT_GE(road.lines("[orvane pair_b_param]"), params + 1);
    // The second that held both profiles, then the new one alone.
    road.runUntil(road.now() + 1.1);
    EXPECT_LE(road.lines("[orvane pair_b_param]"), params + 2);
    const std::string& param = road.last["[orvane pair_b_param]"];
    EXPECT_NE(param.find("prof:9,share:1.00"), std::string::npos) << param;
    EXPECT_NE(road.last["[orvane pair_b_face]"].find("f0=person:9"), std::string::npos);
    const int faces = road.lines("[orvane pair_b_face]");
    road.moveFaces(0.05f);
    road.runUntil(road.now() + 1.1);
    EXPECT_EQ(road.lines("[orvane pair_b_face]"), faces + 1);
    // Once said, the new state is quiet again.
    const int total = road.total();
    road.runUntil(road.now() + 30.0);
    EXPECT_LE(road.total(), total + 2) << "at most the once-a-minute repeats";
}

TEST(QuietLine, MeasuredPartsCountTheirDriftFromTheLastLineWritten) {
    QuietLine line(kNeverRepeat, 0.02);
    int written = 0;
    for (int second = 0; second < 30; ++second) {
        LineState& state = line.next();
        state.exact(2);
        state.measured(0.005 * second); // a slow drift, a quarter of the tolerance a second
        written += line.admit(second) ? 1 : 0;
    }
    EXPECT_GE(written, 6);
    EXPECT_LE(written, 8);
    LineState& changed = line.next();
    changed.exact(3);
    changed.measured(0.145);
    EXPECT_TRUE(line.admit(31)) << "an exact part changed";
}

TEST(QuietLine, AnUnchangedLineRepeatsAfterItsPeriod) {
    QuietLine line(60.0);
    const auto due = [&line](double now, double value) {
        line.next().exact(value);
        return line.admit(now);
    };
    EXPECT_TRUE(due(0, 1)) << "the first line";
    EXPECT_FALSE(due(1, 1));
    EXPECT_FALSE(due(59.9, 1));
    EXPECT_TRUE(due(60, 1));
    EXPECT_TRUE(due(61, 2));
    EXPECT_TRUE(due(62, 1));
    EXPECT_EQ(shareClass(0, 30), 0);
    EXPECT_EQ(shareClass(3, 30), 1);
    EXPECT_EQ(shareClass(30, 30), 2);
}

} // namespace
