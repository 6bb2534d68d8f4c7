#include "platform/qt_dialog_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QWidget>

#include <array>
#include <utility>

namespace platform_qt {
namespace {

// Loaded once and never installed into the application.
const QTranslator* qtTranslation() {
    static const QTranslator* const translation = [] {
        auto* translator = new QTranslator; // kept for the process's life; never installed
        if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
            delete translator;
            return static_cast<QTranslator*>(nullptr);
        }
        return translator;
    }();
    return translation;
}

// The translation contexts whose texts the standard boxes and dialogs show.
constexpr std::array<const char*, 5> kContexts = {"QPlatformTheme", "QFileDialog", "QMessageBox", "QDialogButtonBox",
                                                  "QFileSystemModel"};

// Texts that stand in when Qt's translation file is missing.
const std::array<std::pair<const char*, const char*>, 16> kFallbacks = {{
    {"&Yes", "是(&Y)"},
    {"&No", "否(&N)"},
    {"OK", "确定"},
    {"&OK", "确定"},
    {"Cancel", "取消"},
    {"&Cancel", "取消"},
    {"Retry", "重试"},
    {"Save", "保存"},
    {"&Save", "保存(&S)"},
    {"Open", "打开"},
    {"&Open", "打开(&O)"},
    {"Look in:", "查找范围："},
    {"File &name:", "文件名称(&N)："},
    {"Files of type:", "文件类型："},
    {"Show Details...", "显示细节..."},
    {"Hide Details...", "隐藏细节..."},
}};

QString fallbackFor(const QString& source) {
    for (const auto& [english, chinese] : kFallbacks)
        if (source == QLatin1String(english))
            return QString::fromUtf8(chinese);
    return {};
}

// The Chinese of an English Qt text shown on a box or dialog; the text itself when none is known.
QString chineseOf(const QString& text) {
    if (text.isEmpty())
        return text;
    if (const QTranslator* translation = qtTranslation()) {
        const QByteArray source = text.toUtf8();
        for (const char* context : kContexts) {
            const QString found = translation->translate(context, source.constData());
            if (!found.isEmpty())
                return found;
        }
    }
    const QString fallback = fallbackFor(text);
    return fallback.isEmpty() ? text : fallback;
}

void translateTexts(QWidget& root) {
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        button->setText(chineseOf(button->text()));
        button->setToolTip(chineseOf(button->toolTip()));
    }
    for (QLabel* label : root.findChildren<QLabel*>())
        label->setText(chineseOf(label->text()));
    for (QAction* action : root.findChildren<QAction*>()) {
        action->setText(chineseOf(action->text()));
        action->setToolTip(chineseOf(action->toolTip()));
    }
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        widget->setAccessibleName(chineseOf(widget->accessibleName()));
        widget->setAccessibleDescription(chineseOf(widget->accessibleDescription()));
    }
}

// The file list's column titles and its type column come from the file system model; this view
// of it gives them in Chinese and passes everything else (the names above all) through.
class ChineseFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const QVariant value = QIdentityProxyModel::headerData(section, orientation, role);
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || value.type() != QVariant::String)
            return value;
        return chineseOf(value.toString());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const QVariant value = QIdentityProxyModel::data(index, role);
        if (index.column() != kTypeColumn || role != Qt::DisplayRole || value.type() != QVariant::String)
            return value;
        const QString type = value.toString();
        const QString chinese = chineseOf(type);
        if (chinese != type || !type.endsWith(QLatin1String(" File")))
            return chinese;
        // "json File": the suffix and Qt's "%1 File".
        const QString pattern = chineseOf(QStringLiteral("%1 File"));
        return pattern.contains(QLatin1String("%1")) ? pattern.arg(type.left(type.size() - 5)) : type;
    }

private:
    static constexpr int kTypeColumn = 2; // name, size, type, date modified
};

} // namespace

void speakChinese(QMessageBox& box) {
    translateTexts(box);
}

void speakChinese(QFileDialog& dialog) {
    // Kept in the dialog's options, so they hold for a native dialog too.
    const bool saving = dialog.acceptMode() == QFileDialog::AcceptSave;
    dialog.setLabelText(QFileDialog::LookIn, chineseOf(QStringLiteral("Look in:")));
    dialog.setLabelText(QFileDialog::FileName, chineseOf(QStringLiteral("File &name:")));
    dialog.setLabelText(QFileDialog::FileType, chineseOf(QStringLiteral("Files of type:")));
    dialog.setLabelText(QFileDialog::Accept, chineseOf(saving ? QStringLiteral("&Save") : QStringLiteral("&Open")));
    dialog.setLabelText(QFileDialog::Reject, chineseOf(QStringLiteral("Cancel")));
    // A native dialog has no widgets of Qt's and speaks the desktop's language.
    if (!dialog.proxyModel())
        dialog.setProxyModel(new ChineseFileList(&dialog));
    translateTexts(dialog);
}

} // namespace platform_qt
