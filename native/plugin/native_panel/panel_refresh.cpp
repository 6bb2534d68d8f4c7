// How the native panel shows its model and the filter's state.
#include "native_panel/panel.h"
#include "native_panel/panel_texts.h"

#include "gates/host_check.h"
#include "studio/settings/bands.h"
#include "studio/settings/colour.h"

#include <QLineEdit>

#include <chrono>
#include <cmath>

namespace orvane::panelui {

namespace {

// Absolute values keep opposite offsets from cancelling: hue -10 and saturation 10 count as 20,
// not 0.
double offsetsOf(const Model& model, const std::string& key) {
    return std::abs(model.values.at(key + "_hue")) + std::abs(model.values.at(key + "_saturation")) +
           std::abs(model.values.at(key + "_lightness"));
}

TargetFacts targetFacts(const Panel& panel) {
    TargetFacts facts;
    facts.active = panel.selectedActive();
    facts.lowChroma = panel.custom() && lowChroma(panel.target());
    facts.offsets = offsetsOf(panel.model, panel.model.selected);
    return facts;
}

// Controls that showEditing() switches on unconditionally outside a comparison. An id whose state
// depends on the model, such as 92 or 114, must not be listed here, or that state would be
// overridden.
constexpr int kEditingEnabled[] = {10, 20, 64, 65, 51, 80, 83, 87, 82, 86, 89, 102, 111, 112, 113, 118, 115, 116};

} // namespace

// Milliseconds on a clock that never runs backwards or follows changes of the system time. Use it
// only for comparing moments, as with noticeUntil; it is not a time of day.
uint64_t steadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool Panel::gradeInForce() const {
    return model.values.at("enabled") != 0 && model.values.at("global_intensity") > 0;
}

// The target's own switch is not enough: the master switch must be on and the global intensity
// above zero as well.
bool Panel::selectedActive() const {
    return gradeInForce() && model.values.at(model.selected + "_enabled") != 0;
}

bool Panel::custom() const {
    return model.selected.rfind("custom", 0) == 0;
}

// A band has a fixed swatch; any other selection takes its colour from the model. at() throws if
// the selection is neither a band nor has a colour value.
uint32_t Panel::target() const {
    for (const Band& band : bands())
        if (band.key == model.selected)
            return band.swatch;
    return uint32_t(model.values.at(model.selected + "_color"));
}

// Sets text from code. A number box keeps its text in the line edit, every other kind in
// control.text, which needs a repaint. Equal text returns early, as QLineEdit::setText() would
// move the cursor and clear the undo history.
void Panel::programmaticText(Control& control, const QString& text) {
    if (control.type == ControlType::Edit) {
        auto* box = static_cast<QLineEdit*>(control.widget);
        if (box->text() == text)
            return;
        // setText() emits textChanged(), so the flag stays raised during the call to mark the
        // change as coming from code.
        const RaisedFlag programmatic(settingText);
        box->setText(text);
        return;
    }
    if (control.text == text)
        return;
    control.text = text;
    if (control.widget)
        control.widget->update();
}

void Panel::label(int id, const std::string& text) {
    Control& control = c(id);
    const QString wanted = QString::fromStdString(text);
    const QString before =
        control.type == ControlType::Edit ? static_cast<QLineEdit*>(control.widget)->text() : control.text;
    programmaticText(control, wanted);
    // layout() measures the text of 117 on page 3, so a new text there needs a new layout. During
    // refresh() this is held back by updating, and a full refresh lays out once at its end.
    if (before != wanted && id == 117 && page == 3 && !updating && body)
        layout();
}

void Panel::checked(int id, const std::string& caption, bool on) {
    Control& control = c(id);
    // Compared before the fields are overwritten. programmaticText() repaints only when the
    // caption changes, so a changed switch state asks for its own repaint. The first call always
    // counts as a change because switchable is still false.
    const bool same = control.switchable && control.on == on;
    control.switchable = true;
    control.on = on;
    programmaticText(control, QString::fromStdString(switchCaption(caption, on)));
    if (!same && control.widget)
        control.widget->update();
}

// A slider is a group of four controls sharing one key: for 60 they are 60, 2060, 3060 and 4060.
// All four must exist, since c() throws for a missing one.
void Panel::setKey(int id, const std::string& key) {
    for (const int part : {id, id + 2000, id + 3000, id + 4000})
        c(part).key = key;
}

void Panel::enableSlider(int id, bool enable) {
    for (const int part : {id, id + 2000, id + 3000, id + 4000})
        h(part)->setEnabled(enable);
}

namespace {

// The selected target's line, switch, sliders bound to its keys and hint.
void showTarget(Panel& panel) {
    const Values& v = panel.model.values;
    const std::string& key = panel.model.selected;
    panel.label(50, targetLine(key, panel.target()));
    panel.checked(51, "启用当前色", v.at(key + "_enabled") != 0);
    const std::pair<int, const char*> sliders[] = {
        {60, "_hue"},      {61, "_saturation"},    {62, "_lightness"},      {67, "_width"},
        {68, "_softness"}, {69, "_sat_tolerance"}, {70, "_light_tolerance"}};
    // The same sliders serve every target by changing keys: with custom2 selected, slider 60 edits
    // custom2_hue. This has to happen before showValues(), which fills the number boxes by key.
    for (const auto& [id, suffix] : sliders)
        panel.setKey(id, key + suffix);
    const bool active = panel.selectedActive();
    // For a custom colour of low chroma the hue and saturation sliders are switched off, while
    // lightness remains available.
    const bool grey = panel.custom() && lowChroma(panel.target());
    panel.enableSlider(60, !grey && active);
    panel.enableSlider(61, !grey && active);
    panel.enableSlider(62, active);
    panel.label(63, fullHint(orvane_host::renderAllowed(), targetFacts(panel)));
    panel.label(66, panel.advancedShown ? "收起取色高级范围" : "展开取色高级范围");
    panel.label(26, panel.previewShown ? "收起取色静帧（保留画面）" : "展开取色静帧");
    for (const int id : {67, 68, 69, 70})
        panel.enableSlider(id, active);
}

void showCorrections(Panel& panel) {
    const Values& v = panel.model.values;
    const bool inForce = panel.gradeInForce();
    panel.checked(80, "去灰 / 通透度", v.at("degray_enabled") != 0);
    panel.checked(83, "人物去黄", v.at("deyellow_enabled") != 0);
    panel.checked(87, "匀肤 / 肤色色差", v.at("uniform_enabled") != 0);
    // A correction's slider needs both its own switch and the grade in force. Sliders 84 and 85
    // share one switch.
    panel.enableSlider(81, inForce && v.at("degray_enabled") != 0);
    panel.enableSlider(84, inForce && v.at("deyellow_enabled") != 0);
    panel.enableSlider(85, inForce && v.at("deyellow_enabled") != 0);
    panel.enableSlider(88, inForce && v.at("uniform_enabled") != 0);
}

void showWhiteStyle(Panel& panel) {
    const Values& v = panel.model.values;
    const int mode = int(v.at("look_mode"));
    const bool lookEnabled = v.at("look_enabled") != 0;
    panel.checked(92, "白感", lookEnabled);
    panel.h(92)->setEnabled(mode > 0);
    panel.label(103, styleHint(mode, lookEnabled));
    // Without a style there is no key to bind, so sliders 100 and 101 keep their last ones. The
    // return also keeps the index below from going negative.
    if (mode <= 0)
        return;
    static const char* const names[] = {"warm", "cool", "pink"};
    // Modes start at 1: mode 2 picks cool and binds cool_strength and cool_temperature. Anything
    // above 3 is treated as 3.
    const std::string style = names[std::min(mode, 3) - 1];
    panel.setKey(100, style + "_strength");
    panel.setKey(101, style + "_temperature");
    const bool editable = panel.gradeInForce() && lookEnabled;
    panel.enableSlider(100, editable);
    panel.enableSlider(101, editable);
}

// Number boxes (unless being typed in), slot tooltips, and a repaint of everything.
void showValues(Panel& panel) {
    const Values& v = panel.model.values;
    // A focused box is skipped so that a refresh cannot replace what the user is typing. Boxes
    // without a key, or with a key the model lacks, keep their text.
    for (const auto& control : panel.controls)
        if (control->type == ControlType::Edit && !control->key.empty() && !control->focused()) {
            const auto found = v.find(control->key);
            if (found != v.end())
                panel.programmaticText(*control, QString::fromStdWString(formatNumeric(found->second)));
        }
    for (int slot = 1; slot <= 4; ++slot) {
        // Slots count from 1, their controls are 300 to 303 and occupied counts from 0, hence the
        // two different shifts.
        const uint32_t colour = uint32_t(v.at("custom" + std::to_string(slot) + "_color"));
        panel.h(299 + slot)
            ->setToolTip(QString::fromStdString(slotTip(slot, panel.model.occupied[std::size_t(slot - 1)], colour)));
    }
    for (const auto& control : panel.controls)
        if (control->widget)
            control->widget->update();
}

// While A is written every editing control is off; otherwise they are on again.
void showEditing(Panel& panel) {
    // Must run after the functions that enable sliders from the model, because it switches them
    // off again for the comparison. Returning here keeps the code below from undoing that.
    if (panel.comparison.active) {
        for (const auto& control : panel.controls)
            if (editingControl(control->id))
                control->widget->setEnabled(false);
        panel.label(63, kCompareHint);
        return;
    }
    for (const int id : kEditingEnabled)
        panel.h(id)->setEnabled(true);
    // This one depends on there being at least one scheme, so it is kept out of the unconditional
    // list.
    panel.h(114)->setEnabled(!panel.schemes.entries.empty());
    panel.enableSlider(11, true);
    // Both ends of each range are included, and h() throws if any id in between does not exist.
    for (const auto& [first, last] : {std::pair{200, 215}, std::pair{300, 303}, std::pair{400, 403}})
        for (int id = first; id <= last; ++id)
            panel.h(id)->setEnabled(true);
    panel.h(21)->setEnabled(true);
}

} // namespace

// The order matters. showTarget() and showWhiteStyle() bind keys before showValues() reads them,
// showTarget() replaces the hint left by refreshStatus(), and showEditing() has the last word on
// that hint during a comparison. Without full, controls keep their places.
void Panel::refresh(bool full) {
    {
        // The flag drops at the end of this inner block, before layout(), and holds back the
        // layouts that label() would otherwise start.
        const RaisedFlag writing(updating);
        checked(10, "总调色", model.values.at("enabled") != 0);
        refreshIdentity();
        refreshStatus();
        showTarget(*this);
        showCorrections(*this);
        showWhiteStyle(*this);
        showValues(*this);
        showEditing(*this);
        refreshWorkflow();
    }
    if (full)
        layout();
}

// The light path for one changed value: only controls bound to the key are touched, with no
// layout. Unlike showValues(), it goes by numeric.active rather than focus when deciding whether a
// number box may be rewritten.
void Panel::refreshValue(const std::string& key) {
    Timed timed(refreshTimes);
    for (const auto& control : controls) {
        if (control->key != key)
            continue;
        if (control->type == ControlType::Edit && !control->numeric.active)
            programmaticText(*control, QString::fromStdWString(formatNumeric(model.values.at(key))));
        else if (control->type == ControlType::Slider)
            control->widget->update();
    }
    // The underscore belongs to the test, so a key whose name merely begins with the same letters
    // does not match. A match repaints 52 and the swatch of the selected band or slot.
    if (key.rfind(model.selected + "_", 0) == 0) {
        h(52)->update();
        for (std::size_t i = 0; i < bands().size(); ++i)
            if (bands()[i].key == model.selected)
                h(200 + int(i))->update();
        // The slot number is the last character of the name: custom3 gives 299 + 3 = 302. This
        // holds only for single-digit slots.
        if (custom())
            h(299 + (model.selected.back() - '0'))->update();
    }
    refreshStatus();
}

void Panel::refreshWorkflow() {
    const bool comparing = comparison.active;
    h(33)->setEnabled(!comparing && history.canUndo());
    h(34)->setEnabled(!comparing && history.canRedo());
    h(35)->setEnabled(!comparing);
    label(36, comparing ? "返回工作 B" : "对比基准 A");
    // An empty saved is tested first, so it is never dereferenced. Otherwise the current model is
    // compared with the saved parameters, and undoing back to them shows as same again.
    const SavedState state = !saved                                                            ? SavedState::never
                             : EditHistory::equalParameters(*saved, EditSnapshot::from(model)) ? SavedState::same
                                                                                               : SavedState::changed;
    label(37, workflowLine(comparing, schemeName, state));
}

void Panel::refreshWindowTitle() {
    // titleText remembers what was set, so frequent status refreshes do not touch the window.
    // Without a window it stays unchanged and a later call can still set the title.
    if (titleText == kPanelTitle || !window)
        return;
    titleText = kPanelTitle;
    window->setWindowTitle(QString::fromStdString(titleText));
}

void Panel::refreshStatus() {
    refreshWindowTitle();
    refreshWorkflow();
    // When the host refuses rendering, both lines say so and the method ends without asking the
    // subject, so renderStatus keeps its earlier value.
    if (!orvane_host::renderAllowed()) {
        label(12, "宿主不支持 · 软件诊断");
        label(63, kHostRefusedHint);
        return;
    }
    renderStatus = subject.renderStatus();
    StatusFacts facts;
    facts.filterEnabled = filterEnabled;
    facts.renderStatus = renderStatus->outcome;
    facts.comparing = comparison.active;
    facts.gradeInForce = gradeInForce();
    label(12, statusLine(facts));
    // The render road publishing the change that made an input stale must not wipe the notice
    // that says so before the streamer could read it.
    if (steadyMs() >= noticeUntil)
        label(63, valueHint(targetFacts(*this)));
}

void Panel::refreshIdentity() {
    const SubjectIdentity now = subject.identity();
    // An empty identityText marks the first call, which must write the line even if the names
    // equal the defaults.
    if (now.sourceName != identity.sourceName || now.filterName != identity.filterName || identityText.empty()) {
        identityText = "来源：" + now.sourceName + "  ｜  滤镜：" + now.filterName;
        label(2, identityText);
        h(2)->setToolTip(QString::fromStdString(identityText));
    }
    // Worked out before filterEnabled is overwritten, while refreshStatus() runs after it, because
    // that method reads the new value.
    const bool changed = now.filterEnabled != filterEnabled;
    identity = now;
    filterEnabled = now.filterEnabled;
    if (changed)
        refreshStatus();
}

// Drops the old frame and everything made from it before asking for a new one, so no outdated
// picture stays on show. The view remains empty until rebuildPreview() runs with a new frame.
void Panel::refreshFrame() {
    frame.reset();
    preview.reset();
    previewImage = QImage();
    frameRequest = subject.requestFrame();
    frameHintAt = steadyMs();
    label(23, "正在获取处理前静帧… 请确保此来源正在 OBS 输出中渲染。");
    h(21)->update();
}

// Always starts from the untouched frame, so a new rotation replaces the previous one instead of
// adding to it. Without a frame the preview is simply left empty.
void Panel::rebuildPreview() {
    preview.reset();
    previewImage = QImage();
    if (!frame)
        return;
    preview = std::make_shared<Frame>(rotatePreview(*frame, rotation));
    const int W = int(preview->width), H = int(preview->height);
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            // Pixels are four bytes each in rows without padding: at width 100, x 5 and y 2 start
            // at byte 820.
            const uint8_t* s = &preview->pixels[(std::size_t(y) * std::size_t(W) + std::size_t(x)) * 4];
            // Squares of 12 pixels: x 12, y 0 gives an odd sum and 38, while x 12, y 12 gives an
            // even one and 54.
            const int g = ((x / 12 + y / 12) % 2 == 0) ? 54 : 38;
            const int a = s[3];
            // Blends by alpha over the checkerboard, since the RGB32 image keeps no transparency.
            // Alpha 255 gives the channel and 0 the board; channel 200 at alpha 128 over 54 gives
            // 127.
            const auto over = [&](int channel) { return (g * (255 - a) + channel * a) / 255; };
            line[x] = qRgb(over(s[0]), over(s[1]), over(s[2]));
        }
    }
    previewImage = image;
    label(23, previewHint(rotation, rotationSet, frame->rotation >= 0));
    h(21)->update();
}

} // namespace orvane::panelui
