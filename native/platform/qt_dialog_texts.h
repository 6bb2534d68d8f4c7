#pragma once
// Qt's own Simplified Chinese texts on one message box or file dialog that a plug-in raises inside
// a host whose application carries no Chinese translation of Qt (OBS installs only its own): the
// box's or dialog's English Qt texts (buttons, labels, tool tips, menu entries, column titles) are
// looked up in Qt's translation file, as the programs that install it show them, and set on that
// box or dialog alone, so nothing of the host's application changes. Without the file, fixed
// texts stand in for the buttons and labels.

class QFileDialog;
class QMessageBox;

namespace platform_qt {

// Call after the box's buttons are made and before it is shown.
void speakChinese(QMessageBox& box);
// Call after the dialog's mode, filters and options are set and before it is shown.
void speakChinese(QFileDialog& dialog);

} // namespace platform_qt
