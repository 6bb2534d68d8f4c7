// The installer's main window on Qt Widgets.
#include "installer/setup_window.h"

#include "installer/candidate_check.h"
#include "installer/confirm_window.h"
#include "installer/diagnostics_export.h"
#include "installer/discovery.h"
#include "installer/drawn_controls.h"
#include "installer/paint_primitives.h"
#include "installer/unfinished_work.h"
#include "installer/window_paint.h"

#include "platform/qt_file_dialog.h"
#include "platform/qt_message_box.h"
#include "shared/diagnostics/report_file_name.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <chrono>
#include <future>

namespace orvane_setup {

using namespace installer_diagnostics;

namespace {

// Keeps the installer's window in step with the shared Setup state and turns clicks, menu picks
// and window events into calls on that state. Layout, measuring and focus find a child by its
// object name, the decimal control id, so one set of numbers links them to command. refresh takes
// a snapshot, builds a Screen from it, fills the controls and then calls relayout, which places
// them. Code on another thread comes in through post and confirm, which queue their work onto the
// window thread. While operationBusy is set, command, the menus and closeEvent let only a few
// actions through.
constexpr const char* kTitle = "Norlite · Orvane — V4.9.10 安装器";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Measures the window's controls with the installer's fonts.
class ControlMeasure : public installer_ui::TextMeasure {
public:
    explicit ControlMeasure(const QWidget& window) : window_(window) {}
    bool exists(int id) const override { return widget(id) != nullptr; }
    std::string text(int id, size_t maxChars) const override {
        // Stays empty when the id has no widget or the widget is neither a push button nor a
        // label.
        QString t;
        if (const auto* button = qobject_cast<const QPushButton*>(widget(id)))
            t = button->text();
        else if (const auto* label = qobject_cast<const QLabel*>(widget(id)))
            t = label->text();
        // The cut counts QString units before the conversion to UTF-8, so maxChars 3 turns "安装到
        // OBS" into "安装到", which is nine bytes long.
        return t.left(static_cast<int>(maxChars)).toStdString();
    }
    int width(installer_ui::Font font, const std::string& t) const override {
        return QFontMetrics(installer_ui::fontFor(font)).horizontalAdvance(q(t));
    }
    int wrappedHeight(installer_ui::Font font, const std::string& t, int w) const override {
        // The very tall rectangle leaves the width as the only limit on wrapping, and a width of
        // zero or less is measured as 1.
        return QFontMetrics(installer_ui::fontFor(font))
            .boundingRect(QRect(0, 0, std::max(w, 1), 100000), Qt::TextWordWrap, q(t))
            .height();
    }

private:
    const QWidget& window_;
    QWidget* widget(int id) const { return window_.findChild<QWidget*>(QString::number(id)); }
};

SetupWindow::SetupWindow(Setup& setup) : setup_(setup), alive_(std::make_shared<bool>(true)) {
    setWindowTitle(kTitle);
    // Without a system frame there is no title bar, so mousePressEvent has to start moves and
    // resizes, and buttons 27 and 28 minimise and close.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The client area is the design's 540 x 488 at the screen's DPI (the column's footer sits in its
    // last 44 pixels at that DPI), within the screen's work area.
    const auto S = [this](int n) { return installer_ui::scaled(n, dpi()); };
    QSize size(S(540), S(installer_ui::kDesignHeight));
    // Each dimension is cut on its own: a wanted 540 x 488 on a 1280 x 400 work area becomes 540 x
    // 400, and the hidden part is reached by scrolling.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
    setMinimumSize(S(340), S(260));
    installer_ui::drawState().dpi = dpi();
    // Reads screen_ at the moment it is called, so a caller gets the view of the latest refresh
    // and not the one from construction.
    const installer_ui::ViewSource view = [this]() -> const installer_ui::View& { return screen_.view; };
    const auto button = [this, &view](const char* text, int id) {
        auto* b = new installer_ui::DrawnButton(id, QString::fromUtf8(text), view, this);
        connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
        return b;
    };
    targetBox_ = button("正在查找 OBS…", 20);
    candidateBox_ = new QComboBox(this);
    candidateBox_->setObjectName(QStringLiteral("14"));
    candidateBox_->hide();
    // Qt sends activated for a user's pick but not for setCurrentIndex, so the selection made in
    // refresh does not come back through here. An index outside the candidates, or the one already
    // selected, is ignored.
    connect(candidateBox_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!setup_.operationBusy.load() && index >= 0 && static_cast<size_t>(index) < setup_.candidates.size() &&
            index != setup_.candidateIndex) {
            setup_.candidateIndex = index;
            selectCandidate(setup_, static_cast<size_t>(index));
        }
    });
    manualButton_ = button("选择 OBS…", 10);
    rescanButton_ = button("重新检测 OBS", 15);
    installButton_ = button("安装到 OBS", 11);
    phaseBox_ = new installer_ui::ElidingLabel(QString::fromUtf8("正在检测…"), this);
    phaseBox_->setObjectName(QStringLiteral("23"));
    // Plain text keeps characters such as angle brackets in a message from being read as markup.
    phaseBox_->setTextFormat(Qt::PlainText);
    progressBar_ = new installer_ui::DrawnBar(this);
    progressBar_->setObjectName(QStringLiteral("25"));
    captionBox_ = new installer_ui::ElidingLabel(this);
    captionBox_->setObjectName(QStringLiteral("26"));
    captionBox_->setTextFormat(Qt::PlainText);
    detailsButton_ = button("安装详情", 19);
    exportButton_ = button("导出诊断", 18);
    uninstallButton_ = button("卸载插件", 16);
    moreButton_ = button("更多", 24);
    closeButton_ = button("关闭", 13);
    // No pointer is kept for these two: the window owns them as their Qt parent, and relayout
    // reaches them by id.
    button("最小化", 27);
    button("关闭窗口", 28);
    corners_.initialize(this);
    applyCorners();
    // Sets a fixed near-black text colour, because the palette's own could be light under a dark
    // desktop theme.
    for (QLabel* label : {phaseBox_, captionBox_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(29, 29, 31));
        label->setPalette(palette);
    }

