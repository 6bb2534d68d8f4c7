// A still frame for the panel through the render road: captured at no more than 1600 pixels on
// the long side, stored for the request that asked for it, and with faces when a face grab is on.
#include "render_fixture.h"

#include "core/session/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace orvane::test;
using namespace std::chrono_literals;

namespace {

class StillFrame : public ::testing::Test {
protected:
    void SetUp() override { loadPluginWithProjectData(); }

    // Asks for a still frame as the panel does, without the panel's round trip to OBS's UI thread.
    static uint64_t request(orvane::Session& session) {
        // fetch_add returns the old value, so adding 1 gives the generation now current. The
        // request stays valid while its id equals that generation; a further increment makes it
        // stale.
        const uint64_t id = session.frameGeneration.fetch_add(1) + 1;
        {
            // Clearing the old frame means that whatever is found later was stored for this
            // request. The turns set here come back as the frame's rotation.
            std::lock_guard lock(session.mutex);
            session.frame.reset();
            session.frameTurns = 1;
        }
        // Stored last, once the frame is cleared and the turns are set, so that a render which
        // sees the id finds both ready. Zero stands for no request.
        session.pendingFrame.store(id);
        return id;
    }

    // Returns its own shared reference, so the frame stays valid for the checks after the lock is
    // gone.
    static std::shared_ptr<orvane::Frame> stored(orvane::Session& session) {
        std::lock_guard lock(session.mutex);
        return session.frame;
    }
};

// Left half red, right half blue.
Picture halves(uint32_t width, uint32_t height) {
    // Starts all red and swaps the red and blue values from column width / 2 on; green stays 30
    // throughout. At width 640 the blue begins at column 320.
    Picture p = Picture::filled(width, height, 200, 30, 30);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = width / 2; x < width; ++x) {
            p.at(x, y)[0] = 30;
            p.at(x, y)[2] = 200;
        }
    return p;
}

} // namespace

TEST_F(StillFrame, ARequestIsAnsweredWithTheCappedPicture) {
    struct Case {
        uint32_t width, height, frameWidth, frameHeight;
    };
    // The first size is halved and the second already fits, so it is not enlarged. In the third
    // the height is the long side: 8 * 1600 / 3000 is 4.27, which becomes 4 columns.
    const Case cases[] = {{3200, 1800, 1600, 900}, {640, 360, 640, 360}, {8, 3000, 4, 1600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        FilteredPicture f(halves(c.width, c.height), {});
        orvane::Session& session = *f.object().session;
        const uint64_t id = request(session);
        f.render();
        const auto frame = stored(session);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->requestId, id);
        EXPECT_EQ(frame->rotation, 1) << "the quarter turns read at the request";
        EXPECT_EQ(frame->width, c.frameWidth);
        EXPECT_EQ(frame->height, c.frameHeight);
        ASSERT_EQ(frame->pixels.size(), size_t{c.frameWidth} * c.frameHeight * 4);
        // Samples the middle row an eighth of the way in, well inside the red half where scaling
        // cannot mix in blue: column 200 of 1600, or column 0 of 4.
        const uint8_t* left = &frame->pixels[(size_t{c.frameHeight / 2} * c.frameWidth + c.frameWidth / 8) * 4];
        EXPECT_NEAR(left[0], 200, 1);
        EXPECT_NEAR(left[2], 30, 1);
        EXPECT_FALSE(frame->facesReady) << "no face grab asked";
        EXPECT_EQ(session.pendingFrame.load(), 0u) << "served once";
        EXPECT_EQ(f.render().rgba, f.picture.rgba) << "neutral settings: the picture itself is drawn";
    }
}

TEST_F(StillFrame, ACancelledRequestStoresNothing) {
    FilteredPicture f(halves(64, 32), {});
    orvane::Session& session = *f.object().session;
    request(session);
    // The generation is now one past the id still pending, so the render has to drop the request
    // and clear it instead of storing a frame.
    session.frameGeneration.fetch_add(1); // the panel cancelled
    f.render();
    EXPECT_EQ(stored(session), nullptr);
    EXPECT_EQ(session.pendingFrame.load(), 0u);
}

TEST_F(StillFrame, AFaceGrabWaitsForTheGeometryResultThenCapturesWithoutFaces) {
    FilteredPicture f(halves(96, 64), {});
    orvane::Filter& filter = f.object();
    filter.modelDir = "no-such-models"; // face geometry is wanted; its engine finds no models here
    orvane::Session& session = *filter.session;
    // 2300 ms leaves about 500 ms before the 1800 ms mark, enough for the first render to fall in
    // the waiting part of the grab.
    session.grabUntil.store(orvane::steadyMs() + 2300);
    const uint64_t id = request(session);
    f.render();
    EXPECT_EQ(stored(session), nullptr) << "waits for faces while more than 1800 ms of the grab remain";
    EXPECT_EQ(session.pendingFrame.load(), id) << "the request is kept for the next frame";
    ASSERT_NE(filter.smoothFaceWorker, nullptr) << "the grab brought up the geometry worker";
    std::shared_ptr<orvane::Frame> frame;
    // The sleeps alone add up to at least two seconds, well over the half second or so until
    // capture no longer waits for faces.
    for (int i = 0; i < 200 && !frame; ++i) {
        std::this_thread::sleep_for(10ms);
        f.render();
        frame = stored(session);
    }
    ASSERT_NE(frame, nullptr) << "captured in the grab's last stretch";
    // Ready with an empty list means the face grab was answered without any face; a request
    // without a grab leaves the flag false.
    EXPECT_TRUE(frame->facesReady);
    EXPECT_TRUE(frame->faces.empty());
}

TEST_F(StillFrame, AStoreWaitsWhileThePanelHoldsTheSessionLock) {
    FilteredPicture f(halves(64, 32), {});
    orvane::Session& session = *f.object().session;
    const uint64_t id = request(session);
    // One promise reports that the other thread has the lock, the other tells it to let go, so the
    // order does not depend on timing.
    std::promise<void> locked, release;
    std::thread panel([&] {
        std::lock_guard held(session.mutex);
        locked.set_value();
        release.get_future().wait();
    });
    // Without this wait the render could run before the lock is taken and store its frame at once.
    locked.get_future().wait();
    f.render(); // captured, but the road does not wait for the lock
    // Read without stored(), which would block on the mutex for good: the holder lets go only
    // after the release below.
    EXPECT_EQ(session.frame, nullptr);
    release.set_value();
    panel.join();
    // The holder has been joined, so the lock is free and this render can store the frame under
    // the id of the original request.
    f.render();
    const auto frame = stored(session);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->requestId, id);
}
