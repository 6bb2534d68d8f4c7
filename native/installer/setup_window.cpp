// The installer's main window on Qt Widgets.
#include "installer/setup_window.h"

#include "installer/candidate_check.h"
#include "installer/diagnostics_export.h"
#include "installer/discovery.h"

#include "shared/diagnostics/report_file_name.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <future>

namespace orvane_setup {

using namespace installer_diagnostics;

namespace {

constexpr const char* kTitle = "Norlite · Orvane — V4.9.10 安装器";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

SetupWindow::SetupWindow(Setup& setup) : setup_(setup), alive_(std::make_shared<bool>(true)) {
    setWindowTitle(kTitle);
    resize(540, 488);
    setMinimumSize(340, 260);
    auto* layout = new QVBoxLayout(this);
    const auto button = [this, layout](const char* text, int id) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
        layout->addWidget(b);
        return b;
    };
    headline_ = new QLabel(this);
    layout->addWidget(headline_);
    targetBox_ = button("正在查找 OBS…", 20);
    candidateBox_ = new QComboBox(this);
    candidateBox_->hide();
    layout->addWidget(candidateBox_);
    connect(candidateBox_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!setup_.operationBusy.load() && index >= 0 && static_cast<size_t>(index) < setup_.candidates.size() &&
            index != setup_.candidateIndex) {
            setup_.candidateIndex = index;
            selectCandidate(setup_, static_cast<size_t>(index));
        }
    });
    manualButton_ = button("选择 OBS…", 10);
    rescanButton_ = button("重新检测 OBS", 15);
    rescanButton_->hide();
    installButton_ = button("安装到 OBS", 11);
    phaseBox_ = new QLabel(QString::fromUtf8("正在检测…"), this);
    phaseBox_->setTextFormat(Qt::PlainText);
    layout->addWidget(phaseBox_);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 1000);
    progressBar_->setTextVisible(false);
    progressBar_->hide();
    layout->addWidget(progressBar_);
    captionBox_ = new QLabel(this);
    captionBox_->setTextFormat(Qt::PlainText);
    captionBox_->setWordWrap(true);
    layout->addWidget(captionBox_);
    footnote_ = new QLabel(this);
    layout->addWidget(footnote_);
    detailsButton_ = button("安装详情", 19);
    exportButton_ = button("导出诊断", 18);
    uninstallButton_ = button("卸载插件", 16);
    uninstallButton_->hide();
    moreButton_ = button("更多", 24);
    closeButton_ = button("关闭", 13);

    ask = [this](const std::string& question, const std::string& label, int) {
        QMessageBox box(QMessageBox::Question, kTitle, q(question), QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton(q(label), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QString::fromUtf8("取消"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.exec();
        return box.clickedButton() == yes;
    };
    inform = [this](const std::string& caption, const std::string& text) {
        QMessageBox::information(this, q(caption), q(text));
    };
    chooseExportPath = [this](const std::string& defaultName) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString::fromUtf8("保存诊断（不包含账号、密钥或个人路径）"), desktop + "/" + q(defaultName),
            QString::fromUtf8("诊断文件 (*.json)"), nullptr, QFileDialog::DontConfirmOverwrite);
        return std::filesystem::path(chosen.toStdString());
    };

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (setup_.finishOperation())
            timer_->stop();
        else if (screen_.marquee)
            progressBar_->update();
    });
    setup_.window = this;
    setup_.event(start, passed);
    setup_.setEnabled(installButton, false);
    setup_.setEnabled(uninstallButton, false);
    post(runDiscovery);
}

SetupWindow::~SetupWindow() {
    setup_.window = nullptr;
    *alive_ = false;
}

void SetupWindow::post(Message message) {
    QMetaObject::invokeMethod(
        this, [this, message] { handle(message); }, Qt::QueuedConnection);
}