    ask = [this](const std::string& question, const std::string& label, int kind) {
        return installer_ui::confirm(this, question, label, kind);
    };
    inform = [this](const std::string& caption, const std::string& text) {
        QMessageBox::information(this, q(caption), q(text));
    };
    askYesNo = [this](const std::string& caption, const std::string& text) {
        // Only the Yes answer counts; whatever else the box returns becomes false.
        return platform_qt::showMessageBox(text, caption,
                                           {platform_qt::BoxIcon::Information, platform_qt::BoxButtons::YesNo},
                                           static_cast<QWidget*>(this)) ==
               platform_qt::BoxAnswer::Yes;
    };
    revealFile = [](const std::filesystem::path& file) { return platform_qt::revealInFileManager(file.string()); };
    chooseExportPath = [this](const std::string& defaultName) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // A cancelled dialog gives an empty string and so an empty path, which exportDiagnostics
        // takes as cancelled. With DontConfirmOverwrite an existing name comes back without a
        // question from the dialog.
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString::fromUtf8("保存诊断（不包含账号、密钥或个人路径）"), desktop + "/" + q(defaultName),
            QString::fromUtf8("诊断文件 (*.json)"), nullptr, QFileDialog::DontConfirmOverwrite);
        return std::filesystem::path(chosen.toStdString());
    };

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    // Each tick first tries to finish the operation. True stops the timer until a later refresh
    // sees a busy state; otherwise only a marquee bar needs the tick, since a bar with a position
    // is moved by refresh.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (setup_.finishOperation())
            timer_->stop();
        else if (screen_.marquee)
            progressBar_->tick();
    });
    // Published only after the controls, the hooks and the timer exist, because a message or
    // question that arrives over this link uses them.
    setup_.window = this;
    // What ended maintenance runs and cut-off deletes left goes as soon as the window opens, not
    // only with the next install or uninstall.
    clearEndedMaintenanceCopies();
    finishCutOffDeletes(setup_.env);
    setup_.event(start, passed);
    // Both actions stay off until the discovery posted below has run and its refresh decides what
    // is allowed.
    setup_.setEnabled(installButton, false);
    setup_.setEnabled(uninstallButton, false);
    // Queued rather than called, so the constructor can return before discovery starts in the
    // event loop.
    post(runDiscovery);
}

SetupWindow::~SetupWindow() {
    // A worker waiting in confirm checks this link every 100 ms and gives up with false once it is
    // null.
    setup_.window = nullptr;
    *alive_ = false;
}

void SetupWindow::post(Message message) {
    // The queued connection applies on the window thread too: handle runs after the current code
    // has returned to the event loop, never inside the caller.
    QMetaObject::invokeMethod(
        this, [this, message] { handle(message); }, Qt::QueuedConnection);
}

