#include "platform/qt_interface_language.h"

#include "platform/qt_ui_font.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform_qt {

bool applyInterfaceLanguage() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    QApplication::setFont(withUiFamilies(QApplication::font()));
    // Owned by the application, so it lives as long as the texts it translates.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace platform_qt
