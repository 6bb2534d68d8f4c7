#pragma once
// The installer's main window: the controls the procedures name, the menu of further actions and
// the host menu, the 100 ms timer that notices a finished worker, and the window side of the
// worker's messages. What it shows comes from buildScreen; it only publishes that.

#include "installer/setup_state.h"
#include "installer/view_state.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace orvane_setup {

class SetupWindow : public QWidget, public WindowLink {
public:
    explicit SetupWindow(Setup& setup);
    ~SetupWindow() override;

    // Questions and boxes; tests replace them with scripted answers.
    std::function<bool(const std::string& question, const std::string& button, int kind)> ask;
    std::function<void(const std::string& caption, const std::string& text)> inform;
    // The save dialog of the diagnostics export: the chosen path, or empty when cancelled.
    std::function<std::filesystem::path(const std::string& defaultName)> chooseExportPath;

    void post(Message message) override;
    bool confirm(const std::string& question, const std::string& button, int kind) override;

    // The command handler of the controls and menus (the control ids of the window).
    void command(int id);
    // Applies the state to the controls now.
    void refresh();

    const Screen& screen() const { return screen_; }
    QPushButton* control(int id) const;
    QLabel* phaseBox() const { return phaseBox_; }
    QLabel* captionBox() const { return captionBox_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Setup& setup_;
    Screen screen_;
    QPushButton *targetBox_, *manualButton_, *installButton_, *closeButton_, *rescanButton_, *uninstallButton_,
        *exportButton_, *detailsButton_, *moreButton_;
    QComboBox* candidateBox_;
    QLabel *headline_, *phaseBox_, *captionBox_, *footnote_;
    QProgressBar* progressBar_;
    QTimer* timer_;
    std::shared_ptr<bool> alive_;

    void handle(Message message);
    void exportDiagnostics();
    void showDetails();
    void moreMenu();
    void pickObs();
};

} // namespace orvane_setup
