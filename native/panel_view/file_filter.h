#pragma once
// The file-type text of a file dialog the plug-in asks for: the label, then its patterns in
// brackets, unless the label already ends with them.

#include <QString>

namespace panel_view {

// patterns: "*.a;*.b" (shown as "*.a *.b").
QString fileFilter(const QString& label, QString patterns);

} // namespace panel_view
