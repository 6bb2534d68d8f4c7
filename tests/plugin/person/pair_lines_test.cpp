// The exact text of the per-person plans' log lines.
#include "person/pair_lines.h"
#include "person/person_values.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace ov::line_b;

// Compares the log lines of the per-person plans with their full expected text, so a change of
// wording, order or number of decimals shows up here. The accumulators take in frames or single
// samples, turn them into one line or tail, and are then restarted or cleared for the next second.
// Some keep the bindings they have seen with a count of zero, so reused accumulators are compared
// with new ones. The remaining tests cover the gate's change events and the functions that format
// a line directly from their arguments.
PairSlot slot(std::int32_t track, std::int32_t person, bool held = false) {
    PairSlot s;
    s.track = track;
    s.person = person;
    s.held = held;
    return s;
}

TEST(PairSecond, ReportsTheMostFrequentBindingPerSlot) {
    PairSecond second;
    PairFrame f;
    f.slots = {slot(2, 7), slot(3, 8, true)};
    second.add(f, 2);
    f.slots = {slot(1, 5)};
    f.paused = true;
    f.crossing = true;
    second.add(f, 1);
    // Slot 0 had two bindings for one frame each, so the winner's share is 1 / 2. Slot 1 existed
    // in a single frame, and its share is taken of that frame alone.
    EXPECT_EQ(second.line(), "[orvane pair_b_id] frames=2 paused=1 crossing=1 faces=1 "
                             "slot0=person:5,share:0.50,track:1,frozen:0,verify:0,suspect:0,n:2 "
                             "slot1=person:8,share:1.00,track:3,frozen:1,verify:0,suspect:0,n:1");
}

TEST(PairSecond, EachSecondReadsAsIfCountedAfresh) {
    // The restarted accumulator keeps last second's bindings at zero; none of them may show.
    PairSecond kept;
    PairFrame f;
    f.slots = {slot(2, 7), slot(3, 8)};
    kept.add(f, 2);
    kept.add(f, 2);
    kept.restart();
    EXPECT_TRUE(kept.empty());
    const std::vector<std::vector<PairSlot>> seconds = {
        {slot(4, 9)},             // a binding not seen before, while last second's are zero
        {slot(2, 7), slot(3, 8)}, // last second's binding again, one frame of it
        {},                       // no slot at all
    };
    for (const std::vector<PairSlot>& slots : seconds) {
        PairSecond fresh;
        // The same frame goes into the reused and the new accumulator, so a difference in text can
        // come only from what the reused one kept.
        f.slots = slots;
        kept.add(f, 1);
        fresh.add(f, 1);
        EXPECT_EQ(kept.line(), fresh.line());
        kept.restart();
    }
    // The line is far longer than 8 characters, so its full text proves that this first limit no
    // longer applies.
    BoundedLine text(8);
    kept.writeLine(text); // restarts the line at its own length
    EXPECT_EQ(text.text(), "[orvane pair_b_id] frames=0 paused=0 crossing=0 faces=0 slot0=none slot1=none");
}

