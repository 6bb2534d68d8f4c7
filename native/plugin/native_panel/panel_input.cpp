// Input of the native panel's controls.
#include "native_panel/panel_input.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace orvane::panelui {

namespace {

// The id range spans both the up block (3000) and the down block (4000), so the two directions
// share one press and release path.
bool stepButton(const Control& c) {
    return c.type == ControlType::Button && c.id >= 3000 && c.id <= 4999;
}

// Closes the history step opened by beginHistory. Mouse release, key release and focus loss all
// end up here, so the pending() test lets the calls without an open step pass with no effect.
void finishDrag(Control& c) {
    Panel& panel = *c.panel;
    if (c.type == ControlType::Slider && panel.history.pending()) {
        panel.history.finish(panel.model);
        panel.refreshWorkflow();
    }
}

// Relies on the event that pressControl stored in c.inputEvent, so the moves of one drag are sent
// with the event of its press.
void dragTo(Control& c, int x) {
    Panel& panel = *c.panel;
    if (!panel.window || !c.widget || !c.inputEvent)
        return;
    panel.setValue(c, dragValue(x, c.widget->width(), panel.dpi, c.min, c.max), *c.inputEvent);
}

// The new swatch id after a navigation key, clamped to the swatch's group.
int swatchTarget(const Panel& panel, int id, int key) {
    // The group bounds keep navigation from crossing between bands and picked colours. With 4
    // columns, Down from 214 gives 218, which is clamped to 215: a move past the edge lands on the
    // first or last swatch rather than staying in its column.
    const int first = id < 300 ? 200 : 300, last = id < 300 ? 215 : 303;
    const int columns = swatchColumns(panel.geometry, id);
    int next = id;
    switch (key) {
    case Qt::Key_Home:
        next = first;
        break;
    case Qt::Key_End:
        next = last;
        break;
    case Qt::Key_Left:
        next = id - 1;
        break;
    case Qt::Key_Right:
        next = id + 1;
        break;
    case Qt::Key_Up:
        next = id - columns;
        break;
    case Qt::Key_Down:
        next = id + columns;
        break;
    default:
        // Returning the unchanged id tells keyControl that there is nothing to move to; a clamped
        // move at the edge of the group looks the same to it.
        return id;
    }
    return std::clamp(next, first, last);
}

void previewKey(Control& c, int key, bool shift, const EditorEvent& event) {
    Panel& panel = *c.panel;
    // Shift selects the fine step of 1 pixel; without it the marker moves 10 pixels.
    const int w = c.widget->width(), h = c.widget->height(), step = shift ? 1 : 10;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Picks at the marker's present position and returns before the clamp and repaint, since
        // the marker has not moved.
        panel.pick(panel.pickX, panel.pickY, event);
        return;
    case Qt::Key_Home:
        panel.pickX = w / 2;
        panel.pickY = h / 2;
        break;
    case Qt::Key_Left:
        panel.pickX -= step;
        break;
    case Qt::Key_Right:
        panel.pickX += step;
        break;
    case Qt::Key_Up:
        panel.pickY -= step;
        break;
    case Qt::Key_Down:
        panel.pickY += step;
        break;
    default:
        return;
    }
    // The inner max keeps the upper bound from dropping below 0 when the widget has no width or
    // height, because std::clamp requires the low bound not to exceed the high one.
    panel.pickX = std::clamp(panel.pickX, 0, std::max(0, w - 1));
    panel.pickY = std::clamp(panel.pickY, 0, std::max(0, h - 1));
    c.widget->update();
}

void sliderKey(Control& c, int key, const EditorEvent& event) {
    Panel& panel = *c.panel;
    // at() throws when the key is absent from the model; the guarded call in keyControl turns that
    // into a shown error.
    const double current = panel.model.values.at(c.key);
    double value = current;
    switch (key) {
    case Qt::Key_PageUp:
        value = current + 10;
        break;
    case Qt::Key_PageDown:
        value = current - 10;
        break;
    case Qt::Key_End:
        value = c.max;
        break;
    case Qt::Key_Home:
        value = c.min;
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        value = current - 1;
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        value = current + 1;
        break;
    default:
        return;
    }
    // Reached only for keys that change the value, because other keys return above, so they open
    // no history step. The step must be open before setValue and is closed by finishDrag when the
    // key is released or focus leaves.
    panel.beginHistory();
    panel.setValue(c, value, event);
}

bool enterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

// The usable travel is inset by 8 units on each side, as in paintSlider, so the knob sits under
// the pointer. At 96 DPI with width 216 and range 0 to 100, x = 108 gives (108 - 8) / 200 = 0.5,
// so 50. Positions beyond the ends clamp to min or max, a very narrow track still divides by at
// least 1, and results are whole numbers.
double dragValue(int x, int width, unsigned dpi, double min, double max) {
    const double fraction =
        std::clamp(double(x - scaled(dpi, 8)) / double(std::max(1, width - scaled(dpi, 16))), 0.0, 1.0);
    return std::round(min + (max - min) * fraction);
}

