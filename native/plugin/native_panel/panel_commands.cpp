// What the native panel's inputs do: commands, value changes, typed numbers, the eyedropper,
// undo and redo, the A/B comparison and the revision-checked write into the filter.
#include "native_panel/panel.h"
#include "native_panel/panel_texts.h"

#include "studio/settings/bands.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <stdexcept>

namespace orvane::panelui {

namespace {

// Fills scheme and returns the revision reported by the same call, so the two belong together.
uint64_t snapshotOf(const PanelSubject& subject, Scheme& scheme) {
    uint64_t revision = 0;
    scheme = subject.snapshot(revision);
    return revision;
}

// A false return means the write was not accepted. commit and compare handle that apart from an
// exception.
bool writeModel(Panel& panel, const Model& model) {
    Timed timed(panel.applyTimes);
    return panel.subject.apply(model, panel.revision);
}

void clearInputs(Panel& panel) {
    for (const auto& control : panel.controls) {
        control->numeric = NumericEditState{};
        control->activation.cancel();
    }
}

// Tabs, the header and slider 11 keep their stored input when the page changes.
bool keepsInputOnPageChange(int id) {
    // Wider than fixedControl: the range 29 to 37 also takes in 30 and 32.
    const int base = baseId(id);
    return base == 1 || base == 2 || base == 3 || base == 10 || base == 11 || base == 12 ||
           (base >= 29 && base <= 37) || (base >= 500 && base <= 503);
}

// Shared by the reset commands. The empty key is fine because commit passes the key on for value
// refreshes alone.
void undoGroupAndCommit(Panel& panel, const std::string& group) {
    panel.model.undo(group);
    panel.commit(Refresh::full, "");
}

// Closes a pending history group first, so that its change is recorded before the baseline is
// taken. Nothing is written to the filter.
void setA(Panel& panel) {
    panel.finishHistory();
    if (!panel.comparison.active)
        panel.comparison.reset(panel.model);
    panel.history.setBaseline(panel.model);
    panel.label(37, "已设为基准 A · 工作参数不变");
}

// Ids 300 to 303 are slots 1 to 4. An occupied slot becomes the selection; an empty one changes no
// parameter and opens the preview so that a colour can be picked.
void slotCommand(Panel& panel, int id) {
    const int slot = id - 299;
    if (panel.model.occupied[std::size_t(slot - 1)]) {
        panel.model.select("custom" + std::to_string(slot));
        panel.refresh(true);
        panel.ensureVisible(panel.c(50));
        return;
    }
    panel.previewShown = true;
    panel.label(26, "收起取色静帧（保留画面）");
    // The still needs its placement before ensureVisible can scroll to it.
    panel.layout();
    if (!panel.frame)
        panel.refreshFrame();
    panel.label(23, "此点尚未取色。点击静帧创建下一个空取色点。");
    panel.ensureVisible(panel.c(21));
}

void changePage(Panel& panel, int id) {
    if (id - 500 == panel.page)
        return;
    // Taking the focus away lets an edit box react while the old page still stands. That can run
    // other handlers, so the window and the filter are checked again before going on.
    panel.h(id)->setFocus(Qt::OtherFocusReason);
    if (!panel.window || !panel.subject.alive())
        return;
    panel.finishHistory();
    // A drag in progress would otherwise go on sending mouse events to a control of the page being
    // left.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber && panel.body && panel.body->isAncestorOf(grabber))
        grabber->releaseMouse();
    for (const auto& control : panel.controls)
        if (!keepsInputOnPageChange(control->id)) {
            control->inputEvent.reset();
            control->activation.cancel();
        }
    panel.page = id - 500;
    panel.layout();
}

} // namespace

// From then on selectStyle leaves a strength of 0 alone, so values adopted from outside or brought
// back by undo are not raised to 30.
void markStylesSeen(Panel& panel) {
    panel.styleSeen->fill(true);
}

// Brings the panel level with the filter before an action and tells whether the action may go on.
// Two results are handled separately: a moved revision restarts history, comparison and the
// committed state from the model, while a refused event discards half-finished input and shows a
// hint. Callers must read model values after this call, not before.
bool Panel::adoptExternal(const std::optional<EditorEvent>& event) {
    Scheme current;
    const uint64_t currentRevision = snapshotOf(subject, current);
    const uint64_t before = revision;
    const bool agreed = syncEditorForAction(model, current, currentRevision, revision, event);
    if (revision != before) {
        markStylesSeen(*this);
        history.reset(model);
        comparison.reset(model);
        committed = EditSnapshot::from(model);
        clearInputs(*this);
        refresh(true);
    }
    if (!agreed) {
        {
            // While updating is raised editValue returns at once, so neither the rewritten texts
            // nor the focus change below can commit a value.
            const RaisedFlag writing(updating);
            for (const auto& control : controls) {
                control->inputEvent.reset();
                control->numeric = NumericEditState{};
                control->activation.cancel();
                if (control->type == ControlType::Edit && !control->key.empty()) {
                    const auto found = model.values.find(control->key);
                    if (found != model.values.end())
                        programmaticText(*control, QString::fromStdWString(formatNumeric(found->second)));
                }
            }
            if (QWidget* grabber = QWidget::mouseGrabber(); grabber && window && window->isAncestorOf(grabber))
                grabber->releaseMouse();
            for (const auto& control : controls)
                if (control->type == ControlType::Slider)
                    control->pressed = false;
            if (window)
                window->setFocus(Qt::OtherFocusReason);
        }
        label(63, kStaleActionHint);
        noticeUntil = steadyMs() + kNoticeMs;
    }
    return agreed;
}

// Writes the model and brings history and display into line. On failure the panel goes back to a
// state it can stand on and an exception leaves the function, so code after a call runs only when
// the write succeeded.
void Panel::commit(Refresh kind, const std::string& key) {
    bool written = false;
    try {
        written = writeModel(*this, model);
        if (written)
            noticeUntil = 0;
    } catch (...) {
        // The write threw, so the filter's own state is read back and replaces the model; the
        // selection is kept where it still makes sense.
        const std::string remembered = model.selected;
        Scheme current;
        revision = snapshotOf(subject, current);
        model.restore(current);
        const bool slot = remembered.rfind("custom", 0) == 0;
        // Length and digit are checked before the digit is used as an index: "custom3" looks at
        // occupied[2].
        const bool occupiedSlot = slot && remembered.size() == 7 && remembered[6] >= '1' && remembered[6] <= '4' &&
                                  model.occupied[std::size_t(remembered[6] - '1')];
        // A slot that is empty after the restore is not selected again; the selection then stays
        // as restore left it.
        if (!slot || occupiedSlot)
            model.select(remembered);
        committed = EditSnapshot::from(model);
        history.reset(model);
        refresh(true);
        throw;
    }
    if (!written) {
        adoptExternal();
        // If adopting has not already replaced the refused change, the model is put back to the
        // last committed parameters. The exception follows in either case.
        if (!EditHistory::equalParameters(committed, EditSnapshot::from(model))) {
            committed.restore(model);
            history.reset(model);
            refresh(true);
        }
        throw std::runtime_error(kStaleWrite);
    }
    const EditSnapshot now = EditSnapshot::from(model);
    // Inside a pending group no step is recorded here; finishHistory closes the whole gesture as
    // one. A replay must not record itself as a new change either.
    if (!replaying && !history.pending())
        history.record(committed, now, "调整参数");
    // Updated even when nothing was recorded, and only after record has used the old value as the
    // step's start.
    committed = now;
    refreshWorkflow();
    if (kind == Refresh::value)
        refreshValue(key);
    else
        refresh(kind == Refresh::full);
}

void Panel::setValue(Control& control, double x, const EditorEvent& event) {
    Timed timed(inputTimes);
    if (!adoptExternal(event) || comparison.active || !control.enabled())
        return;
    if (control.key.empty())
        return;
    // Clamping comes before the comparison, so dragging past the end of a 0 to 100 range while the
    // value is 100 causes no write.
    x = std::clamp(x, control.min, control.max);
    const double old = model.values.at(control.key);
    if (x == old)
        return;
    model.set(control.key, x);
    commit(refreshFor(control.key, old, x), control.key);
}

// Any value other than 0 counts as on and becomes 0.
void Panel::toggle(const std::string& key) {
    model.set(key, model.values.at(key) == 0 ? 1 : 0);
    commit(Refresh::controls, key);
}

// Takes over a typed number. Returns 0 when a value was committed, 1 when there was nothing to
// change, 2 when the text was refused, and 3 when the box may not be edited now or the edit was
// out of date. A failed commit throws.
int Panel::editValue(Control& box) {
    if (updating || comparison.active || box.key.empty() || !box.enabled())
        return 3;
    if (!box.numeric.active || !box.numeric.typed) {
        box.numeric.active = false;
        return 1;
    }
    const std::wstring text = static_cast<QLineEdit*>(box.widget)->text().toStdWString();
    double value = 0;
    if (parseNumeric(text, box.min, box.max, value)) {
        const std::optional<NumericCommit> change = box.numeric.finish(value);
        if (change) {
            // Checked against the revision and target carried by the edit itself, so a number
            // typed for one selection is not applied to another.
            if (!adoptExternal(EditorEvent{change->revision, change->target}))
                return 3;
            const double old = model.values.at(change->key);
            model.set(change->key, change->value);
            commit(refreshFor(change->key, old, change->value), change->key);
            return 0;
        }
        programmaticText(box, QString::fromStdWString(formatNumeric(model.values.at(box.key))));
        return 1;
    }
    box.numeric.active = false;
    box.invalid = true;
    programmaticText(box, QString::fromStdWString(formatNumeric(model.values.at(box.key))));
    box.widget->update();
    label(37, rangeMessage(box.min, box.max));
    // Starts a new edit from the restored value, after the text has been rewritten, so typing can
    // continue in the same box.
    box.numeric.begin(box.key, box.min, box.max, model.values.at(box.key), event());
    return 2;
}

void Panel::beginHistory() {
    // A group already open keeps its original starting point.
    if (comparison.active || replaying || history.pending())
        return;
    history.begin(model, "调整参数");
}

void Panel::finishHistory() {
    if (!history.pending())
        return;
    history.finish(model);
    refreshWorkflow();
}

void Panel::replayHistory(bool redo) {
    if (comparison.active)
        return;
    // Moving the focus first lets an open edit box finish; finishHistory then closes a pending
    // group before a step is fetched.
    h(redo ? 34 : 33)->setFocus(Qt::OtherFocusReason);
    finishHistory();
    if (!adoptExternal())
        return;
    const std::optional<EditSnapshot> step = redo ? history.redo() : history.undo();
    if (!step)
        return;
    step->restore(model);
    markStylesSeen(*this);
    // Keeps commit from recording the restored values as a fresh step. It has to be lowered on the
    // failure path too, or later changes would go unrecorded.
    replaying = true;
    try {
        commit(Refresh::full, "");
    } catch (...) {
        replaying = false;
        history.reset(model);
        throw;
    }
    replaying = false;
    refreshWorkflow();
}

// The result says whether no comparison is active any more. Adopting an external change may
// already have ended it, which is why active is tested again after each adoptExternal.
bool Panel::endComparison(bool refreshAfterwards) {
    if (!comparison.active)
        return true;
    if (!adoptExternal())
        return !comparison.active;
    if (!comparison.active)
        return true;
    if (revision == comparison.revision) {
        if (writeModel(*this, model)) {
            comparison.active = false;
            if (refreshAfterwards)
                refresh(true);
            return true;
        }
    } else
        comparison.active = false;
    adoptExternal();
    if (comparison.active)
        return false;
    if (refreshAfterwards)
        refresh(true);
    return true;
}

// Starts the comparison, or ends it when one is running. A is written directly and not through
// commit, so model, history and committed go on describing B.
void Panel::compare() {
    h(36)->setFocus(Qt::OtherFocusReason);
    finishHistory();
    if (!adoptExternal())
        return;
    if (comparison.active) {
        if (!endComparison(true))
            throw std::runtime_error("未能恢复工作 B，请重试；工作参数仍保留。");
        return;
    }
    Model a;
    Scheme scheme = comparison.scheme;
    // This one setting is taken from B, so it does not differ between the two sides. A custom
    // selection is swapped for "red" below, since A need not have the same slots filled.
    scheme.faceRefine = model.faceRefine;
    a.restore(scheme);
    a.select(custom() ? "red" : model.selected);
    comparison.revision = revision;
    comparison.active = true;
    bool written = false;
    try {
        written = writeModel(*this, a);
    } catch (...) {
        adoptExternal();
        refresh(true);
        throw;
    }
    if (!written) {
        comparison.active = false;
        adoptExternal();
        throw std::runtime_error("基准未能提交，请确认当前来源后重试。");
    }
    refresh(true);
}

void Panel::pick(int x, int y, const EditorEvent& event) {
    // The still must answer the latest request, or the click could take a colour from an outdated
    // picture.
    if (comparison.active || !adoptExternal(event) || !frame || frame->requestId != frameRequest || !preview)
        return;
    const QWidget* view = h(21);
    const int W = int(preview->width), H = int(preview->height);
    if (W <= 0 || H <= 0 || preview->pixels.size() != std::size_t(W) * std::size_t(H) * 4)
        return;
    // The picture is fitted into the view and centred, and clicks on the bars around it are
    // ignored. A preview of 800 by 400 in a view of 400 by 300 has s = 0.5 and oy = 50, so a click
    // at (100, 150) reads column 200, row 200.
    const double s = std::min(double(view->width()) / W, double(view->height()) / H);
    const int dw = std::max(1, int(s * W)), dh = std::max(1, int(s * H));
    const int ox = (view->width() - dw) / 2, oy = (view->height() - dh) / 2;
    if (x < ox || y < oy || x >= ox + dw || y >= oy + dh)
        return;
    const int column = std::min(W - 1, W * (x - ox) / dw), row = std::min(H - 1, H * (y - oy) / dh);
    const uint8_t* px = &preview->pixels[(std::size_t(row) * std::size_t(W) + std::size_t(column)) * 4];
    if (px[3] == 0)
        return;
    // The bytes lie in the order blue, green, red, alpha and the result is opaque ARGB: 10, 20, 30
    // in hex gives 0xFF302010. Fully transparent pixels have been turned away above.
    const uint32_t colour = 0xFF000000u | uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | uint32_t(px[0]);
    int slot = model.addPicked(colour);
    if (slot < 0) {
        // With no free slot, a selected custom point is offered for replacement; without one there
        // is nothing to replace.
        if (!custom()) {
            subject.showBox("4 个取色点已满。先点击需要替换的取色点，再在静帧上点色。", "取色点已满", kBoxInformation);
            return;
        }
        slot = model.selected.back() - '0';
        const int answer =
            subject.showBox("确认替换取色点 " + std::to_string(slot) + " 的目标颜色和调整？其他点保持不变。",
                            "替换取色点", kBoxQuestion);
        // The box runs the event loop, so by the time it is answered the window may be closed or
        // the filter changed; everything is checked again before the slot is overwritten.
        if (answer != kAnswerYes || !window || !subject.alive() || !adoptExternal(event))
            return;
        model.replacePicked(slot, colour);
    }
    model.select("custom" + std::to_string(slot));
    commit(Refresh::full, "");
    ensureVisible(c(50));
}

// Works out the step from the box's present text and stores it on the button without touching the
// model; activateNumericStep applies it. Ids from 3000 step up and those from 4000 step down, both
// acting on the box at 2000 plus the base id.
void Panel::beginNumericStep(Control& button, int startKey) {
    Control& box = c(baseId(button.id) + 2000);
    const NumericBinding binding{box.id, box.key, box.min, box.max};
    const double current = model.values.at(box.key);
    const std::wstring text = static_cast<QLineEdit*>(box.widget)->text().toStdWString();
    const int direction = button.id < 4000 ? 1 : -1;
    button.activation.step = prepareNumericStep(binding, current, event(), box.numeric, text, direction);
    button.stepKey = startKey;
}

void Panel::activateNumericStep(Control& button) {
    if (!button.activation.step)
        return;
    // Copied before cancel clears it, so one prepared step cannot be applied twice.
    const NumericStep step = *button.activation.step;
    button.activation.cancel();
    Control& box = c(step.id);
    if (comparison.active || !window || !button.widget || !box.widget || !subject.alive()) {
        if (window)
            label(63, kStepCancelled);
        return;
    }
    if (!adoptExternal(EditorEvent{step.revision, step.target})) {
        label(63, kStepCancelled);
        return;
    }
    const NumericBinding binding{box.id, box.key, box.min, box.max};
    const bool enabled = button.enabled() && box.enabled() && button.placed && box.placed;
    // Box, selection and enabled state are compared again, because adoptExternal may have
    // refreshed the panel since the step was prepared.
    if (!numericStepCurrent(step, binding, event(), subject.alive(), enabled)) {
        label(63, kStepCancelled);
        return;
    }
    // The step already includes any typed text, so the open edit is closed to stop editValue from
    // committing that text again.
    box.numeric.active = false;
    box.numeric.typed = false;
    if (step.status == NumericStep::none) {
        label(63, kStepCancelled);
        return;
    }
    // Runs after the commit so that the new edit carries the current value and revision, and only
    // if the box still has the focus.
    const auto restartTyping = [&] {
        if (window && box.widget && box.focused())
            box.numeric.begin(box.key, box.min, box.max, model.values.at(box.key), event());
    };
    if (step.status == NumericStep::badText) {
        box.invalid = true;
        programmaticText(box, QString::fromStdWString(formatNumeric(model.values.at(box.key))));
        box.widget->update();
        label(37, rangeMessage(box.min, box.max));
        restartTyping();
        return;
    }
    box.invalid = false;
    if (step.status == NumericStep::unchanged)
        refreshValue(step.key);
    else {
        const double old = model.values.at(step.key);
        model.set(step.key, step.value);
        commit(refreshFor(step.key, old, step.value), step.key);
    }
    restartTyping();
    box.widget->update();
}

// Dispatches a command in stages: diagnostics and page tabs work whatever the event's age, then
// stale events are dropped, then history and comparison commands run, then those that edit or
// change the view. Failed commits leave as exceptions.
void Panel::command(int id, const EditorEvent& event) {
    if (id == 31) {
        subject.showBox(diagnosticsText(false), "软件诊断", kBoxInformation);
        return;
    }
    if (id >= 500 && id <= 503) {
        changePage(*this, id);
        return;
    }
    if (!adoptExternal(event))
        return;
    // Handled before the comparison check below, so that 36 can also end a running comparison.
    switch (id) {
    case 36:
        compare();
        return;
    case 33:
        replayHistory(false);
        return;
    case 34:
        replayHistory(true);
        return;
    case 35:
        setA(*this);
        return;
    default:
        break;
    }
    if (comparison.active && editingControl(id))
        return;
    // Closes an open gesture so that the command becomes a history step of its own.
    finishHistory();
    const Values& v = model.values;
    switch (id) {
    case 10:
        toggle("enabled");
        return;
    case 20:
        previewShown = true;
        label(26, "收起预览");
        layout();
        refreshFrame();
        return;
    case 26:
        // The caption is chosen from the state before the flip on the next line.
        label(26, previewShown ? "展开取色预览" : "收起预览");
        previewShown = !previewShown;
        layout();
        return;
    case 27:
        rotationSet = true;
        rotation = (rotation + 1) % 4;
        rebuildPreview();
        return;
    case 28:
        rotationSet = true;
        rotation = 0;
        rebuildPreview();
        return;
    case 51:
        toggle(model.selected + "_enabled");
        return;
    case 64:
        undoGroupAndCommit(*this, model.selected);
        return;
    case 65:
        model.zero(model.selected);
        commit(Refresh::full, "");
        return;
    case 66:
        advancedShown = !advancedShown;
        refresh(true);
        return;
    case 80:
        toggle("degray_enabled");
        return;
    case 82:
        undoGroupAndCommit(*this, "degray");
        return;
    case 83:
        toggle("deyellow_enabled");
        return;
    case 86:
        undoGroupAndCommit(*this, "deyellow");
        return;
    case 87:
        toggle("uniform_enabled");
        return;
    case 89:
        undoGroupAndCommit(*this, "uniform");
        return;
    case 92:
        // Mode 0 means no style is chosen, so there is nothing to switch.
        if (v.at("look_mode") > 0)
            toggle("look_enabled");
        return;
    case 102: {
        static const char* const styles[] = {"warm", "cool", "pink"};
        const int mode = int(v.at("look_mode"));
        if (mode >= 1 && mode <= 3)
            undoGroupAndCommit(*this, styles[mode - 1]);
        return;
    }
    case 112:
        saveScheme();
        return;
    case 114: {
        auto* list = static_cast<QComboBox*>(h(113));
        const int index = list->currentIndex();
        // The list's order must match schemes.entries, as the row is used as an index; an empty
        // list gives -1.
        if (index >= 0 && std::size_t(index) < schemes.entries.size())
            restoreScheme(readScheme(schemes.entries[std::size_t(index)].path));
        return;
    }
    case 115:
        if (const std::string path = chooseFile(false); !path.empty())
            restoreScheme(readScheme(path));
        return;
    case 116:
        exportScheme();
        return;
    case 118:
        reload();
        return;
    default:
        break;
    }
    if (id >= 200 && id <= 215) {
        model.select(bands()[std::size_t(id - 200)].key);
        refresh(true);
        ensureVisible(c(50));
    } else if (id >= 300 && id <= 303)
        slotCommand(*this, id);
    else if (id >= 400 && id <= 403) {
        // Read before selectStyle runs, because v refers to the live model values and would show
        // the new mode afterwards.
        const double old = v.at("look_mode");
        selectStyle(model, id - 400, *styleSeen);
        commit(refreshFor("look_mode", old, id - 400), "");
    }
}

void Panel::error(const std::exception& e) const {
    // A failure to show the box is swallowed, so reporting one error does not raise another.
    try {
        subject.showBox(e.what(), kErrorCaption, kBoxWarning);
    } catch (...) {
    }
}

} // namespace orvane::panelui
