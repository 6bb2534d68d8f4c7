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

    // Runs until `until` seconds as a loaded machine does: frame times wobble, the face boxes
    // jitter by a few thousandths, the face worker's results reach only some frames, and now and
    // then the faces' match is missed for half a second.
    void runUntil(double until) {
        while (now_ < until) {
            now_ += frame_++ % 3 == 0 ? 0.045 : 0.028;
            glue_->tick(now_, static_cast<std::int64_t>(now_ * 1e9));
            if (glue_->takeSecondLine(now_, text_))
                count(text_);
            const ApplyFrame plan = planFor(profile_);
            const bool missed = glitches_ && std::fmod(now_, 13.0) < 0.5;
            if (lastLine_ < 0)
                lastLine_ = now_;
            lines_.take(now_, lastLine_, second_, jittered(), tags(plan, missed), strengths_, text_,
                        [this](const BoundedLine& line) { count(line); });
            second_.add(plan);
            if (frame_ % 4 == 0 || frame_ % 7 == 0)
                second_.addFaces(plan, tags(plan, missed));
        }
    }
    void glitches(bool on) { glitches_ = on; }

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
    static std::vector<PickTag> tags(const ApplyFrame& plan, bool missed) {
        std::vector<PickTag> out;
        for (const SlotApply& s : plan.slots) {
            PickTag t;
            t.valid = true;
            t.matched = !missed;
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
    bool glitches_ = true;
};

TEST(QuietLines, TenMinutesOfAStillSceneAddAFewDozenLines) {
    Road road;
    road.runUntil(100.0 + 600.0);
    // The bindings settle in the first seconds; after that each kind repeats once a minute, and
    // the half-second misses of the faces' match never last long enough to be written.
    EXPECT_LE(road.lines("[orvane pair_b_id]"), 14);
    EXPECT_GE(road.lines("[orvane pair_b_id]"), 10) << "the state is still repeated once a minute";
    EXPECT_LE(road.lines("[orvane pair_b_param]"), 12);
    EXPECT_GE(road.lines("[orvane pair_b_param]"), 10);
    EXPECT_EQ(road.lines("[orvane pair_b_face]"), 1) << "neither jitter nor a missed match is a change";
    EXPECT_EQ(road.lines("[orvane pair_b_solo]"), 1);
    EXPECT_LE(road.total(), 30);
}

TEST(QuietLines, AChangeThatLastsIsWrittenWithinTwoSeconds) {
    Road road;
    road.glitches(false);
    road.runUntil(130.0);
    const int params = road.lines("[orvane pair_b_param]");
    road.switchLeftProfile(9); // the left face now carries person 9 too
    road.runUntil(road.now() + 3.1);
    EXPECT_EQ(road.lines("[orvane pair_b_param]"), params + 1) << "once, when it held";
    const std::string& param = road.last["[orvane pair_b_param]"];
    EXPECT_NE(param.find("prof:9,share:1.00"), std::string::npos) << param;
    EXPECT_NE(road.last["[orvane pair_b_face]"].find("f0=person:9"), std::string::npos);
    const int faces = road.lines("[orvane pair_b_face]");
    road.moveFaces(0.05f);
    road.runUntil(road.now() + 2.1);
    EXPECT_EQ(road.lines("[orvane pair_b_face]"), faces + 1);
    // Once said, the new state is quiet again.
    const int total = road.total();
    road.runUntil(road.now() + 30.0);
    EXPECT_LE(road.total(), total + 2) << "at most the once-a-minute repeats";
}

// The states of one line, one take a second.
struct Takes {
    QuietLine line;
    double now = 0.0;
    bool take(double exact, double measured = 0.0) {
        LineState& state = line.next();
        state.exact(exact);
        state.measured(measured);
        now += 1.0;
        return line.admit(now);
    }
};

TEST(QuietLine, AChangeIsWrittenOnceItHeldForTwoTakes) {
    Takes t{QuietLine(60.0)};
    EXPECT_TRUE(t.take(1)) << "the first line";
    EXPECT_FALSE(t.take(1));
    EXPECT_FALSE(t.take(2)) << "a flicker";
    EXPECT_FALSE(t.take(1));
    EXPECT_FALSE(t.take(2));
    EXPECT_TRUE(t.take(2)) << "held";
    EXPECT_FALSE(t.take(2));
    EXPECT_FALSE(t.take(3));
    EXPECT_FALSE(t.take(4)) << "another change restarts the count";
    EXPECT_TRUE(t.take(4));
    // Unchanged, or flickering between states without settling: once a minute all the same.
    int written = 0;
    for (int second = 0; second < 120; ++second)
        written += t.take(second % 2 ? 4 : 5) ? 1 : 0;
    EXPECT_EQ(written, 2);
}

TEST(QuietLine, MeasuredPartsCountTheirDriftFromTheLastLineWritten) {
    Takes t{QuietLine(kNeverRepeat, 0.02)};
    int written = 0;
    for (int second = 0; second < 30; ++second)
        written += t.take(2, 0.005 * second) ? 1 : 0; // a slow drift, a quarter of the tolerance a second
    EXPECT_GE(written, 5);
    EXPECT_LE(written, 8);
    EXPECT_FALSE(t.take(2, 0.16)) << "within the tolerance of the last line";
    EXPECT_FALSE(t.take(3, 0.16));
    EXPECT_TRUE(t.take(3, 0.165)) << "an exact part changed and held";
}

} // namespace
