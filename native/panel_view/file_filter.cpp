// The file-type text of the plug-in's file dialogs.
#include "panel_view/file_filter.h"

namespace panel_view {

QString fileFilter(const QString& label, QString patterns) {
    patterns.replace(';', ' ');
    const QString shown = QStringLiteral(" (") + patterns + QStringLiteral(")");
    return label.endsWith(shown) ? label : label + shown;
}

} // namespace panel_view
