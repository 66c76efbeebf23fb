// The window's contact with the outside: commands from other programs, the
// notification-area icon, the hot key, dropped files, moving and snapping the
// window, and the policy for errors that escape a handler.
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"

#include "platform/CommandChannel.h"
#include "platform/HotKey.h"
#include "platform/MprisPlayer.h"
#include "app/ImageBox.h"
#include "app/StartOptions.h"
#include "view/PageControl.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <utility>
#include <QLoggingCategory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcCommands, "reader.commands", QtWarningMsg)

namespace app {

QString TReaderForm::TrayTipText(const QString &title)
{
    // The tip holds 63 characters; a longer title ends in "...".
    if (title.size() <= 63)
        return title;
    return title.left(60) + QStringLiteral("...");
}

void TReaderForm::SetAppTitle(const QString &title)
{
    if (title == windowTitle())
        return;
    setWindowTitle(title);
    if (TrayIcon)
        TrayIcon->setToolTip(TrayTipText(title));
}

void TReaderForm::OnCommand(int id)
{
    if (!platform::CommandChannel::IsAllowedCommand(id))
        return; // anything else is ignored
    qCDebug(lcCommands) << "command" << id;
    // While the window starts or a book loads (the load lets events through),
    // a command waits for the end: shown early, the window would never lay
    // out the book; a dialog or a second load would run inside the first.
    // The same while a dialog or a message box of ours is open: a command
    // would open another one inside it, or change what the dialog is for.
    // Closing is the exception once the window is up (it ends the load, and
    // the dialog), and so is bringing the window forward.
    const bool modal = QApplication::activeModalWidget() != nullptr;
    // A close while a box is open is taken at once, also during start-up:
    // the box may be waiting for a person who is not there.
    if (id == 40001 && modal) {
        CloseFromOutside();
        emit CommandHandled(id);
        return;
    }
    if (!FormReady || (Loading && id != 40001) || (modal && id != 40000)) {
        constexpr int MaxPending = 64;
        if (PendingCommands.size() < MaxPending)
            PendingCommands.append(id);
        if (PendingCommands.size() == 1)
            QTimer::singleShot(100, this, Guard([this] {
                const QList<int> ids = std::exchange(PendingCommands, {});
                for (int pending : ids)
                    OnCommand(pending);
            }));
        return;
    }
    switch (id) {
    case 40000:
        show();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
        break;
    case 40001:
        CloseFromOutside();
        break;
    case 40029:
        OpenBookFile_Click();
        break;
    case 40044:
        PrevPage_Click();
        break;
    case 40045:
        SpeakClick();
        break;
    case 40046:
        SpeakDblClick();
        break;
    case 40047:
        StopAtSentence();
        break;
    case 40048:
        NextPage_Click();
        break;
    default:
        return; // anything else is ignored
    }
    emit CommandHandled(id);
}

void TReaderForm::CloseFromOutside()
{
    // Every box and dialog open is answered as cancelled; whatever waited
    // for it sees a refusal, and no new one opens while the window closes.
    Closing = true;
    for (int i = 0; i < 32; ++i) {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(box))
            dialog->reject();
        else
            box->close();
        if (QApplication::activeModalWidget() == box)
            box->hide();
    }
    RunGuarded([this] { FormClose(); });
    close();
    QCoreApplication::quit();
}

void TReaderForm::OpenHandedFile(const QString &path)
{
    qCDebug(lcCommands) << "open" << path;
    // Like a command, a hand-over waits for start-up, a load or an open
    // dialog to end: a load in the middle of those would be lost or nested.
    if (!FormReady || Loading || QApplication::activeModalWidget()) {
        QTimer::singleShot(100, this, Guard([this, path] { OpenHandedFile(path); }));
        return;
    }
    // The second start checked the path; it may have gone since.
    if (QFileInfo(path).isFile()) {
        if (PadMode)
            LoadPadFile(path);
        else
            LoadBook(path, true);
    }
    OnCommand(40000);
}

platform::MediaState TReaderForm::MediaState() const
{
    platform::MediaState m;
    // A recording is no playback.
    m.Reading = Reading->CurrentState() == session::ReadingSession::State::Reading;
    m.HasText = PadMode || !Book.BookFile().isEmpty();
    if (PadMode) {
        m.Title = windowTitle();
    } else if (!Book.BookFile().isEmpty()) {
        m.Title = QFileInfo(Book.BookFile()).fileName();
        m.File = Book.BookFile();
    }
    return m;
}

