#pragma once
// A native panel opened on a real filter inside the headless OBS host, with Qt offscreen, a
// private customer folder and a recording message-box presenter; synthetic mouse and keyboard
// input delivered to the panel's widgets.

#include "core_fixture.h"
#include "render_fixture.h"
#include "temp_folder.h"

#include "native_panel/panel.h"

#include <QPoint>

#include <memory>
#include <string>

namespace orvane::test {

class PanelHost {
public:
    PanelHost();
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // The open panel; only while it is open.
    orvane::panelui::Panel& panel();
    bool open() const { return !panel_.expired(); }
    orvane::panelui::Control& control(int id) { return panel().c(id); }
    std::shared_ptr<orvane::Session> session;
    FilteredPicture& filtered() { return *picture_; }
    RecordingPresenter& boxes() { return boxes_; }
    const std::filesystem::path& home() const { return home_.path(); }

    double setting(const char* key) const;
    // A change made outside the panel (OBS's properties, the web panel).
    void changeOutside(const char* key, double value);

    // Input to a control's widget, in its own pixels.
    void press(int id, QPoint at);
    void move(int id, QPoint at);
    void release(int id, QPoint at);
    void click(int id);
    void key(int id, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(int id, const std::string& text);
    void focus(int id);
    // The x of a value on a slider track.
    int trackX(int id, double value);
    // The text a control shows.
    std::string text(int id);
    // Runs posted events (deferred deletions included).
    static void settle();

private:
    TempFolder home_{"orvane-native-panel"};
    std::string previousConfig_;
    bool hadConfig_ = false;
    RecordingPresenter boxes_;
    std::unique_ptr<FilteredPicture> picture_;
    std::weak_ptr<orvane::panelui::Panel> panel_;
};

} // namespace orvane::test