TEST(PairSecond, LinesAreCutAt511Characters) {
    PairSecond second;
    PairFrame f;
    // Ten-digit ids and face counts make the fields about as wide as 32-bit values allow.
    f.slots = {slot(2'000'000'000, 2'000'000'000), slot(2'000'000'001, 2'000'000'001)};
    for (int i = 0; i < 3; ++i)
        second.add(f, 2'000'000'000);
    EXPECT_LE(second.line().size(), 511u);
}

ApplyFrame plan(std::int32_t person, std::int32_t source, std::int32_t profile, float v) {
    ApplyFrame f;
    f.active = true;
    SlotApply s;
    s.person = person;
    s.track = 4;
    s.source = source;
    s.profile = profile;
    // Entries 28 and 29 are printed as the eye pair and entry 4 as the first thin value, so v =
    // 0.5 reads eye:0.50/0.25.
    s.params.shape[28] = v;
    s.params.shape[29] = v / 2;
    s.params.shape[4] = 0.25f;
    s.params.bodyAmount = {0.3f, 0.4f, 0, 0};
    f.slots = {s};
    return f;
}

TEST(ParamSecond, ReportsValuesAndPipelineAgreement) {
    ParamSecond second;
    EXPECT_EQ(second.line(), "");
    const ApplyFrame f = plan(7, kProfile, 7, 0.5f);
    second.add(f);
    second.add(f);
    // Person 8 has one frame of three, so person 7 is the one reported, with 2 / 3 = 0.67.
    second.add(plan(8, kDefault, 10000, 0.1f));
    PickTag same;
    // This tag repeats what the plan holds for the slot, digest included, so it counts as
    // agreement.
    same.valid = same.matched = true;
    same.track = 4;
    same.person = 7;
    same.source = kProfile;
    same.profile = 7;
    same.checksum = shapeDigest(f.slots[0].params);
    PickTag stray;
    // Valid but not matched to a slot: it adds to rest=1 and leaves the face agreement at 1.00.
    stray.valid = true;
    second.addFaces(f, {stray, same});
    PickTag other = same;
    // A different checksum alone breaks the agreement: one comparison, none equal, gives body:0.00
    // with bn:1.00. Pairs never compared stay at -1.00.
    other.checksum = 1;
    second.addBodies(f, {other});
    second.addBeauty(ApplyFrame{}, {stray}); // inactive: nothing
    ++second.sbody;
    char sum[9];
    // The sum comes from the same function the line uses, so the test fixes its place and its
    // eight hex digits, not its value.
    std::snprintf(sum, sizeof sum, "%08x", paramSum(f.slots[0].params));
    EXPECT_EQ(
        second.line(),
        std::string("[orvane pair_b_param] frames=3 active=3 paused=0 slot0=person:7,src:profile,prof:7,share:0.67,"
                    "eye:0.50/0.25,thin:0.25/0.00,slim:0.30,waist:0.40,sum:") +
            sum +
            ",face:1.00,fn:1.00,body:0.00,bn:1.00,bty:-1.00,btn:-1.00,mk:-1.00,mkn:-1.00 slot1=none "
            "rest=1 brest=0 trest=0 mrest=0 blend=0 sbody=1");
    second.clear();
    EXPECT_EQ(second.line(), "");
    // The next second counts afresh although the bindings seen before are kept at zero.
    second.add(plan(8, kDefault, 10000, 0.1f));
    ParamSecond fresh;
    fresh.add(plan(8, kDefault, 10000, 0.1f));
    EXPECT_EQ(second.line(), fresh.line());
}

TEST(ForceSecond, TailListsPersonsByTagWithMedians) {
    ForceSecond force;
    EXPECT_EQ(force.tail(), " gate=-1.00 big=-1..-1 per=none ff=-1");
    force.frames = 4;
    force.gated = 1;
    force.bigMin = 1;
    force.bigMax = 3;
    force.ffMin = 10;
    force.ffMax = 14;
    for (int p = 0; p < 8; ++p)
        for (float v : {0.3f, 0.1f, 0.2f, 0.4f})
            force.addPerson(p, 0.9f - 0.1f * float(p), v + float(p));
    force.addFaceResult(true, false, 30, 5);
    // With two samples the upper one again serves as the median: age 30 of 10 and 30, work 7 of 5
    // and 7.
    force.addFaceResult(false, true, 10, 7);
    EXPECT_EQ(force.tail(), " gate=0.25 big=1..3 per=7@0.20:7.300,6@0.30:6.300,5@0.40:5.300,4@0.50:4.300,"
                            "3@0.60:3.300,2@0.70:2.300 ff=4 fr=2/1/1 fage=30/30 fwork=7/7");
    force.clear();
    EXPECT_EQ(force.bigMin, -1);
    EXPECT_TRUE(force.persons.empty());
}

TEST(GateEvents, ReportsChangesAndDropsBeyondTenPerSecond) {
    GateEvents gate;
    EXPECT_EQ(gate.note(false, 2), "");
    // Reaching 3 is a change of state. The later 4 is not, but the count is still stored, as the
    // next line's big=4 shows.
    EXPECT_EQ(gate.note(false, 3), "paused=0 big=3");
    EXPECT_EQ(gate.note(false, 4), "") << "still big";
    EXPECT_EQ(gate.note(true, -1), "paused=1 big=4") << "a negative count keeps the count and big state";
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(gate.note(i % 2 == 1, -1), "") << i;
    // Two changes came before the loop and eight inside it, so the ten are used up. The dropped
    // change still updates the state: the line below reads paused=0.
    EXPECT_EQ(gate.note(false, -1), "") << "the eleventh change";
    EXPECT_EQ(gate.dropped, 1);
    EXPECT_EQ(gate.line(gate.dropped), "paused=0 big=4 dropped=1");
    // A reset gives a new allowance of ten but keeps the pause state and the count.
    gate.reset();
    EXPECT_EQ(gate.line(0), "paused=0 big=4");
    EXPECT_EQ(gate.note(false, 1), "paused=0 big=1");
}

TEST(FaceAndSoloLines, ExactText) {
    PickTag tagged;
    tagged.valid = tagged.matched = true;
    tagged.person = 7;
    // There are two boxes but one tag; the box without a tag is printed as person -9.
    EXPECT_EQ(faceBoxLine({{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.5f, 0.125f, 0.25f}}, {tagged}),
              "[orvane pair_b_face] n=2 f0=person:7,x:0.1000,y:0.2000,w:0.3000,h:0.4000 "
              "f1=person:-9,x:0.5000,y:0.5000,w:0.1250,h:0.2500");
    EXPECT_EQ(faceBoxLine({}, {}), "[orvane pair_b_face] n=0");
    // The input is unsorted, and here an even count takes the mean of the middle two, (2 + 3) / 2.
    EXPECT_EQ(soloStrengthLine({3, 1, 2, 4}), "[orvane pair_b_solo] n=4 str_med=2.500 str_min=1.000 str_max=4.000");
    EXPECT_EQ(soloStrengthLine({}), "[orvane pair_b_solo] n=0 str_med=-1.000 str_min=-1.000 str_max=-1.000");
}

TEST(FaceAndSoloLines, NumbersUseADecimalPointUnderAnyLocale) {
    // setlocale returns null for a locale that is not installed. Without a decimal comma in force
    // the test would pass without proving anything, so it is skipped.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(soloStrengthLine({0.5f}), "[orvane pair_b_solo] n=1 str_med=0.500 str_min=0.500 str_max=0.500");
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // check above is an EXPECT, which lets this line run even after a mismatch.
    std::setlocale(LC_ALL, "C");
}

} // namespace
