// Rounded window corners through the window mask: set for the size, renewed only on a change,
// removed while maximised and set again after restoring.
#include "platform/qt_window_corners.h"

#include "offscreen_app.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(WindowCorners, RegionFollowsTheSizeAndTheMaximisedState) {
    orvane::test::offscreenApp();
    // Without a window there is nothing to round: the mode stays at the system's default and the
    // result is 1, where a bound window gives 0.
    orvane_window::Corners unbound;
    unbound.initialize(nullptr);
    EXPECT_EQ(unbound.mode(), orvane_window::Corners::systemDefault);
    EXPECT_EQ(unbound.result(), 1u);
    EXPECT_STREQ(orvane_window::Corners::modeName(unbound.mode()), "system_default");

    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(300, 200);
    orvane_window::Corners corners;
    corners.initialize(&window);
    EXPECT_EQ(corners.mode(), orvane_window::Corners::roundRegion);
    EXPECT_EQ(corners.result(), 0u);
    EXPECT_TRUE(corners.regionApplied());
    EXPECT_EQ(corners.regionWidth(), 300);
    const int dpi = window.logicalDpiX();
    // The radius is 16 at 96 dpi, scaled and rounded to the nearest pixel by adding half of 96: at
    // 100 dpi, 1648 / 96 gives 17.
    EXPECT_EQ(corners.regionRadius(), (16 * dpi + 48) / 96);
    EXPECT_FALSE(window.mask().contains(QPoint(0, 0))) << "the corner is cut";
    EXPECT_TRUE(window.mask().contains(QPoint(150, 100)));
    EXPECT_TRUE(window.mask().contains(QPoint(150, 0))) << "the top edge between the corners stays";

    // The test calls update() itself after each change of size or state before it reads the
    // region.
    window.resize(400, 250);
    corners.update();
    EXPECT_EQ(corners.regionWidth(), 400);
    EXPECT_EQ(corners.regionHeight(), 250);

    window.showMaximized();
    corners.update();
    EXPECT_FALSE(corners.regionApplied());
    // In Qt an empty mask means the window has none, so the whole rectangle shows again.
    EXPECT_TRUE(window.mask().isEmpty());
    EXPECT_EQ(corners.result(), 0u);
    window.showNormal();
    corners.update();
    EXPECT_TRUE(corners.regionApplied());
}

} // namespace