bool SetupWindow::confirm(const std::string& question, const std::string& button, int kind) {
    if (QThread::currentThread() == thread())
        return ask(question, button, kind);
    // From the worker: the question runs on the window thread; the worker waits, but gives up
    // with "no" once the window is gone.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    QMetaObject::invokeMethod(
        this, [this, answer, question, button, kind] { answer->set_value(ask(question, button, kind)); },
        Qt::QueuedConnection);
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!setup_.window.load())
            return false;
    return result.get();
}

void SetupWindow::handle(Message message) {
    try {
        switch (message) {
        case stateChanged:
            refresh();
            break;
        case statusChanged:
            detailsButton_->setToolTip(q(setup_.statusText()));
            break;
        case runDiscovery:
            refreshDiscovery(setup_);
            refresh();
            break;
        case askCloseObs:
            setup_.obsPrompt = ask("请先关闭 OBS\r\n\r\n检测到 OBS 正在运行。请保存场景后正常退出全部 OBS "
                                   "窗口，再点“确定”，安装会自动继续。",
                                   "确定", 1)
                                   ? 2
                                   : 3;
            break;
        }
    } catch (const std::exception& failure) {
        setup_.reportFailure(failure, dynamic_cast<const WinError*>(&failure)
                                          ? failure.what()
                                          : std::string("检查或文件操作失败。\r\n") + failure.what());
    }
}

void SetupWindow::refresh() {
    const ViewInputs in = snapshot(setup_);
    screen_ = buildScreen(in);
    const installer_ui::View& v = screen_.view;
    headline_->setText(q(v.title));
    footnote_->setText(q(v.footnote));
    phaseBox_->setText(q(screen_.phase));
    captionBox_->setText(q(screen_.caption));
    targetBox_->setText(q(setup_.targetText));
    installButton_->setText(q(screen_.installText));
    closeButton_->setText(q(screen_.closeText));
    detailsButton_->setText(q(screen_.detailsText));
    progressBar_->setVisible(screen_.showBar);
    if (screen_.marquee)
        progressBar_->setRange(0, 0);
    else {
        progressBar_->setRange(0, 1000);
        progressBar_->setValue(static_cast<int>(std::min<uint32_t>(screen_.barValue, 1000)));
    }
    const bool busy = in.busy;
    for (QWidget* w : {static_cast<QWidget*>(manualButton_), static_cast<QWidget*>(rescanButton_),
                       static_cast<QWidget*>(candidateBox_)})
        w->setEnabled(!busy);
    closeButton_->setEnabled(!busy || screen_.closeEnabled);
    installButton_->setEnabled(!busy && in.wantInstall && !in.completedView);
    uninstallButton_->setEnabled(!busy && in.wantUninstall);
    uninstallButton_->setVisible(in.wantUninstall);
    if (candidateBox_->count() != static_cast<int>(setup_.candidateLabels.size())) {
        candidateBox_->clear();
        for (const std::string& label : setup_.candidateLabels)
            candidateBox_->addItem(q(label));
    }
    candidateBox_->setVisible(!setup_.candidateLabels.empty() && !in.completedView);
    if (setup_.candidateIndex >= 0)
        candidateBox_->setCurrentIndex(setup_.candidateIndex);
    if (busy && !timer_->isActive())
        timer_->start();
}

