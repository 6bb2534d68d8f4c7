// orvane-setup: refuses any argument and a second instance, then shows the installer window with
// the payload this program carries and runs until the window closes.
#include "installer/panel_runtime.h"
#include "installer/setup_window.h"
#include "installer/single_instance.h"

#include "platform/qt_ui_font.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/redirection_guard.h"

#include <QApplication>
#include <QMessageBox>

#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Norlite · Orvane — V4.9.10 安装器";

// The payload folder: <prefix>/share/orvane-setup/payload beside <prefix>/bin/orvane-setup, or in
// the build tree the build's own files.
fs::path payloadFile(uint32_t id) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path installed = self.parent_path().parent_path() / "share/orvane-setup/payload";
    for (size_t row = 0; row < orvane_install::targets.size(); ++row) {
        if (orvane_install::targets[row].resourceId != id)
            continue;
        const fs::path relative = orvane_install::targetPath(row);
        if (fs::is_directory(installed, error))
            return installed / relative;
#ifdef ORVANE_BUILD_MODULE_DIR
        return relative.begin()->string() == "data" ? fs::path(ORVANE_BUILD_DATA_DIR) / relative.filename()
                                                    : fs::path(ORVANE_BUILD_MODULE_DIR) / relative.filename();
#endif
    }
    return {};
}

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
    QApplication::setFont(platform_qt::withUiFamilies(QApplication::font()));
    orvane_setup::SingleInstance instance;
    if (const std::string refusal = orvane_setup::startRefusal(instance.held(), arguments); !refusal.empty())
        return refuse(refusal, instance.held() ? QMessageBox::Critical : QMessageBox::Warning);

    orvane_setup::Setup setup;
    setup.resource = [](uint32_t id) {
        const fs::path file = payloadFile(id);
        if (file.empty() || !fs::exists(file))
            throw orvane_setup::WinError("安装资源缺失，请重新取得完整安装包。");
        try {
            return orvane_install::readBytes(file);
        } catch (const std::exception&) {
            throw orvane_setup::WinError("安装资源无法读取。");
        }
    };
    setup.probeRuntime = [] { return orvane_webview2::probeWebView2Runtime(); };
    int code = 0;
    {
        orvane_setup::SetupWindow window(setup);
        window.show();
        code = app.exec();
        setup.join();
    }
    return code;
}
