// The native panel on a real filter in the headless OBS host.
#include "panel_host.h"

#include "core/session/session_native_panel.h"
#include "native_panel/panel_registry.h"
#include "native_panel/panels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::test {

namespace {

// Runs a real panel on a real filter for the tests and turns their calls into Qt events and
// settings reads. The constructor needs its order: the application, the private config folder, the
// plugin, the filtered picture, then the panel on that picture's session. Input methods find a
// widget by control id and deliver events through send, which also runs what the event posted. The
// host keeps only a weak pointer to the panel, so open() turns false as soon as the panel is
// really gone.
QApplication& app() {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "test_native_panel_obs";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        // Qt picks its platform while the application is constructed, so this must come first.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *instance;
}

void send(QWidget* widget, QEvent& event) {
    QApplication::sendEvent(widget, &event);
    PanelHost::settle();
}

} // namespace

PanelHost::PanelHost() {
    app();
    // An unset variable and an empty one are different, so the destructor needs the flag as well
    // as the old value.
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
        hadConfig_ = true;
        previousConfig_ = config;
    }
    setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
    loadPluginWithProjectData();
    picture_ = std::make_unique<FilteredPicture>(sweepPicture(32, 16), SettingValues{});
    obs_source_set_name(picture_->source, "摄像头");
    obs_source_set_name(picture_->filter, "调色");
    session = picture_->object().session;
    if (!session->bindParent())
        throw std::runtime_error("the filter has no parent");
    if (!orvane::openPanel(session))
        throw std::runtime_error("the panel did not open");
    panel_ = orvane::panelui::openedPanel(session.get());
    QApplication::setActiveWindow(panel().window);
    settle();
}

// Panels close and their deferred deletions run while the filter still exists; the filter goes
// next, and the environment is restored last.
PanelHost::~PanelHost() {
    panel_.reset();
    orvane::closePanels();
    settle();
    picture_.reset();
    if (hadConfig_)
        setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

orvane::panelui::Panel& PanelHost::panel() {
    const auto open = panel_.lock();
    if (!open)
        throw std::logic_error("the panel is closed");
    return *open; // the registry holds it while it is open
}

void PanelHost::settle() {
    // Without a running event loop processEvents leaves deferred deletions waiting, so they are
    // sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

double PanelHost::setting(const char* key) const {
    // This call hands out a counted reference, which must be released after the value is read.
    obs_data_t* settings = obs_source_get_settings(picture_->filter);
    const double value = obs_data_get_double(settings, key);
    obs_data_release(settings);
    return value;
}

void PanelHost::changeOutside(const char* key, double value) {
    // Only one key is filled in; obs_source_update merges it into the settings and leaves the
    // others alone.
    obs_data_t* change = obs_data_create();
    obs_data_set_double(change, key, value);
    obs_source_update(picture_->filter, change);
    obs_data_release(change);
}

void PanelHost::press(int id, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(control(id).widget, event);
}

void PanelHost::move(int id, QPoint at) {
    // A move has no button of its own, but the left one is listed as held, which makes it a drag.
    QMouseEvent event(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    send(control(id).widget, event);
}

void PanelHost::release(int id, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    send(control(id).widget, event);
}

void PanelHost::click(int id) {
    const QPoint centre = control(id).widget->rect().center();
    press(id, centre);
    // The press may have closed the panel or removed the widget, so both are looked up again
    // before the release.
    if (open() && control(id).widget)
        release(id, centre);
}

void PanelHost::key(int id, int key, Qt::KeyboardModifiers modifiers) {
    QWidget* widget = control(id).widget;
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    send(widget, down);
    // After a key such as Escape the saved widget pointer may dangle; it is used again only if the
    // panel and control are still there.
    if (!open() || !control(id).widget)
        return;
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    send(widget, up);
}

void PanelHost::focus(int id) {
    control(id).widget->setFocus(Qt::OtherFocusReason);
    settle();
}

// Replaces the text of an Edit control one character at a time. Nothing is committed until the
// caller sends Return or moves the focus.
void PanelHost::type(int id, const std::string& text) {
    focus(id);
    auto* box = static_cast<QLineEdit*>(control(id).widget);
    box->selectAll();
    for (const QChar ch : QString::fromStdString(text)) {
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        send(box, down);
    }
}

// Maps a value to a pixel between the two insets. With an inset of 8, a width of 216 and a range
// of 0 to 100, 35 gives 8 + 0.35 * 200 = 78. The range must not be empty.
int PanelHost::trackX(int id, double value) {
    const auto& c = control(id);
    const int inset = orvane::panelui::scaled(panel().dpi, 8);
    const double fraction = (value - c.min) / (c.max - c.min);
    return inset + int(std::lround(fraction * (c.widget->width() - 2 * inset)));
}

std::string PanelHost::text(int id) {
    const auto& c = control(id);
    // What has been typed lives in the line edit itself, so c.text is not used for this type.
    if (c.type == orvane::panelui::ControlType::Edit)
        return static_cast<QLineEdit*>(c.widget)->text().toStdString();
    return c.text.toStdString();
}

} // namespace orvane::test
