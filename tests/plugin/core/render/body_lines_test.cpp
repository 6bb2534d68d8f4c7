// The body road's statistics lines inside the headless OBS: line E slimming and the bust write
// their lines with every value in place, and the packed body values reach the log every frame
// (with OV_TEST_DUMP=packed_f, which this executable sets before any frame is drawn).
#include "body_road_fixture.h"

#include "core/filter/features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace orvane::test;
using namespace orvane::test::body_scene;

namespace {

// The log lines that begin with prefix, in order.
std::vector<std::string> linesStarting(const std::string& prefix) {
    std::vector<std::string> found;
    for (const LogLine& l : ObsHost::instance().logLines())
        if (l.text.rfind(prefix, 0) == 0)
            found.push_back(l.text);
    return found;
}

// Switches the bust and line E slimming on through the filter's own settings; off again after.
struct BustAndLineE {
    explicit BustAndLineE(obs_source_t* filter) : filter_(filter) { set(true); }
    ~BustAndLineE() {
        set(false);
        ov::base::clearFeatureOverride("line_d_bust");
        ov::base::clearFeatureOverride("line_e_slim");
    }
    void set(bool on) {
        obs_data_t* s = obs_source_get_settings(filter_);
        obs_data_set_bool(s, "ov_feature_line_d_bust", on);
        obs_data_set_bool(s, "ov_feature_line_e_slim", on);
        obs_source_update(filter_, s);
        obs_data_release(s);
    }
    obs_source_t* filter_;
};

} // namespace

// The packed dump's switch is read once per process, on the first line E frame: set before any
// test runs.
const bool kPackedDumpEveryFrame = ::setenv("OV_TEST_DUMP", "packed_f", 1) == 0;

TEST_F(BodyRoad, LineEAndTheBustWriteTheirLinesAndThePackedValues) {
    ASSERT_TRUE(kPackedDumpEveryFrame);
    FilteredPicture f(stripedPicture(body.pose),
                      {{"body_slim_enabled", 1}, {"body_slim_strength", 100}, {"face_shape_bust", 80}});
    const BustAndLineE switches(f.filter);
    ASSERT_TRUE(f.object().lineESlim.load());
    const WorkerGuard guard = attach(f);
    ASSERT_TRUE(renderUntil(
        f,
        [&](const Picture&) {
            return !linesStarting("[orvane slim_e] ").empty() && !linesStarting("[orvane bust_d] ").empty() &&
                   linesStarting("[orvane slim_e packed_f] ").size() >= 3;
        },
        300));

    const std::string number = R"(-?[0-9]+\.[0-9]+)";
    const std::regex slimE("\\[orvane slim_e\\] n=1 strength_med=" + number + " strength_p10=" + number +
                           " strength_min=" + number + " drop_max=" + number + " fast_med=" + number +
                           " fast_min=" + number + " frontal_med=" + number + " frontal_min=" + number +
                           " slim=1\\.00 waist=0\\.00 side70_n=[01] side70_min=" + number +
                           " reacq=[0-9]+ lost_n=[01] hold_n=0 hold_min=-1\\.000");
    EXPECT_TRUE(std::regex_match(linesStarting("[orvane slim_e] ").front(), slimE))
        << linesStarting("[orvane slim_e] ").front();

    // The picture holds no face: the face worker has answered no one, or has not answered yet.
    const std::regex bust("\\[orvane bust_d\\] n=[0-9]+ k_med=" + number + " k_max=" + number + " k_min=" + number +
                          " amp_med=" + number + " female=" + number + " gate=" + number + "/" + number +
                          " tracking=[01] people=(-1|0) gender_free=[01] slider=0\\.80 "
                          "miss=[0-9]+/[0-9]+/[0-9]+/[0-9]+/[0-9]+/[0-9]+ pres_max=" +
                          number + " frontal=" + number + " front=" + number + " arm=" + number + "/" + number +
                          " loose=" + number + "/" + number + " shv=" + number + "/" + number +
                          " c=-?[0-9]+,-?[0-9]+/-?[0-9]+,-?[0-9]+ s=-?[0-9]+ frame=[0-9]+x[0-9]+ guard=0 prot=" +
                          number + "/" + number + " tune=0\\.15/0\\.80/2");
    EXPECT_TRUE(std::regex_match(linesStarting("[orvane bust_d] ").front(), bust))
        << linesStarting("[orvane bust_d] ").front();

    // Every frame with line E writes its packed values: the drawn frame's number, the body time,
    // then the 92 values.
    const std::vector<std::string> perFrame = linesStarting("[orvane slim_e packed_f] ");
    uint64_t lastFrame = 0;
    for (const std::string& line : perFrame) {
        const std::string text = line.substr(std::string("[orvane slim_e packed_f] ").size());
        std::vector<std::string> fields;
        std::stringstream stream(text);
        for (std::string field; std::getline(stream, field, ',');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 2u + 92u) << line;
        const uint64_t frame = std::stoull(fields[0]);
        EXPECT_GE(frame, lastFrame) << line; // the body-sync frame may be drawn again
        lastFrame = frame;
        EXPECT_TRUE(std::regex_match(fields[1], std::regex(R"([0-9]+\.[0-9]{4})"))) << line;
    }
    // ... and at most one 500 ms line in the same time, with the same values as that frame's.
    const std::vector<std::string> packed = linesStarting("[orvane slim_e packed] ");
    ASSERT_FALSE(packed.empty());
    const std::string firstValues =
        perFrame.front().substr(perFrame.front().find(',', perFrame.front().find(',') + 1) + 1);
    EXPECT_EQ(packed.front(), "[orvane slim_e packed] " + firstValues);
}

TEST_F(BodyRoad, TheBustSliderAtZeroWritesNoBustLine) {
    FilteredPicture f(stripedPicture(body.pose), {{"body_slim_enabled", 1}, {"body_slim_strength", 100}});
    const BustAndLineE switches(f.filter);
    const WorkerGuard guard = attach(f);
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return body.seen().size() >= 3; }));
    for (int i = 0; i < 5; ++i)
        f.render();
    EXPECT_TRUE(linesStarting("[orvane bust_d]").empty());
}
