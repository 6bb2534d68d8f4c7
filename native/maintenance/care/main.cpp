// orvane-care, the maintenance program: no window of its own, message boxes only, one thread.
#include "maintenance/boxes/helper_box.h"
#include "maintenance/care/care_entry.h"
#include "platform/qt_interface_language.h"
#include "shared/ledger/redirection_guard.h"

#include <QApplication>

#include <sys/prctl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Started from a verified descriptor, the process is named after the descriptor; the helper
    // guards of the installer and of this program find it by its own name.
    ::prctl(PR_SET_NAME, "orvane-care", 0, 0, 0);
    orvane_redirection_guard::initialize(); // its outcome never stops the program
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::unique_ptr<QApplication> app;
    if (!std::getenv(orvane_helper::kTestBoxesVariable)) {
        app = std::make_unique<QApplication>(argc, argv);
        platform_qt::applyInterfaceLanguage();
    }
    return orvane_care::runCare(arguments, orvane_helper::programPresenter());
}