bool SetupWindow::confirm(const std::string& question, const std::string& button, int kind) {
    // On the window thread the question must be asked directly. A queued call could not run while
    // this same thread waited for its answer.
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
            // Only the tooltip changes for this message; no snapshot is taken and no layout pass
            // runs.
            detailsButton_->setToolTip(q(setup_.statusText()));
            break;
        case runDiscovery:
            refreshDiscovery(setup_);
            refresh();
            break;
        case askCloseObs:
            // post returns nothing, so the answer is left in obsPrompt: 2 when the user confirmed,
            // 3 when not.
            setup_.obsPrompt = ask("请先关闭 OBS\r\n\r\n检测到 OBS 正在运行。请保存场景后正常退出全部 OBS "
                                   "窗口，再点“确定”，安装会自动继续。",
                                   "确定", 1)
                                   ? 2
                                   : 3;
            break;
        }
    } catch (const std::exception& failure) {
        // Failures end here because this runs from Qt's event loop, which exceptions must not pass
        // through. The text of a WinError is reported as it stands; other exceptions get a general
        // first line before theirs.
        setup_.reportFailure(failure, dynamic_cast<const WinError*>(&failure)
                                          ? failure.what()
                                          : std::string("检查或文件操作失败。\r\n") + failure.what());
    }
}

void SetupWindow::refresh() {
    const ViewInputs in = snapshot(setup_);
    // Must come before relayout, which reads screen_.view. The texts below are also set first,
    // because ControlMeasure measures what the controls hold at that moment.
    screen_ = buildScreen(in);
    phaseBox_->setText(q(screen_.phase));
    captionBox_->setText(q(screen_.caption));
    targetBox_->setText(q(setup_.targetText));
    installButton_->setText(q(screen_.installText));
    closeButton_->setText(q(screen_.closeText));
    detailsButton_->setText(q(screen_.detailsText));
    progressBar_->setMarquee(screen_.marquee);
    // The value is capped before the cast, so 1200 becomes 1000. A marquee bar is held at 0, as
    // its movement comes from the timer's ticks.
    progressBar_->setPosition(screen_.marquee ? 0 : static_cast<int>(std::min<uint32_t>(screen_.barValue, 1000)));
    const bool busy = in.busy;
    for (QWidget* w : {static_cast<QWidget*>(manualButton_), static_cast<QWidget*>(rescanButton_),
                       static_cast<QWidget*>(candidateBox_)})
        w->setEnabled(!busy);
    // The screen can keep this button on during an operation, since command(13) then cancels the
    // wait for OBS.
    closeButton_->setEnabled(!busy || screen_.closeEnabled);
    installButton_->setEnabled(!busy && in.wantInstall && !in.completedView);
    uninstallButton_->setEnabled(!busy && in.wantUninstall);
    if (candidateBox_->count() != static_cast<int>(setup_.candidateLabels.size())) {
        candidateBox_->clear();
        for (const std::string& label : setup_.candidateLabels)
            candidateBox_->addItem(q(label));
    }
    if (setup_.candidateIndex >= 0)
        candidateBox_->setCurrentIndex(setup_.candidateIndex);
    // Starting a running QTimer restarts its interval, so without this check refreshes less than
    // 100 ms apart would keep putting off the tick that finishes the operation.
    if (busy && !timer_->isActive())
        timer_->start();
    relayout();
}

int SetupWindow::dpi() const {
    // At least 1, so that a reported DPI of zero never reaches the scaling.
    return std::max(logicalDpiX(), 1);
}

