// orvane-setup: refuses any argument and a second instance, then shows the installer window with
// the payload this program carries and runs until the window closes.
#include "installer/panel_runtime.h"
#include "installer/payload_source.h"
#include "installer/setup_window.h"
#include "installer/single_instance.h"

#include "platform/qt_interface_language.h"
#include "shared/ledger/redirection_guard.h"

#include <QApplication>
#include <QMessageBox>

#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Norlite · Orvane — V4.9.10 安装器";

int refuse(const std::string& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QString::fromUtf8(kTitle), QString::fromStdString(text));
    box.exec();
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    orvane_redirection_guard::initialize();
    const int arguments = argc - 1; // before Qt takes its own options out of argv: anything given counts
    QApplication app(argc, argv);
    platform_qt::applyInterfaceLanguage();
    orvane_setup::SingleInstance instance;
    if (const std::string refusal = orvane_setup::startRefusal(instance.held(), arguments); !refusal.empty())
        return refuse(refusal, instance.held() ? QMessageBox::Critical : QMessageBox::Warning);

    orvane_setup::Setup setup;
    std::error_code error;
    const fs::path payload = orvane_setup::payloadFolder(fs::read_symlink("/proc/self/exe", error), ORVANE_BUILD_PAYLOAD_DIR);
    setup.resource = [payload](uint32_t id) { return orvane_setup::readPayloadResource(payload, id); };
    setup.probeRuntime = [] { return orvane_webview2::probeWebView2Runtime(); };
    int code = 0;
    {
        orvane_setup::SetupWindow window(setup);
        window.show();
        code = app.exec();
        setup.join();
    }
    // The lock file is this run's own: nothing of it stays once no run holds the lock.
    instance.removeLockFile();
    return code;
}
