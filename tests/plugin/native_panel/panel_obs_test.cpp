// The native panel driven with synthetic input on a real filter in the headless OBS host: its
// edits reach the filter's settings and picture through the session's revision-checked write,
// stale input and stale writes change nothing, undo/redo and A/B work on the filter itself.
#include "panel_host.h"
#include "project_fonts.h"

#include "core/session/session_native_panel.h"
#include "native_panel/panel_paint.h"
#include "native_panel/panel_registry.h"
#include "native_panel/panel_texts.h"
#include "native_panel/panels.h"
#include "studio/settings/bands.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvane::test {
namespace {

using orvane::panelui::kStaleActionHint;
using orvane::panelui::kStaleWrite;

// Drives the panel as a user would and checks where each edit ends up. An event changes the
// panel's model, a commit writes it to the filter, and host.setting reads the filter back, so a
// passing check covers the whole path. Changes made outside the panel are noticed at the next
// input, commit or poll, and the tests call poll by hand to decide when that happens. Each test
// gets a fresh fixture, and so its own filter, session, history and open panel.
class NativePanel : public ::testing::Test {
protected:
    PanelHost host;
    orvane::panelui::Panel& panel() { return host.panel(); }
};

TEST_F(NativePanel, OpensOncePerSessionAndShowsTheFilter) {
    EXPECT_EQ(orvane::panelui::openPanelCount(), 1u);
    // Opening again succeeds without adding a panel, while a null session is refused with false.
    EXPECT_TRUE(orvane::openPanel(host.session));
    EXPECT_EQ(orvane::panelui::openPanelCount(), 1u) << "a second open raises the existing panel";
    EXPECT_FALSE(orvane::openPanel(nullptr));
    EXPECT_EQ(host.text(2), "来源：摄像头  ｜  滤镜：调色");
    EXPECT_EQ(host.text(10), "总调色 · 启用");
    EXPECT_EQ(host.text(37), "方案：当前 OBS 参数 · 未另存");
    EXPECT_EQ(panel().window->windowTitle().toStdString(), orvane::panelui::kPanelTitle);
    EXPECT_FALSE(panel().h(33)->isEnabled()) << "nothing to undo yet";
}

// Whether a text shows whole where the panel draws it: on one line, within the width; wrapped, the
// baseline of its last line within the height.
bool showsWhole(const orvane::panelui::TextPlace& place, const QString& text) {
    const QFontMetrics metrics(place.font);
    if (place.oneLine)
        return metrics.horizontalAdvance(text) <= place.area.width();
    // The rectangle is given a huge height so that only the width limits the wrapping.
    const int height =
        metrics.boundingRect(QRect(0, 0, place.area.width(), 1 << 20), Qt::AlignLeft | Qt::TextWordWrap, text).height();
    // Half a line is added so that the division rounds to the nearest count: with a spacing of 20,
    // a height of 38 gives (38 + 10) / 20 = 2 lines.
    const int lines = std::max(1, (height + metrics.lineSpacing() / 2) / metrics.lineSpacing());
    // Only the last baseline has to fit. Two lines with a spacing of 20 and an ascent of 16 need
    // 36, and descenders may hang below that.
    return (lines - 1) * metrics.lineSpacing() + metrics.ascent() <= place.area.height();
}

TEST_F(NativePanel, EveryLabelFitsItsBoxAtTheDefaultSize) {
    // Every page at the panel's default size and two DPI scales, with the still frame open, a pick
    // slot selected (its range toggle shows) and a white style chosen (its sliders show).
    using orvane::panelui::ControlType;
    using orvane::panelui::scaled;
    // Text widths depend on the font, so with other fonts the measurements would say nothing about
    // the panel.
    ASSERT_TRUE(windowsUseProjectFonts());
    panel().model.addPicked(0xFF3070C0u);
    panel().model.set("look_mode", 1);
    // The model was changed directly, so a full refresh is needed before the controls for the slot
    // and the style appear.
    panel().commit(orvane::panelui::Refresh::full, "");
    for (const unsigned dpi : {96u, 144u})
        for (int page = 0; page < 4; ++page) {
            host.click(500 + page);
            // The scale is set before the size, which is computed for it: 1120 becomes 1680 at 144
            // dpi.
            panel().changeDpi(dpi);
            panel().window->resize(scaled(dpi, 1120), scaled(dpi, 920));
            PanelHost::settle();
            for (const auto& control : panel().controls) {
                const QString& text = control->text;
                // Only captions and buttons are measured. Controls of the other pages exist too
                // but are hidden, so they are skipped.
                if ((control->type != ControlType::Text && control->type != ControlType::Button) || text.isEmpty() ||
                    !control->widget->isVisibleTo(panel().window))
                    continue;
                const orvane::panelui::TextPlace place = orvane::panelui::textPlace(*control, control->widget->rect());
                EXPECT_TRUE(showsWhole(place, text)) << "control " << control->id << " \"" << text.toStdString()
                                                     << "\" at " << dpi << " dpi, page " << page;
            }
        }
}

TEST_F(NativePanel, DraggingASliderWritesTheFilterAndIsOneUndoStep) {
    // Undo has to return to this value from before the press, not to the 20 that the press itself
    // wrote.
    const double before = host.setting("global_intensity");
    const int y = host.control(11).widget->height() / 2;
    host.press(11, {host.trackX(11, 20), y});
    host.move(11, {host.trackX(11, 35), y});
    EXPECT_EQ(host.setting("global_intensity"), 35) << "every move is written";
    // The pointer is far left of the widget, and the drag still follows it instead of ending.
    host.move(11, {-400, y});
    EXPECT_EQ(host.setting("global_intensity"), 0) << "beyond the track pins to the minimum";
    host.move(11, {host.trackX(11, 60), y});
    host.release(11, {host.trackX(11, 60), y});
    EXPECT_EQ(host.setting("global_intensity"), 60);
    EXPECT_EQ(host.text(2011), "60");
    // The press and three moves wrote several values, but they join into a single history entry.
    EXPECT_EQ(panel().history.entries().size(), 1u) << "a drag is one step";
    EXPECT_EQ(host.text(37), "方案：当前 OBS 参数 · 未另存");

    host.key(11, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.setting("global_intensity"), before);
    host.key(11, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(host.setting("global_intensity"), 60);
}

TEST_F(NativePanel, StepKeysAndStepButtonsMoveTheValue) {
    host.focus(11);
    // The value starts at 100, so a page step is 10 and an arrow step is 1.
    host.key(11, Qt::Key_PageDown);
    EXPECT_EQ(host.setting("global_intensity"), 90);
    host.key(11, Qt::Key_Left);
    EXPECT_EQ(host.setting("global_intensity"), 89);
    // From 89 the first step gives 99 and the second would give 109, so the limit is reached on
    // the second.
    host.key(11, Qt::Key_PageUp);
    host.key(11, Qt::Key_PageUp);
    EXPECT_EQ(host.setting("global_intensity"), 100) << "clamped at the maximum";
    host.key(11, Qt::Key_Home);
    EXPECT_EQ(host.setting("global_intensity"), 0);

    host.click(3011);
    EXPECT_EQ(host.setting("global_intensity"), 1) << "the up button adds one on release";
    const QPoint inside = host.control(4011).widget->rect().center();
    // The press alone must not step: the button acts on release, and only if the pointer is still
    // over it.
    host.press(4011, inside);
    host.release(4011, {-50, -50});
    EXPECT_EQ(host.setting("global_intensity"), 1) << "released outside: no step";
}

TEST_F(NativePanel, TypedNumbersCommitAndBadTextIsRefused) {
    host.type(2011, "42");
    host.key(2011, Qt::Key_Return);
    EXPECT_EQ(host.setting("global_intensity"), 42);

    // A refused entry leaves the filter alone, marks the box invalid, puts the old number back and
    // shows the allowed range.
    host.type(2011, "abc");
    host.key(2011, Qt::Key_Return);
    EXPECT_EQ(host.setting("global_intensity"), 42);
    EXPECT_TRUE(host.control(2011).invalid);
    EXPECT_EQ(host.text(2011), "42");
    EXPECT_EQ(host.text(37), "请输入 0 至 100 的数字；当前值未改。");

    // One entry is left from the first 42; neither the refused text nor the repeated number adds
    // another.
    host.type(2011, "42");
    host.key(2011, Qt::Key_Return);
    EXPECT_EQ(panel().history.entries().size(), 1u) << "the same number commits nothing";

    host.type(2011, "55");
    host.focus(10); // leaving the box commits what was typed
    EXPECT_EQ(host.setting("global_intensity"), 55);
}

TEST_F(NativePanel, ABComparisonWritesAAndReturnsToB) {
    host.type(2011, "30");
    host.key(2011, Qt::Key_Return);
    ASSERT_EQ(host.setting("global_intensity"), 30);

    // Comparison writes A into the real filter, so the output shows it too, while B is kept aside
    // in the panel.
    host.click(36);
    EXPECT_EQ(host.setting("global_intensity"), 100) << "A, the parameters at opening, is in the filter";
    EXPECT_EQ(host.text(36), "返回工作 B");
    EXPECT_EQ(host.text(37), "正在看 A · 工作 B 保留");
    EXPECT_FALSE(panel().h(11)->isEnabled()) << "editing is off while A is shown";
    host.click(200 + 3);
    EXPECT_EQ(panel().model.selected, "red") << "swatches do nothing while A is shown";
    // The key still reaches the slider's widget, although the control is disabled, so undo needs
    // its own refusal.
    host.key(11, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.setting("global_intensity"), 100) << "undo does nothing while A is shown";

    host.click(36);
    EXPECT_EQ(host.setting("global_intensity"), 30);
    EXPECT_EQ(host.text(36), "对比基准 A");

    // The baseline is now 30 instead of the 100 from opening, so the next comparison shows 30
    // against a working value of 70.
    host.click(35); // B becomes A
    host.type(2011, "70");
    host.key(2011, Qt::Key_Return);
    host.click(36);
    EXPECT_EQ(host.setting("global_intensity"), 30);
    // The filter holds A's 30 at this moment; without the write on closing, the user's 70 would be
    // lost.
    panel().window->close(); // closing while A is shown puts B back first
    PanelHost::settle();
    EXPECT_EQ(host.setting("global_intensity"), 70);
    EXPECT_EQ(orvane::panelui::openPanelCount(), 0u);
}

TEST_F(NativePanel, InputBegunBeforeAnOutsideChangeIsDroppedUnwritten) {
    const int y = host.control(11).widget->height() / 2;
    // The drag begins against the settings as they are now; the outside change below makes that
    // start out of date.
    host.press(11, {host.trackX(11, 50), y});
    ASSERT_EQ(host.setting("global_intensity"), 50);
    host.changeOutside("global_intensity", 10);
    // The move would have written 80 over the outside 10. Instead the drag is dropped and the
    // panel takes over the 10.
    host.move(11, {host.trackX(11, 80), y});
    EXPECT_EQ(host.setting("global_intensity"), 10) << "the stale drag writes nothing";
    EXPECT_EQ(panel().model.values.at("global_intensity"), 10) << "the outside value is adopted";
    EXPECT_EQ(host.text(63), kStaleActionHint);
    panel().renderStatus.reset(); // the render road publishes the outside change
    panel().poll();
    EXPECT_EQ(host.text(63), kStaleActionHint) << "the status refresh leaves the notice standing";
    EXPECT_EQ(host.text(2011), "10");
    // The release ends a drag that was already dropped, so it must not write 80 either.
    host.release(11, {host.trackX(11, 80), y});
    EXPECT_FALSE(panel().h(33)->isEnabled()) << "the outside change reset the history";

    // A new edit starts from the adopted settings, so it is accepted again.
    host.type(2011, "30");
    host.key(2011, Qt::Key_Return);
    ASSERT_EQ(host.setting("global_intensity"), 30);
    panel().renderStatus.reset();
    panel().poll();
    EXPECT_NE(host.text(63), kStaleActionHint) << "an edit that is written ends the notice";
}

TEST_F(NativePanel, AStaleWriteIsRefusedAndTheModelFallsBack) {
    // No poll follows, so the panel still believes in the settings it last saw when it commits.
    host.changeOutside("global_intensity", 10);
    panel().model.set("global_intensity", 77);
    // The commit throws instead of overwriting, and the model then takes the filter's 10, not the
    // refused 77 and not its earlier value.
    EXPECT_EQ(errorOf([&] { panel().commit(orvane::panelui::Refresh::value, "global_intensity"); }), kStaleWrite);
    EXPECT_EQ(host.setting("global_intensity"), 10);
    EXPECT_EQ(panel().model.values.at("global_intensity"), 10);
}

TEST_F(NativePanel, TheTimerAdoptsOutsideChanges) {
    host.changeOutside("global_intensity", 25);
    // No input is involved here: the poll alone brings the new value into the number box.
    panel().poll();
    EXPECT_EQ(host.text(2011), "25");
    // Switching the filter off is not a settings change, yet the poll has to notice it as well.
    obs_source_set_enabled(host.filtered().filter, false);
    panel().poll();
    EXPECT_EQ(host.text(12), "OBS 滤镜已关闭");
    obs_source_set_enabled(host.filtered().filter, true);
}

TEST_F(NativePanel, EditsReachTheFilteredPicture) {
    // OBS applies a video filter's new settings at its next video tick; wait up to two seconds
    // for the drawing to become (or stop being) the one given.
    const auto drawnUntil = [&](const Picture& reference, bool same) {
        Picture drawn;
        for (int i = 0; i < 100; ++i) {
            drawn = host.filtered().render();
            // With same false the loop stops at the first drawing that differs, with same true at
            // the first that matches. After 100 tries the last drawing is returned, and the
            // caller's check then fails.
            if ((drawn.rgba == reference.rgba) == same)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return drawn;
    };
    // The first drawing is thrown away, so the reference comes from a filter that has already
    // drawn once.
    host.filtered().render();
    const Picture before = host.filtered().render();
    host.focus(62); // lightness of the selected target, red
    host.key(62, Qt::Key_End);
    ASSERT_EQ(host.setting("red_lightness"), 100);
    EXPECT_NE(drawnUntil(before, false).rgba, before.rgba);
    // Undo has to bring back the exact pixels, not just the old number.
    host.key(62, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(drawnUntil(before, true).rgba, before.rgba);
}

TEST_F(NativePanel, SwatchesSelectTargetsAndArrowKeysWalkTheGrid) {
    host.click(203);
    // Swatch ids are 200 plus the band's index, so 203 is band 3.
    const std::string key = orvane::bands()[3].key;
    EXPECT_EQ(panel().model.selected, key);
    // The sliders are shared by all targets: selecting a band points control 60 at that band's
    // setting.
    EXPECT_EQ(host.control(60).key, key + "_hue");
    host.key(203, Qt::Key_Right);
    EXPECT_EQ(panel().model.selected, orvane::bands()[4].key);
    host.key(204, Qt::Key_End);
    EXPECT_EQ(panel().model.selected, orvane::bands()[15].key);
    // Band 15 is the last, so the arrow neither wraps around nor leaves the grid.
    host.key(215, Qt::Key_Right);
    EXPECT_EQ(panel().model.selected, orvane::bands()[15].key) << "stays on the last band";
}

TEST_F(NativePanel, PageTabsAndEscape) {
    host.click(501);
    EXPECT_EQ(panel().page, 1);
    // Both pages' controls stay in the panel, and switching pages only changes which are visible.
    EXPECT_TRUE(host.control(81).widget->isVisible());
    EXPECT_FALSE(host.control(200).widget->isVisible());
    host.click(500);
    // Escape closes the panel during the key press, so host.key sends no release to the vanished
    // widget.
    host.key(200, Qt::Key_Escape);
    EXPECT_EQ(orvane::panelui::openPanelCount(), 0u);
}

TEST_F(NativePanel, TheEyedropperFillsTheNextFreeSlotFromTheStillFrame) {
    host.click(20);
    // Opening the still frame issues a request number, and 0 would mean that none is pending.
    const uint64_t request = panel().frameRequest;
    ASSERT_NE(request, 0u);
    EXPECT_EQ(host.text(23), "正在获取处理前静帧… 请确保此来源正在 OBS 输出中渲染。");
    // A 4 x 2 frame: an opaque orange left half, a transparent right half.
    auto frame = std::make_shared<orvane::Frame>();
    // The frame answers the request by carrying its number.
    frame->requestId = request;
    frame->rotation = 0;
    frame->width = 4;
    frame->height = 2;
    for (int i = 0; i < 8; ++i) {
        // i runs over both rows of four, so i % 4 is the column, and columns 0 and 1 are opaque.
        const bool left = i % 4 < 2;
        frame->pixels.insert(frame->pixels.end(), {uint8_t(left ? 200 : 0), uint8_t(left ? 100 : 0),
                                                   uint8_t(left ? 50 : 0), uint8_t(left ? 255 : 0)});
    }
    {
        // The session's frame is shared, so it is replaced only while its mutex is held.
        std::lock_guard lock(host.session->mutex);
        host.session->frame = frame;
    }
    panel().poll();
    ASSERT_TRUE(panel().preview);
    EXPECT_EQ(host.text(23).rfind("当前场景方向 0°。", 0), 0u);

    const QWidget* view = host.control(21).widget;
    // The picture keeps its proportions and is centred, so the test works out the same scale and
    // borders to aim at single pixels.
    const double scale = std::min(view->width() / 4.0, view->height() / 2.0);
    const int left = (view->width() - int(4 * scale)) / 2, top = (view->height() - int(2 * scale)) / 2;
    // 3.5 frame pixels from the left is the middle of column 3, in the transparent half.
    host.press(21, {left + int(3.5 * scale), top + int(scale)});
    EXPECT_FALSE(panel().model.occupied[0]) << "a transparent pixel picks nothing";
    host.press(21, {left - 1, top});
    EXPECT_FALSE(panel().model.occupied[0]) << "outside the drawn picture picks nothing";
    // Column 0 is opaque, so this press fills the first free slot and selects it.
    host.press(21, {left + int(0.5 * scale), top + int(scale)});
    EXPECT_TRUE(panel().model.occupied[0]);
    EXPECT_EQ(panel().model.selected, "custom1");
    // The stored number has alpha on top, then blue, green and red: 0x32 is 50, 0x64 is 100 and
    // 0xC8 is 200. The caption writes the same colour red first.
    EXPECT_EQ(host.setting("custom1_color"), double(0xFF3264C8u));
    EXPECT_EQ(host.text(50), "取色点 1   #C86432");
}

TEST_F(NativePanel, TabWalksThePlacedControlsWithTheDiagnosticsButtonLast) {
    panel().window->setFocus();
    // The key is delivered to control 10 without focusing it, so the focus is still on the window,
    // which is not in the tab order.
    host.key(10, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(host.control(31).widget->hasFocus()) << "backwards from outside the order: the last entry";
    host.key(31, Qt::Key_Tab);
    EXPECT_FALSE(host.control(31).widget->hasFocus()) << "forwards from the last wraps to the first";
    QWidget* first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    // The id of the first control is not known here, so the event goes straight to the focused
    // widget instead of through host.key.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    QApplication::sendEvent(first, &back);
    EXPECT_TRUE(host.control(31).widget->hasFocus()) << "backwards from the first: the last";
}

TEST_F(NativePanel, DiagnosticsAndPagesStillWorkWhileAIsShown) {
    host.type(2011, "30");
    host.key(2011, Qt::Key_Return);
    // From here A is in the filter; diagnostics and page tabs must keep working, while editing
    // controls must not.
    host.click(36);
    host.click(31);
    ASSERT_EQ(host.boxes().shown().size(), 1u);
    EXPECT_EQ(host.boxes().shown()[0].box.caption, "软件诊断");
    EXPECT_NE(host.boxes().shown()[0].box.text.find("\n材质：实色回退"), std::string::npos);
    host.click(502);
    EXPECT_EQ(panel().page, 2);
    // look_mode staying 0 shows that the click was ignored; the same click after the return to B
    // sets it to 1.
    host.click(401);
    EXPECT_EQ(host.setting("look_mode"), 0) << "a style button is an editing control";
    host.click(36);
    EXPECT_EQ(host.setting("global_intensity"), 30);
    host.click(401);
    EXPECT_EQ(host.setting("look_mode"), 1);
    EXPECT_EQ(host.setting("warm_strength"), 30) << "the first choice of a style starts it at 30";
    EXPECT_EQ(host.text(92), "白感 · 启用");
}

TEST_F(NativePanel, ClosePanelsAndShutdownLeaveNothingOpen) {
    // Emptied first, so that the timing line found below can only come from this closing.
    ObsHost::instance().clearLog();
    orvane::closePanels();
    PanelHost::settle();
    EXPECT_EQ(orvane::panelui::openPanelCount(), 0u);
    EXPECT_TRUE(ObsHost::instance().logContains("[orvane V4.2 UI] layout n=")) << "the closed panel wrote its timings";
    // The second call finds nothing left to shut down and must be harmless.
    orvane::shutdownPanels();
    orvane::shutdownPanels();
    // The host still holds the session, so a new panel can be opened on it.
    EXPECT_TRUE(orvane::openPanel(host.session)) << "opens again after a shutdown";
    EXPECT_EQ(orvane::panelui::openPanelCount(), 1u);
}

} // namespace
} // namespace orvane::test