void SetupWindow::relayout() {
    installer_ui::DrawState& state = installer_ui::drawState();
    state.dpi = dpi();
    installer_ui::LayoutInput in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.dpi = state.dpi;
    in.view = screen_.view;
    in.scrollY = scrollY_;
    // Computes all placements first from the size, view, scroll offset and current control texts;
    // the loop below then applies them.
    layout_ = installer_ui::layout(in, ControlMeasure(*this));
    state.cardShadow = layout_.cardShadow;
    state.pillShadow = layout_.pillShadow;
    state.scrollX = 0;
    state.scrollY = scrollY_;
    for (const auto& [id, placement] : layout_.controls) {
        QWidget* w = findChild<QWidget*>(QString::number(id));
        if (!w)
            continue;
        // A control that the layout did not move keeps its geometry, though its visibility is
        // still set below.
        if (placement.moved)
            w->setGeometry(placement.rect.left, placement.rect.top, placement.rect.width(), placement.rect.height());
        if (auto* label = qobject_cast<QLabel*>(w); label && placement.style) {
            const installer_ui::TextStyle& style = *placement.style;
            const Qt::Alignment align = style.align == installer_ui::Align::left    ? Qt::AlignLeft
                                        : style.align == installer_ui::Align::right ? Qt::AlignRight
                                                                                    : Qt::AlignHCenter;
            label->setAlignment(align | Qt::AlignVCenter);
            // An ellipsis style keeps the label on one line to be shortened; the other styles
            // wrap.
            label->setWordWrap(!style.ellipsis);
            const QFont font = installer_ui::fontFor(style.font);
            if (label->font() != font)
                label->setFont(font);
        }
        w->setVisible(placement.shown);
    }
    // The tab order, first on top.
    QWidget* previous = nullptr;
    for (int id : layout_.tabOrder) {
        QWidget* w = findChild<QWidget*>(QString::number(id));
        if (!w)
            continue;
        // Links each control to the last one found, so a missing id leaves no gap: for 20, 99, 11
        // without a 99, the order runs from 20 to 11.
        if (previous)
            setTabOrder(previous, w);
        else
            w->raise();
        previous = w;
    }
    // A focused control that went away hands the focus on.
    QWidget* focused = focusWidget();
    const auto candidate = [this](int id) {
        // Id 0 means no control and yields an unusable candidate. isVisibleTo asks whether the
        // control would show once the window does, so the test also works before the window is on
        // screen.
        QWidget* w = id ? findChild<QWidget*>(QString::number(id)) : nullptr;
        return installer_ui::FocusCandidate{id, w && w->isVisibleTo(this) && w->isEnabled()};
    };
    // Focus on nothing, or on something that is not a direct child, counts as usable; only a
    // hidden or disabled child of this window gives its focus up.
    const bool usable =
        !focused || focused->parentWidget() != this || (focused->isVisibleTo(this) && focused->isEnabled());
    if (const int next =
            installer_ui::focusAfterLayout(usable, candidate(screen_.view.primary), candidate(screen_.view.secondary),
                                           candidate(installer_ui::control::menu)))
        findChild<QWidget*>(QString::number(next))->setFocus();
    update();
}

void SetupWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    installer_ui::paint(p, rect(), screen_.view, layout_);
}

void SetupWindow::applyCorners() {
    corners_.update();
    // Setup holds a copy of the mode and result, so both are taken again after every update.
    setup_.cornerMode = corners_.mode();
    setup_.cornerResult = corners_.result();
}

void SetupWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event covers minimising, maximising and restoring.
    if (event->type() == QEvent::WindowStateChange)
        applyCorners();
}

void SetupWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyCorners();
    // Positions run from 0 to one less than the scaled design height, so to 487 for a height of
    // 488. The offset is clamped before relayout, because a window that grew may no longer allow
    // the old one.
    const installer_ui::ScrollBar bar{scrollY_, 0, height(),
                                      installer_ui::scaled(installer_ui::kDesignHeight, dpi()) - 1};
    scrollY_ = installer_ui::clampScroll(bar, scrollY_);
    relayout();
}

void SetupWindow::wheelEvent(QWheelEvent* event) {
    const installer_ui::ScrollBar bar{scrollY_, 0, height(),
                                      installer_ui::scaled(installer_ui::kDesignHeight, dpi()) - 1};
    // Only the sign of the turn is passed on: a delta of 120 gives 0 and -120 gives 1, whatever
    // the distance.
    const int next = installer_ui::scrollTarget(bar, event->angleDelta().y() <= 0 ? 1u : 0u, dpi());
    if (next != scrollY_) {
        scrollY_ = next;
        relayout();
    }
    event->accept();
}

void SetupWindow::mousePressEvent(QMouseEvent* event) {
    // Null until the native window exists, and the system move and resize below need it.
    QWindow* handle = windowHandle();
    if (event->button() != Qt::LeftButton || !handle) {
        QWidget::mousePressEvent(event);
        return;
    }
    switch (installer_ui::hitTest(event->pos().x(), event->pos().y(), width(), isMaximized(), dpi())) {
    case installer_ui::Hit::caption:
        handle->startSystemMove();
        break;
    case installer_ui::Hit::top:
        handle->startSystemResize(Qt::TopEdge);
        break;
    case installer_ui::Hit::topLeft:
        handle->startSystemResize(Qt::TopEdge | Qt::LeftEdge);
        break;
    case installer_ui::Hit::topRight:
        handle->startSystemResize(Qt::TopEdge | Qt::RightEdge);
        break;
    case installer_ui::Hit::client:
        QWidget::mousePressEvent(event);
        break;
    }
}

