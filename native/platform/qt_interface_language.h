#pragma once
// Stand-in for the system's own Chinese interface of standard dialogs: a program that shows Qt
// widgets speaks Simplified Chinese in Qt's own texts too (the buttons of its message boxes, the
// labels and titles of its file dialogs) from Qt's translations (Debian's qttranslations5-l10n),
// and draws its text in the interface face (qt_ui_font.h) rather than whichever CJK face the
// system prefers for Chinese.

namespace platform_qt {

// Call once, after the program's QApplication is made and before its first window: installs Qt's
// Simplified Chinese translation into the application and sets its font to the interface face.
// Returns whether the translation was found; without it Qt's texts stay English and nothing else
// changes.
bool applyInterfaceLanguage();

} // namespace platform_qt
