#pragma once
// Stand-in for the windows' interface face "Microsoft YaHei UI": the CJK-capable face the setup
// script installs, asked for by name, then faces of the same kind a machine may have instead.
// Every window of the project draws its text in this face, so Chinese reads the same everywhere
// and no other font a machine happens to have changes how a window looks.

#include <QFont>
#include <QStringList>

namespace platform_qt {

// The faces in the order asked for: the installed one first.
QStringList uiFontFamilies();

// The interface face at `pixels` pixels (weight normal; callers set what differs).
QFont uiFont(int pixels);

// `font` (its size and weight kept) in the interface face: for a program's own application font,
// which its menus and message boxes use.
QFont withUiFamilies(QFont font);

} // namespace platform_qt