QPushButton* SetupWindow::control(int id) const {
    // Gives null for an id whose widget is not a push button, such as the label 23.
    return findChild<QPushButton*>(QString::number(id));
}

void SetupWindow::command(int id) {
    try {
        // Minimising and closing come before the busy check. Closing is still guarded, because
        // close() goes through closeEvent, which refuses during an operation.
        if (id == installer_ui::control::minimise) {
            showMinimized();
            return;
        }
        if (id == installer_ui::control::closeWindow) {
            close();
            return;
        }
        const bool busy = setup_.operationBusy.load();
        // During an operation only cancelling the wait, the export, the details and the menu work.
        // Other ids are dropped here, so a menu entry picked after work began cannot start a
        // second operation.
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
            // A finished view starts no further install, even if the command arrives by another
            // way than the disabled button.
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
    // The window stays open even when the wait is being cancelled; it has to be closed again once
    // the operation has ended.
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
    if (!result.ok) {
        inform("诊断未保存", result.message);
        return;
    }
    // The file manager is asked only after a Yes, and the second box appears only if it then
    // fails.
    if (askYesNo("诊断已保存", "诊断文件已保存并核对完整。可将此文件发给售后排查。\n\n是否打开文件所在文件夹？") &&
        !revealFile(path))
        inform("诊断已保存", "文件已保存，但无法打开所在文件夹。请在刚才选择的位置查找。");
}

void SetupWindow::moreMenu() {
    QMenu menu(this);
    // The style draws the menu's border inside its panel, under the items; the drawn last item is
    // a widget painted over the panel, so the items are kept inside that border.
    const int border = std::max(1, menu.style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu));
    menu.setContentsMargins(border, border, border, border);
    // Read once for the entries' enabled state. The menu runs its own event loop, so the state can
    // change while it is open, and command checks it again.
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
    // The destructive last item is drawn by the installer itself, in red.
    auto* uninstall = new QWidgetAction(&menu);
    uninstall->setData(16);
    auto* item = new installer_ui::DrawnMenuItem(QString::fromUtf8("卸载插件"), uninstall, &menu);
    item->setEnabled(!busy && setup_.wantUninstall.load());
    uninstall->setEnabled(item->isEnabled());
    uninstall->setDefaultWidget(item);
    menu.addAction(uninstall);
    // Set by the action's own signal, so a pick of the drawn item is noticed even if exec returns
    // no action for it.
    bool uninstallChosen = false;
    QObject::connect(uninstall, &QAction::triggered, &menu, [&uninstallChosen] { uninstallChosen = true; });
    QAction* chosen = menu.exec(moreButton_->mapToGlobal(moreButton_->rect().bottomLeft()));
    if (uninstallChosen)
        command(16);
    else if (chosen)
        command(chosen->data().toInt());
}

void SetupWindow::pickObs() {
    if (setup_.operationBusy.load() || setup_.completedView || setup_.candidates.empty())
        return;
    QMenu menu(this);
    if (!setup_.candidateLabels.empty()) {
        // At most 100 entries, so their ids run from 1000 to 1099 and cannot meet the 15 of the
        // rescan entry.
        for (size_t i = 0; i < setup_.candidateLabels.size() && i < 100; ++i) {
            QAction* action = menu.addAction(q(setup_.candidateLabels[i]));
            action->setCheckable(true);
            action->setChecked(static_cast<int>(i) == setup_.candidateIndex);
            action->setData(static_cast<int>(1000 + i));
        }
    } else {
        // Without labels the first candidate is shown alone and checked; the guard above ensures
        // there is one. Picking it changes nothing, because the selection below requires labels.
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
    // Id 1002 gives index 2. The range is checked against the candidates as they are now, since
    // the list may have changed while the menu was open.
    if (!setup_.candidateLabels.empty() && index != setup_.candidateIndex && index >= 0 &&
        static_cast<size_t>(index) < setup_.candidates.size()) {
        setup_.candidateIndex = index;
        selectCandidate(setup_, static_cast<size_t>(index));
        refresh();
    }
}

} // namespace orvane_setup
