// orvane-renew, the update program: whatever its command line, it shows one error box saying
// that the update did not happen and that updates come from the full installer, and exits 1.
#include "maintenance/boxes/helper_box.h"
#include "maintenance/renew/renew_report.h"
#include "platform/qt_interface_language.h"
#include "shared/ledger/redirection_guard.h"

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <stdexcept>

int main(int argc, char** argv) {
    orvane_redirection_guard::initialize(); // its outcome does not matter here
    std::unique_ptr<QApplication> app;
    if (!std::getenv(orvane_helper::kTestBoxesVariable)) {
        app = std::make_unique<QApplication>(argc, argv);
        platform_qt::applyInterfaceLanguage();
    }
    std::string text;
    try {
        throw std::runtime_error("请使用完整安装器更新。");
    } catch (const std::exception& e) {
        text = orvane_update::reportText(e.what());
    }
    platform_qt::BoxStyle style;
    style.icon = platform_qt::BoxIcon::Error;
    orvane_helper::programPresenter()({text, orvane_update::helperTitle, style});
    return 1;
}