void TReaderForm::ConnectPlayer(platform::MprisPlayer *player)
{
    connect(player, &platform::MprisPlayer::Command, this, Guard([this](int id) { OnPlayerCommand(id); }));
    connect(player, &platform::MprisPlayer::OpenFile, this,
        Guard([this](const QString &path) { OpenHandedFile(path); }));
    connect(this, &TReaderForm::MediaStateChanged, player, &platform::MprisPlayer::Refresh);
    // Reading started, ended or became a recording: the player hears of it
    // from the reading session itself.
    connect(Reading, &session::ReadingSession::StateChanged, player, &platform::MprisPlayer::Refresh);
}

void TReaderForm::OnPlayerCommand(int id)
{
    if (Reading->PlayerMayAct(id))
        OnCommand(id);
}

// The texts keep the program's CR line breaks; a label breaks lines at LF.
bool TReaderForm::AskContinue(const QString &text)
{
    if (Closing)
        return true; // nobody answers while the window closes

    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tessavon Reader"), shown,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ErrorBox"));
    return box.exec() == QMessageBox::Yes;
}

void TReaderForm::ShowMessage(const QString &text)
{
    if (Closing)
        return; // nobody reads it while the window closes

    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox::information(this, QStringLiteral("Tessavon Reader"), shown);
}

void TReaderForm::OnExcept(const QString &message)
{
    if (message.contains(QLatin1String("77E7A75E")) || message.contains(QLatin1String("77E7A922")))
        return;
    const QString text = Msg(QStringLiteral("Msg_ErrorQuestion")).replace(QLatin1String("%1"), message);
    if (AskContinue(text))
        return;
    if (HotKeyGrab)
        HotKeyGrab->Unregister();
    TrayRemove();
    TerminateProcess();
}

// ---- notification-area icon ------------------------------------------------

void TReaderForm::TrayAdd()
{
    if (!TrayIcon) {
        TrayIcon = new QSystemTrayIcon(windowIcon(), this);
        TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
        connect(TrayIcon, &QSystemTrayIcon::activated, this, Guard([this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                if (FormReady)
                    ShowHideClick();
                break;
            case QSystemTrayIcon::MiddleClick:
                if (FormReady)
                    SpeakDblClick();
                break;
            case QSystemTrayIcon::Context:
                TrayPopup->popup(QCursor::pos());
                break;
            default:
                break;
            }
        }));
    }
    TrayIcon->setToolTip(TrayTipText(windowTitle()));
    TrayIcon->show();
    TrayShown = true;
}

void TReaderForm::TrayRemove()
{
    if (TrayIcon)
        TrayIcon->hide();
    TrayShown = false;
}

void TReaderForm::ToggleUseTrayIcon_Click()
{
    // The item has already toggled its own check mark.
    if (CB_UseTrayIcon->isChecked())
        TrayAdd();
    else
        TrayRemove();
}

void TReaderForm::ShowHideClick()
{
    if (isVisible() && !isMinimized()) {
        MinimizeClick();
    } else {
        show();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
    }
}

void TReaderForm::MinimizeClick()
{
    showMinimized();
}

void TReaderForm::Exit_Click()
{
    close();
}

void TReaderForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized())
        return;
    // Hide into the notification area only when an icon can bring the window
    // back; otherwise it stays an ordinary minimised window.
    if (CB_UseTrayIcon && CB_UseTrayIcon->isChecked() && TrayShown && QSystemTrayIcon::isSystemTrayAvailable())
        QTimer::singleShot(0, this, [this] { hide(); });
}

// ---- dropped files -----------------------------------------------------------

void TReaderForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TReaderForm::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    RunGuarded([&] { DropFiles(paths); });
    event->acceptProposedAction();
}

void TReaderForm::wheelEvent(QWheelEvent *event)
{
    // The pictures over the pages, the margins, the spine and the cover leave
    // the wheel to their parents, so it arrives here: over the book it turns
    // pages, wherever the keyboard focus is.
    QWidget *hit = childAt(event->position().toPoint());
    const bool overBook = hit && (hit == BookPanel || BookPanel->isAncestorOf(hit));
    const bool overSidePanel = hit
        && (TOC_Panel->isAncestorOf(hit) || Lib_Panel->isAncestorOf(hit) || DictPanel->isAncestorOf(hit)
            || hit == TOC_Panel || hit == Lib_Panel || hit == DictPanel);
    if (!overBook || overSidePanel || PadMode) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    RunGuarded([&] { FormMouseWheel(event->angleDelta().y()); });
}

// ---- moving and snapping ------------------------------------------------------

QRect TReaderForm::SnapToWorkArea(const QRect &proposed, const QRect &workArea)
{
    int x = proposed.x();
    int y = proposed.y();
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    const int r = right - proposed.width();
    const int b = bottom - proposed.height();
    if (std::abs(workArea.x() - x) <= 10)
        x = workArea.x();
    if (std::abs(r - x) <= 10)
        x = r;
    if (std::abs(workArea.y() - y) <= 10)
        y = workArea.y();
    if (std::abs(b - y) <= 10)
        y = b;
    return QRect(x, y, proposed.width(), proposed.height());
}

