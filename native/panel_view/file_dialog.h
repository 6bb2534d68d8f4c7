#pragma once
// The file dialogs the plug-in asks the panel window to show (backups, screenshots): modal over
// the window, without an overwrite question (the plug-in only ever creates a chosen file new),
// answered with the chosen paths (none when cancelled).

#include <QJsonObject>

class QWidget;

// request: {"op": "dialog", "token", "kind": "open" | "openMany" | "save", "title", "label",
// "patterns" ("*.a;*.b"), "fileName", "folder" (where it opens; empty: the dialog's own choice)}.
// Returns {"ev": "dialog", "token", "paths": [...]}.
QJsonObject answerFileDialog(QWidget* owner, const QJsonObject& request);
