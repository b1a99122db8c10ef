// The main window's event handlers: each posts the player handler of the same name to the player
// thread. The window shows what the player thread publishes, so no handler redraws by itself.
#include "ui/MainWindow.h"

#include "ui/AboutWindow.h"
#include "ui/ExportDialog.h"
#include "ui/VoicesWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

namespace c3 {

namespace {

// The player's key codes; 0 for a key the player does not handle.
int playerKeyCode(const QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return KeyEnter;
    case Qt::Key_Space: return KeySpace;
    case Qt::Key_Left: return KeyLeft;
    case Qt::Key_Up: return KeyUp;
    case Qt::Key_Right: return KeyRight;
    case Qt::Key_Down: return KeyDown;
    default: break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return KeyA + (key - Qt::Key_A);
    return 0;
}

// A pasted line break or other control character would end the name's line in config.ini and
// turn the rest into a key or section of its own; each becomes a space.
QString singleLine(QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

void TfrmMain::btnPlayClick() {
    post([](Player& p) { p.btnPlayClick(); });
}

void TfrmMain::btnPauseClick() {
    post([](Player& p) { p.btnPauseClick(); });
}

void TfrmMain::btnStopClick() {
    post([](Player& p) { p.btnStopClick(); });
}

bool TfrmMain::FormKeyDown(QKeyEvent* event) {
    const int code = playerKeyCode(event);
    if (code == 0) return false;
    post([code](Player& p) { p.FormKeyDown(code); });
    // Every key of the table but Enter is consumed, whatever it then does.
    return code != KeyEnter;
}

void TfrmMain::lstTracksDblClick() {
    post([](Player& p) { p.lstTracksDblClick(); });
}

void TfrmMain::lstTracksMouseDown(QMouseEvent* event) {
    const int index = lstTracks->indexAt(event->position().toPoint()).row();
    post([index](Player& p) { p.lstTracksMouseDown(index); });
    // The press selects the entry under the pointer; the popup needs one.
    if (event->button() == Qt::RightButton && index >= 0 && index < lstTracks->count())
        popTracks->popup(event->globalPosition().toPoint());
}

void TfrmMain::lstTracksMouseMove(QMouseEvent* event) {
    // The hint is prepared once per entry under the pointer: the built-in name of a renamed one.
    const int index = lstTracks->indexAt(event->position().toPoint()).row();
    if (index == lastHint_ || index < 0 || index >= shown().count()) return;
    lastHint_ = index;
    // A new entry: the shown hint closes, so the hint delay starts again.
    QToolTip::hideText();
    hint_ = shown().isCustom(index) ? QString::fromLatin1(DefaultTrackNames[index]) : QString();
}

void TfrmMain::trkVolumeChange(int position) {
    post([position](Player& p) { p.trkVolumeChange(position); });
}

// Quit closes the window like the window manager does, so the voices stop, the names are stored
// and the audio is released before the program ends.
void TfrmMain::mnuQuitClick() {
    close();
}

void TfrmMain::mnuAboutClick() {
    if (about_) about_->exec();
}

void TfrmMain::mnuExportClick() {
    if (!export_) export_ = new ExportDialog(shown(), live_.dataFolder(), this);
    export_->show();
    export_->raise();
}

void TfrmMain::mnuSaveWhatPlayedClick() {
    if (!saveWhatPlayed_)
        saveWhatPlayed_ =
            new ExportDialog(shown(), live_.dataFolder(), this, ExportDialog::Kind::WhatPlayed,
                             [live = &live_] { return live->sessionSoFar(); });
    saveWhatPlayed_->show();
    saveWhatPlayed_->raise();
}

void TfrmMain::mnuVoicesClick(bool checked) {
    if (!voices_) {
        voices_ = new VoicesWindow(*feed_, this);
        // Closed by its own title bar: the menu item follows.
        voices_->onShownChanged = [this](bool shown) { mnuVoices->setChecked(shown); };
    }
    voices_->setVisible(checked);
    if (checked) voices_->raise();
}

void TfrmMain::mnuAutoAdvanceClick(bool checked) {
    post([checked](Player& p) { p.mnuAutoAdvanceClick(checked); });
}

void TfrmMain::mnuOutputDevicePopup() {
    qDeleteAll(mnuOutputDevice->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly));
    mnuOutputDevice->clear();
    const audio::OutputStatus status = live_.outputStatus();
    const std::string inUse = status.deviceOpen ? status.device : shown().outputDevice;
    auto* group = new QActionGroup(mnuOutputDevice);
    auto add = [&](const QString& text, const std::string& name) {
        QAction* item = mnuOutputDevice->addAction(text);
        item->setCheckable(true);
        item->setChecked(name == inUse);
        item->setData(QString::fromStdString(name));
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, name] { mnuOutputDeviceClick(name); });
    };
    add(QStringLiteral("System default"), std::string());
    for (const std::string& name : status.devices) {
        // An ampersand in a device's name is shown, not taken as a shortcut mark.
        add(QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&")), name);
    }
}

void TfrmMain::mnuOutputDeviceClick(const std::string& name) {
    post([name](Player& p) { p.setOutputDevice(name); });
}

void TfrmMain::popTracksPopup() {
    mnuRestoreName->setVisible(shown().isCustom(shown().selection));
}

void TfrmMain::mnuRenameClick() {
    const int selection = shown().selection;
    if (selection < 0) return;
    const QString current = QString::fromStdString(shown().name(selection));
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Rename"), QStringLiteral("Please enter the new name for this song"),
        QLineEdit::Normal, current, &ok);
    post([name = singleLine(ok ? text : current).toStdString()](Player& p) {
        p.renameSelected(name);
    });
}

void TfrmMain::mnuRestoreNameClick() {
    post([](Player& p) { p.mnuRestoreNameClick(); });
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    // Keys reach the window's handler only while the window itself has the focus; keys of its
    // controls do not come here a second time.
    QWidget* focus = QApplication::focusWidget();
    if ((focus == nullptr || focus == this) && FormKeyDown(event)) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        layoutClientArea();
        return false;
    }
    if (watched == lstTracks && event->type() == QEvent::KeyPress)
        return FormKeyDown(static_cast<QKeyEvent*>(event));
    if (watched == lstTracks && event->type() == QEvent::ContextMenu) {
        // The menu key opens the popup at the selected entry, on the same terms as a right click;
        // a right click has opened it already on the button press.
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        const int selection = shown().selection;
        if (menu->reason() == QContextMenuEvent::Keyboard && selection >= 0 &&
            selection < lstTracks->count()) {
            const QRect entry = lstTracks->visualItemRect(lstTracks->item(selection));
            popTracks->popup(lstTracks->viewport()->mapToGlobal(entry.center()));
        }
        return true;
    }
    if (watched != lstTracks->viewport()) return QMainWindow::eventFilter(watched, event);

    // The player owns the selection: the list's own mouse handling is bypassed.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        lstTracksMouseDown(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        lstTracksMouseDown(mouse);
        if (mouse->button() == Qt::LeftButton) lstTracksDblClick();
        return true;
    }
    case QEvent::MouseButtonRelease: return true;
    case QEvent::MouseMove: lstTracksMouseMove(static_cast<QMouseEvent*>(event)); return true;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        if (hint_.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint_, lstTracks->viewport());
        return true;
    }
    default: return QMainWindow::eventFilter(watched, event);
    }
}

} // namespace c3
