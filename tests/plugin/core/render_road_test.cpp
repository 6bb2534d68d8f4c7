// The render road inside the headless OBS: what each kind of frame draws and what it records.
#include "render_fixture.h"

#include "core/render/draw/render_outcome.h"
#include "core/session/session.h"
#include "gates/host_check.h"

#include "core/filter/filter_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using namespace orvane::test;
using orvane::RenderState;
using orvane::StatusCode;

namespace {

const SettingValues kGraded = {{"red_hue", 40}, {"red_saturation", 30}, {"blue_lightness", -25}};

// Clears the log before each test, so that searches of it find no messages left by an earlier one.
class RenderRoad : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginWithProjectData();
        ObsHost::instance().clearLog();
    }
};

// Keeps the host check disallowing rendering for the scope.
struct HostDisallowed {
    // Paired with the destructor, which starts the check again even when the scope is left early,
    // so later cases are not blocked too.
    HostDisallowed() { orvane_host::stop(); }
    ~HostDisallowed() { orvane_host::start(); }
};

// Republishes the newest record without its lookup tables. Both levels are copied first, because
// the published record is shared with its readers and must not change under them. The copy keeps
// its publication number, so the status word expected afterwards is the same as for an untouched
// filter.
void dropLookupTables(orvane::Filter& filter) {
    orvane::Session& session = *filter.session;
    auto input = std::make_shared<orvane::RenderInput>(*session.renderInput.newest());
    auto copy = std::make_shared<orvane::Uniforms>(*input->uniforms);
    copy->luts.reset();
    input->uniforms = std::move(copy);
    session.renderInput.publish(std::move(input));
}

// The code takes the low two bits and the publication the bits above: publication 5 with code 1
// gives 5 * 4 + 1 = 21. Comparing two words therefore compares publications first.
uint64_t statusWord(uint64_t publication, StatusCode code) {
    return publication * 4 + static_cast<uint64_t>(code);
}

} // namespace