QPushButton* SetupWindow::control(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

void SetupWindow::command(int id) {
    try {
        const bool busy = setup_.operationBusy.load();
        if (busy) {
            if (id == 13 && setup_.waitingForObs.load()) {
                setup_.cancelWait = true;
                setup_.setStatus("正在取消等待…");
            } else if (id == 18)
                exportDiagnostics();
            else if (id == 19)
                showDetails();
            else if (id == 24)
                moreMenu();
            return;
        }
        switch (id) {
        case 10:
        case 15:
            refreshDiscovery(setup_);
            break;
        case 11:
            if (!setup_.completedView)
                setup_.startOperation(false);
            break;
        case 13:
            close();
            break;
        case 16:
            setup_.startOperation(true);
            break;
        case 18:
            exportDiagnostics();
            break;
        case 19:
            showDetails();
            break;
        case 20:
            pickObs();
            break;
        case 24:
            moreMenu();
            break;
        default:
            break;
        }
        refresh();
    } catch (const std::exception& failure) {
        setup_.reportFailure(failure, dynamic_cast<const WinError*>(&failure)
                                          ? failure.what()
                                          : std::string("检查或文件操作失败。\r\n") + failure.what());
    }
}

void SetupWindow::closeEvent(QCloseEvent* event) {
    if (!setup_.operationBusy.load()) {
        event->accept();
        return;
    }
    event->ignore();
    if (setup_.waitingForObs.load()) {
        setup_.cancelWait = true;
        setup_.setStatus("正在取消等待…");
    } else {
        setup_.setStatus("正在安装或恢复文件，请等待当前步骤完成后关闭。诊断仍可导出。");
    }
}

void SetupWindow::showDetails() {
    const std::string status = setup_.statusText();
    inform("安装详情", status.empty() ? "暂时没有详细信息。" : status);
}

void SetupWindow::exportDiagnostics() {
    setup_.event(exportFile, started);
    const std::string name = orvane_diagnostic::fileName("安装诊断", orvane_diagnostic::localNow());
    const std::filesystem::path path = chooseExportPath(name);
    if (path.empty()) {
        setup_.event(exportFile, cancelled);
        return;
    }
    const ExportResult result = writeDiagnostics(setup_, path);
    if (result.ok)
        inform("诊断已保存", "诊断文件已保存并核对完整。可将此文件发给售后排查。");
    else
        inform("诊断未保存", result.message);
}

void SetupWindow::moreMenu() {
    QMenu menu(this);
    const bool busy = setup_.operationBusy.load();
    const auto add = [&](const char* text, int id, bool enabled) {
        QAction* action = menu.addAction(QString::fromUtf8(text));
        action->setEnabled(enabled);
        action->setData(id);
    };
    add("安装详情", 19, true);
    add("重新检测 OBS", 15, !busy);
    add("选择 OBS…", 20, !setup_.candidates.empty() && !busy && !setup_.completedView);
    add("导出诊断", 18, true);
    menu.addSeparator();
    add("卸载本机共享插件", 16, !busy && setup_.wantUninstall.load());
    if (QAction* chosen = menu.exec(moreButton_->mapToGlobal(moreButton_->rect().bottomLeft())))
        command(chosen->data().toInt());
}

void SetupWindow::pickObs() {
    if (setup_.operationBusy.load() || setup_.completedView || setup_.candidates.empty())
        return;
    QMenu menu(this);
    if (!setup_.candidateLabels.empty()) {
        for (size_t i = 0; i < setup_.candidateLabels.size() && i < 100; ++i) {
            QAction* action = menu.addAction(q(setup_.candidateLabels[i]));
            action->setCheckable(true);
            action->setChecked(static_cast<int>(i) == setup_.candidateIndex);
            action->setData(static_cast<int>(1000 + i));
        }
    } else {
        QAction* action =
            menu.addAction(q("OBS " + setup_.candidates[0].version + " · " + setup_.candidates[0].root.string()));
        action->setCheckable(true);
        action->setChecked(true);
        action->setData(1000);
    }
    menu.addSeparator();
    menu.addAction(QString::fromUtf8("重新检测 OBS"))->setData(15);
    QAction* chosen = menu.exec(targetBox_->mapToGlobal(targetBox_->rect().bottomLeft()));
    if (!chosen)
        return;
    const int id = chosen->data().toInt();
    if (id == 15) {
        command(15);
        return;
    }
    const int index = id - 1000;
    if (!setup_.candidateLabels.empty() && index != setup_.candidateIndex && index >= 0 &&
        static_cast<size_t>(index) < setup_.candidates.size()) {
        setup_.candidateIndex = index;
        selectCandidate(setup_, static_cast<size_t>(index));
        refresh();
    }
}

} // namespace orvane_setup