void pressControl(Control& c, QPoint position) {
    Panel& panel = *c.panel;
    guarded(panel, [&] {
        if (!c.enabled() || c.type == ControlType::Text || c.type == ControlType::Strip)
            return;
        if (stepButton(c)) {
            if (!c.placed)
                return;
            // A press only starts the step; releaseControl completes or cancels it. This branch
            // returns before focus is moved and before c.inputEvent is set, unlike the other
            // controls. The 0 stands in place of a key code, as the mouse started it.
            panel.beginNumericStep(c, 0);
            c.pressed = true;
            c.widget->update();
            return;
        }
        // Captured before focus moves and kept in the control, because later drag moves and the
        // button click on release reuse this event.
        c.inputEvent = panel.event();
        c.pressed = true;
        c.widget->update();
        c.widget->setFocus(Qt::MouseFocusReason);
        if (c.type == ControlType::Button)
            return; // a click is a release inside
        // A local copy, so the calls below do not depend on c.inputEvent staying set. Window and
        // widget are tested again because the focus change above can run other handlers, such as a
        // number box committing its text.
        const EditorEvent event = *c.inputEvent;
        if (!panel.window || !c.widget || !panel.adoptExternal(event))
            return;
        if (c.type == ControlType::Preview) {
            // Storing the position lets keyboard picking carry on from the last clicked point.
            panel.pickX = position.x();
            panel.pickY = position.y();
            panel.pick(position.x(), position.y(), event);
        } else if (c.type == ControlType::Slider) {
            // Opened before the first value change so that the press and the moves after it fall
            // into one history step.
            panel.beginHistory();
            dragTo(c, position.x());
        } else if (c.type == ControlType::Swatch)
            panel.command(c.id, event);
    });
}

void moveControl(Control& c, QPoint position, bool leftDown) {
    // Requires the press to have begun on this slider, so a pointer that enters with the button
    // already down changes nothing.
    if (c.type == ControlType::Slider && c.inputEvent && leftDown && c.pressed)
        guarded(*c.panel, [&] { dragTo(c, position.x()); });
}

void releaseControl(Control& c, QPoint, bool inside) {
    Panel& panel = *c.panel;
    guarded(panel, [&] {
        // Saved before the flag is cleared, since the branches below must know whether the press
        // began on this control.
        const bool wasPressed = c.pressed;
        c.pressed = false;
        if (c.widget)
            c.widget->update();
        // Ignores the inside flag: a drag that ends outside the track still has to close its
        // history step.
        if (c.type == ControlType::Slider)
            finishDrag(c);
        else if (stepButton(c)) {
            if (wasPressed && inside)
                panel.activateNumericStep(c);
            else
                c.activation.cancel();
        } else if (c.type == ControlType::Button && wasPressed && inside && c.inputEvent) {
            // The command runs with the event taken at the press, not a new one for the release.
            const EditorEvent event = *c.inputEvent;
            panel.command(c.id, event);
        }
    });
}

