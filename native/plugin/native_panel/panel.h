#pragma once
// One open native colour panel: the filter it edits, the top-level window with its scroll body
// and three panes, every control, the working model (B) with its history and the A of the A/B
// comparison, and what the panel last showed. Lives on OBS's UI thread only; the registry in
// panels.cpp holds it while its window is open.

#include "native_panel/edit_history.h"
#include "native_panel/numeric_editing.h"
#include "native_panel/pane_layout.h"
#include "native_panel/panel_controls.h"
#include "native_panel/panel_subject.h"
#include "native_panel/refresh.h"
#include "native_panel/timing_ring.h"
#include "studio/schemes/scheme_store.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollBar;
class QTimer;

namespace orvane::panelui {

class Panel;

// Raises a flag for the length of a scope and then puts back what it held.
class RaisedFlag {
public:
    explicit RaisedFlag(bool& flag) : flag_(flag), before_(flag) { flag = true; }
    ~RaisedFlag() { flag_ = before_; }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    bool& flag_;
    bool before_;
};

struct Control {
    Panel* panel = nullptr;
    int id = 0;
    ControlType type = ControlType::Text;
    int pane = 0;
    QWidget* widget = nullptr;
    Rect rect;
    bool placed = true;
    bool hover = false;
    bool pressed = false;
    bool switchable = false;
    bool on = false;
    bool invalid = false;
    std::string key;
    double min = 0;
    double max = 100;
    int axis = -1;
    QString text; // own-drawn controls and buttons
    std::optional<EditorEvent> inputEvent;
    NumericEditState numeric;
    NumericActivation activation;
    int stepKey = 0;
    // Slider gradient cache: the pixels and what they were made for.
    QImage trackPixels;
    std::string trackFor;

    bool enabled() const { return widget && widget->isEnabled(); }
    bool focused() const { return widget && widget->hasFocus(); }
};

class Panel {
public:
    explicit Panel(PanelSubject subject);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // --- lifecycle (panel_window.cpp) ---
    // Builds the window and every control, fills the scheme list, refreshes and starts the poll.
    void create(unsigned dpi, const QRect& workArea);
    void onClose();       // the user or the program asked the window to close
    void destroyWindow(); // the window goes; `self` is released
    void poll();          // the 150 ms timer
    void changeDpi(unsigned newDpi);
    void logSummary() const; // timing lines at destruction

    // --- controls and placement (panel_placement.cpp) ---
    Control& add(const ControlEntry& entry);
    Control& c(int id);
    QWidget* h(int id);
    QFont font(int id) const;
    void makeFonts();
    void layout();
    void placeControls(std::optional<Pane> pane);
    QWidget* paneWindow(Pane pane) const;
    int paneOffset(Pane pane) const;
    void scrollTo(int offset, Pane pane);
    void updateScroll(Pane pane);
    void ensureVisible(Control& control);
    void wheel(Pane pane, int delta);
    const PaneGeometry* paneGeometry(Pane pane) const;

    // --- commands (panel_commands.cpp) ---
    void command(int id, const EditorEvent& event);
    void setValue(Control& control, double value, const EditorEvent& event);
    void toggle(const std::string& key);
    int editValue(Control& box);
    void pick(int x, int y, const EditorEvent& event);
    void commit(Refresh kind, const std::string& key);
    bool adoptExternal(const std::optional<EditorEvent>& event = std::nullopt);
    void replayHistory(bool redo);
    void beginHistory();
    void finishHistory();
    bool endComparison(bool refreshAfterwards);
    void compare();
    void error(const std::exception& e) const;
    void beginNumericStep(Control& button, int startKey);
    void activateNumericStep(Control& button);
    EditorEvent event() const { return EditorEvent{revision, model.selected}; }

    // --- refresh (panel_refresh.cpp) ---
    void refresh(bool full);
    void refreshValue(const std::string& key);
    void refreshWorkflow();
    void refreshStatus();
    void refreshWindowTitle();
    void refreshIdentity();
    void refreshFrame();
    void rebuildPreview();
    void label(int id, const std::string& text);
    void programmaticText(Control& control, const QString& text);
    void checked(int id, const std::string& caption, bool on);
    void setKey(int id, const std::string& key);
    void enableSlider(int id, bool enable);
    bool selectedActive() const;
    bool custom() const;
    uint32_t target() const;
    bool gradeInForce() const;

    // --- customer schemes (panel_schemes.cpp) ---
    void reload();
    std::string chooseFile(bool exportFile);
    void restoreScheme(const Scheme& scheme);
    void saveScheme();
    void exportScheme();

    // --- fields ---
    std::shared_ptr<Panel> self;
    PanelSubject subject;
    QWidget* window = nullptr;
    QWidget* body = nullptr;
    std::array<QWidget*, 3> panes{};
    std::array<QScrollBar*, 4> scrollBars{}; // body, then panes 1 to 3
    QTimer* timer = nullptr;
    std::array<QFont, 4> fonts; // normal, small, section, title
    unsigned dpi = 96;
    std::array<int, 4> wheelRest{};
    int page = 0;
    std::array<int, 4> pageScroll{};
    std::array<int, 3> paneScroll{};
    bool previewShown = true;
    bool advancedShown = false;
    Geometry geometry;
    bool updating = false;
    bool filterEnabled = true;
    bool settingText = false;
    SubjectIdentity identity;
    std::string identityText;
    std::string titleText;
    TimingRing inputTimes, refreshTimes, layoutTimes, paintTimes, applyTimes;
    std::array<bool, 3>* styleSeen = nullptr;
    Model model;
    EditHistory history;
    BaselineComparison comparison;
    EditSnapshot committed;
    std::optional<EditSnapshot> saved;
    std::string schemeName = "当前 OBS 参数";
    bool replaying = false;
    bool polling = false; // a poll is on the stack (a box it shows runs the event loop)
    std::optional<SubjectRenderStatus> renderStatus;
    uint64_t revision = 0;
    uint64_t frameRequest = 0;
    uint64_t frameHintAt = 0;
    uint64_t noticeUntil = 0; // a notice on the hint line stands until then (steadyMs)
    std::shared_ptr<const Frame> frame;
    std::shared_ptr<Frame> preview;
    QImage previewImage;
    int rotation = 0;
    bool rotationSet = false;
    int pickX = 0;
    int pickY = 0;
    std::vector<std::unique_ptr<Control>> controls;
    Store store;
    StoreList schemes;
};

// Steady-clock milliseconds.
uint64_t steadyMs();

// Sets every white-style flag of the panel's filter.
void markStylesSeen(Panel& panel);

} // namespace orvane::panelui