TEST_F(RenderRoad, EveryExitDrawsAndRecordsItsOutcome) {
    struct Case {
        const char* name;
        SettingValues settings;
        std::function<void(orvane::Filter&)> prepare;
        bool blockHost;
        RenderState state;
        StatusCode code;
        bool unchanged;
        const char* logged;
    };
    // One row for each outcome under test. The rows with a missing parameter set a handle of a
    // working filter to null, so drawing fails midway and the source picture must still come out
    // whole; the second of them fails after the blend state was pushed.
    const Case cases[] = {
        {"neutral settings pass through",
         {},
         nullptr,
         false,
         RenderState::Passthrough,
         StatusCode::PassedThrough,
         true,
         nullptr},
        {"master switch off passes through",
         {{"enabled", 0}, {"red_hue", 40}},
         nullptr,
         false,
         RenderState::Passthrough,
         StatusCode::PassedThrough,
         true,
         nullptr},
        {"graded", kGraded, nullptr, false, RenderState::GradedSubmitted, StatusCode::Drawn, false, nullptr},
        {"lookup tables missing", kGraded, dropLookupTables, false, RenderState::LutFallback, StatusCode::PassedThrough,
         true, nullptr},
        {"effect parameter missing", kGraded,
         [](orvane::Filter& f) { f.params[orvane::mainParam("studio_basic")] = nullptr; }, false,
         RenderState::ExceptionFallback, StatusCode::PassedThrough, true,
         "[orvane native] render failed; no exception crossed OBS ABI"},
        {"effect parameter missing inside the pushed blend state", kGraded,
         [](orvane::Filter& f) { f.params[orvane::mainParam("compare_split")] = nullptr; }, false,
         RenderState::ExceptionFallback, StatusCode::PassedThrough, true,
         "[orvane native] render failed; no exception crossed OBS ABI"},
        {"host disallows while graded", kGraded, nullptr, true, RenderState::BlockedPassthrough, StatusCode::Blocked,
         true, nullptr},
        {"host disallows while neutral",
         {},
         nullptr,
         true,
         RenderState::BlockedPassthrough,
         StatusCode::Blocked,
         true,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObsHost::instance().clearLog();
        FilteredPicture f(sweepPicture(48, 24), c.settings);
        ASSERT_NE(f.filter, nullptr);
        orvane::Session& session = *f.object().session;
        // Shows that the effects loaded properly, so a fallback seen later comes from what the
        // case prepared.
        ASSERT_EQ(f.object().panelState->effectFailure.load(), 0);
        // Runs after the filter has published its first record and before the first frame, so the
        // very first render meets the prepared state.
        if (c.prepare)
            c.prepare(f.object());
        Picture drawn;
        // The block covers only the render and is lifted before the checks.
        if (c.blockHost) {
            HostDisallowed blocked;
            drawn = f.render();
        } else {
            drawn = f.render();
        }
        EXPECT_EQ(session.render.state.load(), static_cast<int32_t>(c.state));
        // A fresh filter has published once, hence publication 1. The fallbacks report that number
        // as well, so the panel can tell that its settings reached the renderer even when the
        // picture was passed through.
        EXPECT_EQ(session.perf.renderStatus(), statusWord(1, c.code));
        EXPECT_EQ(session.renderStatus().outcome, static_cast<uint8_t>(c.code));
        // The first render after a change is counted on each of these exits, not only when the
        // graded picture is drawn.
        EXPECT_EQ(session.perf.summary(orvane::PerfStage::FirstRenderAfterChange).samples, 1u);
        // Passed-through pictures must match byte for byte; even one step of rounding would fail
        // here.
        if (c.unchanged) {
            EXPECT_EQ(drawn.rgba, f.picture.rgba);
        } else {
            EXPECT_NE(drawn.rgba, f.picture.rgba);
        }
        if (c.logged) {
            EXPECT_TRUE(ObsHost::instance().logContains(c.logged));
        }
    }
}

TEST_F(RenderRoad, InputThatCannotBeginRecordsTheFailureAndNoStatus) {
    // A picture without width or height gives the filter nothing to begin drawing from.
    FilteredPicture f(Picture::filled(0, 0, 0, 0, 0), kGraded);
    ASSERT_NE(f.filter, nullptr);
    orvane::Session& session = *f.object().session;
    // Rendered at 8 by 8 directly, because f.render() would ask for the picture's own size of
    // zero.
    ObsHost::instance().render(f.source, 8, 8);
    EXPECT_EQ(session.render.state.load(), static_cast<int32_t>(RenderState::InputBeginFailed));
    // The status word is still at its initial zero and no frame was counted: the road is left
    // before either is touched.
    EXPECT_EQ(session.perf.renderStatus(), 0u);
    EXPECT_EQ(f.object().road.frameCounter, 0u);
}

TEST_F(RenderRoad, RepeatedFramesCountTheFirstRenderOnceAndKeepTheirTextures) {
    FilteredPicture f(sweepPicture(32, 16), kGraded);
    orvane::Filter& filter = f.object();
    const Picture first = f.render();
    // The address is kept to compare later: the same pointer after more frames shows that the
    // texture was reused.
    gs_texture_t* lut = filter.road.textures.studioLut.get();
    ASSERT_NE(lut, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.render().rgba, first.rgba);
    // One render before the loop and three inside it make four. The first-render sample stays at
    // one, since the settings were published only once.
    EXPECT_EQ(filter.road.frameCounter, 4u);
    EXPECT_EQ(filter.road.textures.studioLut.get(), lut) << "the table is rebuilt only when its tables change";
    EXPECT_EQ(filter.session->render.drawSubmissions.load(), 4u);
    EXPECT_EQ(filter.session->perf.summary(orvane::PerfStage::FirstRenderAfterChange).samples, 1u);
    EXPECT_TRUE(filter.session->render.lutReady.load());
    EXPECT_EQ(filter.session->render.sourceWidth.load(), 32u);
}

TEST_F(RenderRoad, AStatusWordNeverMovesBackToAnOlderPublication) {
    orvane::PerfDiagnostics perf;
    perf.advanceRenderStatus(5, 1);
    EXPECT_EQ(perf.renderStatus(), 21u);
    // Publication 4 with code 2 would be 18, below the current 21, so it is ignored although its
    // code is higher.
    perf.advanceRenderStatus(4, 2);
    EXPECT_EQ(perf.renderStatus(), 21u);
    // Within the same publication a higher code still moves the word on: 5 * 4 + 2 = 22.
    perf.advanceRenderStatus(5, 2);
    EXPECT_EQ(perf.renderStatus(), 22u);
    // Neither number can be recorded: 0 stands for nothing published, and 2^62 times 4 is 2^64,
    // which wraps to 0 in 64 bits.
    perf.advanceRenderStatus(0, 1);
    perf.advanceRenderStatus(uint64_t{1} << 62, 1);
    EXPECT_EQ(perf.renderStatus(), 22u);
}

TEST_F(RenderRoad, HoldToCompareShowsTheWholePictureUnprocessed) {
    FilteredPicture f(sweepPicture(40, 20), {{"red_hue", 60}, {"green_saturation", -80}});
    orvane::Session& session = *f.object().session;
    ASSERT_NE(f.render().rgba, f.picture.rgba);
    session.previewMode.store(1);
    // A minute ahead, so the hold cannot run out during the test.
    session.previewUntil.store(orvane::steadyMs() + 60000);
    EXPECT_EQ(f.render().rgba, f.picture.rgba);
    // The comparison is made inside the graded draw and not by passing through, so the recorded
    // state stays the graded one.
    EXPECT_EQ(session.render.state.load(), static_cast<int32_t>(RenderState::GradedSubmitted));
    // Resetting the mode ends the comparison at once, although its end time is still ahead.
    session.previewMode.store(0);
    EXPECT_NE(f.render().rgba, f.picture.rgba);
}

// A panel holding the session mutex for as long as it likes: neither render nor update waits for
// it. The holder lets go only after the frame and the update are done, or after a long time so a
// regression fails instead of hanging.
class PanelHoldingTheSession {
public:
    explicit PanelHoldingTheSession(orvane::Session& session)
        : holder_([this, &session] {
              // The session lock is taken before held_ is set, so once the constructor returns the
              // session is known to be locked.
              std::unique_lock lock(session.mutex);
              {
                  // This scope must end before the wait below locks state_ again: a std::mutex
                  // cannot be locked twice by one thread.
                  std::lock_guard guard(state_);
                  held_ = true;
              }
              changed_.notify_all();
              std::unique_lock wait(state_);
              changed_.wait_for(wait, std::chrono::seconds(60), [this] { return released_; });
          }) {
        // Waiting with the condition also covers a thread that set held_ and notified before this
        // point was reached.
        std::unique_lock wait(state_);
        changed_.wait(wait, [this] { return held_; });
    }
    ~PanelHoldingTheSession() {
        {
            // The flag is set under the mutex so the holder cannot miss it between its check and
            // its sleep. The join comes after the notification; the other way round it would sit
            // out the holder's full 60 seconds.
            std::lock_guard guard(state_);
            released_ = true;
        }
        changed_.notify_all();
        holder_.join();
    }
    bool stillHeld() {
        std::lock_guard guard(state_);
        return !released_;
    }

private:
    std::mutex state_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    // Declared last because members are built in this order: the thread starts at once and uses
    // the mutex, the condition and both flags.
    std::thread holder_;
};

TEST_F(RenderRoad, ABusySettingsSideNeverHoldsUpRenderOrUpdate) {
    FilteredPicture f(sweepPicture(32, 16), kGraded);
    orvane::Filter& filter = f.object();
    // Drawn before the lock is taken, as the picture to compare the frames under the lock with.
    const Picture graded = f.render();
    const uint64_t before = filter.session->renderInput.newest()->publication;

    // Declared after the filter and so destroyed first: the session is unlocked and the thread
    // gone before the filter is torn down.
    PanelHoldingTheSession panel(*filter.session);
    EXPECT_EQ(f.render().rgba, graded.rgba);
    EXPECT_EQ(filter.session->render.state.load(), static_cast<int32_t>(RenderState::GradedSubmitted));

    // Returns a new reference to the filter's own settings, which is released after the update.
    obs_data_t* settings = obs_source_get_settings(f.filter);
    obs_data_set_double(settings, "red_hue", -40);
    // Called directly, so the new record is published on this thread before the next check reads
    // its number.
    orvane::updateFilter(&filter, settings);
    obs_data_release(settings);
    EXPECT_GT(filter.session->renderInput.newest()->publication, before) << "update published without the lock";
    EXPECT_NE(f.render().rgba, graded.rgba) << "the next frame draws the new record";
    EXPECT_TRUE(panel.stillHeld()) << "everything above ran while the panel held the session";
}