bool keyControl(Control& c, QKeyEvent* e) {
    Panel& panel = *c.panel;
    const int key = e->key();
    bool handled = false;
    guarded(panel, [&] {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        // Comes before the tests by control type, so undo and redo work from any control except an
        // edit box. There the key falls through to the Edit branch and is reported as unhandled,
        // leaving it to the box. Ctrl+Y passes true and Ctrl+Z false.
        if (ctrl && (key == Qt::Key_Z || key == Qt::Key_Y) && c.type != ControlType::Edit) {
            panel.replayHistory(key == Qt::Key_Y);
            handled = true;
            return;
        }
        if (key == Qt::Key_Escape) {
            handled = true;
            if (panel.window)
                panel.window->close();
            return;
        }
        if (c.type == ControlType::Edit) {
            if (!enterKey(key))
                return;
            handled = true;
            const int result = panel.editValue(c);
            // Focus stays in the box after Enter, so the text is rewritten from the model and a
            // new numeric edit starts from that value. Window, widget and focus are checked after
            // editValue in case it changed them. Boxes without a key, such as 111, skip this.
            if ((result == 0 || result == 1) && panel.window && c.widget && c.focused() && !c.key.empty()) {
                const double value = panel.model.values.at(c.key);
                panel.programmaticText(c, QString::fromStdWString(formatNumeric(value)));
                c.numeric.begin(c.key, c.min, c.max, value, panel.event());
            }
            return;
        }
        if (c.type == ControlType::Combo) {
            // Only Enter is reported as handled; arrows and other keys are left to the combo box.
            handled = enterKey(key);
            return;
        }
        if (stepButton(c)) {
            // Auto-repeat is excluded so that holding the key does not begin a new step for each
            // repeat. The matching release in keyReleased activates it.
            if ((key == Qt::Key_Space || enterKey(key)) && !e->isAutoRepeat() && c.enabled() && c.placed) {
                panel.beginNumericStep(c, key);
                c.pressed = true;
                c.widget->update();
            }
            // Also true for repeats and for a disabled button, so Space and Enter are consumed
            // here even when no step begins.
            handled = key == Qt::Key_Space || enterKey(key);
            return;
        }
        // Repeats of a held key keep the event of the first press. A repeat with no stored event
        // stops at the next test.
        if (!e->isAutoRepeat())
            c.inputEvent = panel.event();
        if (!c.inputEvent || !c.enabled())
            return;
        const EditorEvent event = *c.inputEvent;
        switch (c.type) {
        case ControlType::Button:
            if (key == Qt::Key_Space || enterKey(key)) {
                handled = true;
                panel.command(c.id, event);
            }
            break;
        case ControlType::Preview:
            // Set before previewKey runs, so keys it ignores are consumed as well; the slider and
            // swatch branches do the same.
            handled = true;
            previewKey(c, key, e->modifiers() & Qt::ShiftModifier, event);
            break;
        case ControlType::Slider:
            handled = true;
            sliderKey(c, key, event);
            break;
        case ControlType::Swatch:
            handled = true;
            if (key == Qt::Key_Space || enterKey(key))
                panel.command(c.id, event);
            else if (const int next = swatchTarget(panel, c.id, key); next != c.id) {
                // Navigation both moves the focus and issues the new swatch's command, so no
                // separate Space or Enter is needed. The command carries the event of the swatch
                // where the key was pressed.
                Control& other = panel.c(next);
                other.widget->setFocus(Qt::OtherFocusReason);
                panel.command(next, event);
            }
            break;
        default:
            break;
        }
    });
    return handled;
}

void keyReleased(Control& c, QKeyEvent* e) {
    guarded(*c.panel, [&] {
        if (c.type == ControlType::Slider)
            finishDrag(c);
        else if (stepButton(c) && !e->isAutoRepeat()) {
            c.pressed = false;
            c.widget->update();
            // Only the key recorded for this step completes it; releasing another key clears the
            // pressed look without activating the button.
            if (e->key() == c.stepKey)
                c.panel->activateNumericStep(c);
        }
    });
}

void focusLost(Control& c) {
    Panel& panel = *c.panel;
    guarded(panel, [&] {
        if (c.type == ControlType::Slider)
            finishDrag(c);
        else if (stepButton(c)) {
            // A step that has begun but not been released is dropped when focus leaves, so a later
            // release cannot complete it.
            c.activation.cancel();
            // The id test below limits committing on focus loss to the number boxes of slider
            // groups; the scheme name box, 111, is left alone.
            c.pressed = false;
        } else if (c.type == ControlType::Edit && c.id >= 2000 && c.id <= 2999)
            panel.editValue(c);
    });
}

void focusGained(Control& c) {
    Panel& panel = *c.panel;
    guarded(panel, [&] {
        // Starts the edit from the value the model holds as focus arrives. Boxes without a key
        // have no numeric edit and are only scrolled into view.
        if (c.type == ControlType::Edit && !c.key.empty())
            c.numeric.begin(c.key, c.min, c.max, panel.model.values.at(c.key), panel.event());
        panel.ensureVisible(c);
    });
}

// Two passes over the placements put button 31 at the end wherever the layout places it. The list
// is rebuilt on each call, so it follows the current layout and enabled state.
void focusNext(Panel& panel, bool backwards) {
    std::vector<Control*> order;
    const auto take = [&](int id) {
        Control& c = panel.c(id);
        if (c.placed && c.widget && c.widget->isVisible() && c.widget->isEnabled() &&
            c.widget->focusPolicy() != Qt::NoFocus)
            order.push_back(&c);
    };
    for (const Placement& placement : panel.geometry.placements)
        if (placement.id != 31)
            take(placement.id);
    for (const Placement& placement : panel.geometry.placements)
        if (placement.id == 31)
            take(31);
    if (order.empty())
        return;
    const auto n = std::ptrdiff_t(order.size());
    std::ptrdiff_t at = -1;
    for (std::ptrdiff_t i = 0; i < n; ++i)
        if (order[std::size_t(i)]->focused())
            at = i;
    // Adding n before the remainder keeps it from going negative. With 5 stops, forward from 4
    // gives 10 % 5 = 0 and backward from 0 gives 4 % 5 = 4. If no stop has focus, travel starts at
    // the first, or at the last when going backwards.
    const std::ptrdiff_t next = at < 0 ? (backwards ? n - 1 : 0) : ((backwards ? at - 1 : at + 1) + n) % n;
    order[std::size_t(next)]->widget->setFocus(Qt::TabFocusReason);
}

} // namespace orvane::panelui