QRect TReaderForm::WorkArea() const
{
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return QRect(0, 0, 800, 600);
    const QRect area = s->availableGeometry();
    return area.isValid() ? area : s->geometry();
}

void TReaderForm::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (isMaximized() || isFullScreen() || IsFullScreen() || !isVisible() || Closing)
        return;
    const QRect frame = frameGeometry();
    const QRect snapped = SnapToWorkArea(frame, WorkArea());
    if (snapped.topLeft() != frame.topLeft())
        move(snapped.topLeft());
}

void TReaderForm::MoveFormMouseDown(QMouseEvent *event)
{
    if (isMaximized() || event->button() != Qt::LeftButton)
        return;
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // No system move loop: follow the mouse ourselves.
    ManualMove = true;
    ManualMoveOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

bool TReaderForm::eventFilter(QObject *watched, QEvent *event)
{
    bool handled = false;
    RunGuarded([&] { handled = FilterEvent(watched, event); });
    return handled;
}

bool TReaderForm::FilterEvent(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (TTSBox && watched == TTSBox->view()->window()) {
        if (type == QEvent::Show)
            TTSBoxDropDown();
        else if (type == QEvent::Hide)
            FocusActiveRichEdit();
        return false;
    }
    if ((type == QEvent::Move || type == QEvent::Resize) && RichEdit1
        && (watched == static_cast<QObject *>(static_cast<QWidget *>(RichEdit1))
            || watched == static_cast<QObject *>(static_cast<QWidget *>(RichEdit2)))) {
        const bool left = watched == static_cast<QObject *>(static_cast<QWidget *>(RichEdit1));
        QWidget *page = static_cast<QWidget *>(watched);
        (left ? RePanel1 : RePanel2)->setGeometry(page->geometry());
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (watched == static_cast<QObject *>(Page1Label) || watched == Panel13) {
            if (me->button() == Qt::LeftButton)
                PrevPage_Click();
            return true;
        }
        if (watched == static_cast<QObject *>(Page2Label) || watched == Panel11) {
            if (me->button() == Qt::LeftButton)
                NextPage_Click();
            return true;
        }
        if (watched == ProgressBar) {
            ProgressBarMouseDown(me->button(), int(me->position().x()));
            return true;
        }
        if (watched == Panel2) {
            Page1PanelMouseDown(me);
            return true;
        }
        if (watched == Panel7) {
            Page2PanelMouseDown(me);
            return true;
        }
        if (DragWidgets.contains(watched)) {
            MoveFormMouseDown(me);
            return ManualMove;
        }
    } else if (type == QEvent::MouseMove) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (ManualMove) {
            const QRect target(me->globalPosition().toPoint() - ManualMoveOffset, frameGeometry().size());
            move(SnapToWorkArea(target, WorkArea()).topLeft());
            return true;
        }
        if (watched == ProgressBar) {
            ProgressBarMouseMove(int(me->position().x()));
            return false;
        }
    } else if (type == QEvent::MouseButtonRelease) {
        if (ManualMove) {
            ManualMove = false;
            return true;
        }
    } else if (type == QEvent::MouseButtonDblClick) {
        // A double-click on the strips, the labels, the margin or the spine
        // has acted through its two presses; it must not reach the book
        // below and fold the tool strip.
        if (watched == static_cast<QObject *>(Page1Label) || watched == Panel13
            || watched == static_cast<QObject *>(Page2Label) || watched == Panel11 || watched == ProgressBar
            || watched == Panel2 || watched == Panel7)
            return true;
        if (watched == Panel20) {
            GoFullScreen();
            return true;
        }
        if (watched == BookPanel) {
            // Only the book's own cover folds the strip: its border, the top
            // strip and the right margin (whose pictures pass their clicks on).
            // A double-click that a page, a picture or a side panel left
            // unhandled and that came up to here does nothing.
            QWidget *hit = BookPanel->childAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            auto within = [hit](QWidget *w) { return hit == w || w->isAncestorOf(hit); };
            if (!hit || within(Panel4) || within(Panel3))
                ToolBarToggle();
            return true;
        }
    } else if (type == QEvent::KeyPress && watched == TempElem) {
        return PageCaretKey(static_cast<QKeyEvent *>(event));
    } else if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched == TempElem) {
        // After the toolkit has told screen readers of the hidden control's
        // focus: the page's word comes last.
        QMetaObject::invokeMethod(this, Guard([this] { SyncCaretFocus(); }), Qt::QueuedConnection);
    } else if (type == QEvent::KeyPress && watched == PosEdit) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            GoToPos_Click();
            return true;
        }
    } else if (type == QEvent::Wheel && watched == TempElem) {
        FormMouseWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace app
