#pragma once
// The installer's main window: the controls the procedures name, the menu of further actions and
// the host menu, the 100 ms timer that notices a finished worker, and the window side of the
// worker's messages. What it shows comes from buildScreen; it only publishes that.

#include "installer/card_layout.h"
#include "installer/setup_state.h"
#include "installer/view_state.h"
#include "platform/qt_window_corners.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace installer_ui {
class DrawnBar;
}

namespace orvane_setup {

class SetupWindow : public QWidget, public WindowLink {
public:
    explicit SetupWindow(Setup& setup);
    ~SetupWindow() override;

    // Questions and boxes; tests replace them with scripted answers.
    std::function<bool(const std::string& question, const std::string& button, int kind)> ask;
    std::function<void(const std::string& caption, const std::string& text)> inform;
    // An information box with Yes and No buttons: true for Yes.
    std::function<bool(const std::string& caption, const std::string& text)> askYesNo;
    // Opens the file manager on the folder holding a file: false when that cannot be done.
    std::function<bool(const std::filesystem::path& file)> revealFile;
    // The save dialog of the diagnostics export: the chosen path, or empty when cancelled.
    std::function<std::filesystem::path(const std::string& defaultName)> chooseExportPath;

    void post(Message message) override;
    bool confirm(const std::string& question, const std::string& button, int kind) override;

    // The command handler of the controls and menus (the control ids of the window).
    void command(int id);
    // Applies the state to the controls now.
    void refresh();

    const Screen& screen() const { return screen_; }
    const installer_ui::Layout& cardLayout() const { return layout_; }
    QPushButton* control(int id) const;
    QLabel* phaseBox() const { return phaseBox_; }
    QLabel* captionBox() const { return captionBox_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Setup& setup_;
    Screen screen_;
    QPushButton *targetBox_, *manualButton_, *installButton_, *closeButton_, *rescanButton_, *uninstallButton_,
        *exportButton_, *detailsButton_, *moreButton_;
    QComboBox* candidateBox_;
    QLabel *phaseBox_, *captionBox_;
    installer_ui::DrawnBar* progressBar_;
    installer_ui::Layout layout_;
    int scrollY_ = 0;
    orvane_window::Corners corners_;
    void applyCorners();
    QTimer* timer_;
    std::shared_ptr<bool> alive_;

    void handle(Message message);
    // Places the children for the current size, view and scroll position.
    void relayout();
    int dpi() const;
    void exportDiagnostics();
    void showDetails();
    void moreMenu();
    void pickObs();
};

} // namespace orvane_setup
