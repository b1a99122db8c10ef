#pragma once
// The main window TfrmMain: a thin Qt view over the player model, built entirely in code. Every
// event goes to the player handler of the same name; the window then shows the state it reads
// back from the player (PlayerView). It needs nothing but the player: the player starts the audio,
// runs the timer passes and closes; the window owns the 10 ms timer that calls it, and the timer
// that saves a change of what config.ini remembers (names, settings, its own place) within about
// half a second, so a kill loses nothing the user did.
// Threads: GUI thread only.

#include "player/Player.h"

#include <QMainWindow>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QKeyEvent;
class QLineEdit;
class QListWidget;
class QMenu;
class QMouseEvent;
class QMoveEvent;
class QResizeEvent;
class QSlider;
class QTimer;
class QToolButton;

namespace c3 {

class ExportDialog;
class TForm2;
class VoicesWindow;

class TfrmMain : public QMainWindow, public PlayerView {
    Q_OBJECT
  public:
    // Builds every control, menu and event assignment, fills the list from configPath's track
    // names, then runs FormCreate (timer, and the player's start).
    TfrmMain(Player& player, std::string configPath, QWidget* parent = nullptr);
    ~TfrmMain() override;

    void setAboutWindow(TForm2* about) { about_ = about; }

    // Shows a message to the user; a modal message box unless replaced (tests replace it).
    using MessageFn = std::function<void(const QString&)>;
    void setMessageFn(MessageFn fn) { showMessage_ = std::move(fn); }

    // Handlers, named after the control and the event.
    void btnPlayClick();
    void btnPauseClick();
    void btnStopClick();
    // Returns true when the key is consumed and must not reach the list.
    bool FormKeyDown(QKeyEvent* event);
    void lstTracksDblClick();
    void lstTracksMouseDown(QMouseEvent* event);
    void lstTracksMouseMove(QMouseEvent* event);
    void trkVolumeChange(int position);
    void mnuQuitClick();
    void mnuAboutClick();
    void mnuAutoAdvanceClick(bool checked);
    // Fills the output device menu from the player as it is about to show.
    void mnuOutputDevicePopup();
    // name: the chosen output; empty for "System default".
    void mnuOutputDeviceClick(const std::string& name);
    void popTracksPopup();
    void mnuRenameClick();
    void mnuRestoreNameClick();
    void mnuExportClick();
    void mnuVoicesClick(bool checked);

    // Created when first asked for; null until then.
    VoicesWindow* voicesWindow() const { return voices_; }
    ExportDialog* exportDialog() const { return export_; }

    // PlayerView
    void playerChanged() override;
    void repaintNow() override;
    void keepItemVisible(int i) override;
    void timerEnabledChanged(bool enabled) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void WireEvents();
    void LayoutControls();
    void FormCreate();
    void FormClose();
    void layoutClientArea();
    void showSelection();
    // Where the window stands now; none at its built-in place and size.
    std::optional<WindowPlace> windowPlace() const;
    // Starts the save timer when the player has something to save and it is not running yet:
    // a change is saved at most that long after it, however many follow.
    void scheduleSave();
    void saveNow();

    Player& player_;
    std::string configPath_;
    WindowPlace builtInPlace_;
    TForm2* about_ = nullptr;
    MessageFn showMessage_;
    bool closed_ = false;
    bool saveFailing_ = false; // the last save failed; said once on the terminal
    bool syncingList_ = false; // the list is being set from the player, not by the user
    QString hint_;             // the list's hint; empty: no hint

    QTimer* Timer = nullptr;
    QTimer* saveTimer_ = nullptr;
    QWidget* client_ = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnStop = nullptr;
    QListWidget* lstTracks = nullptr;
    QLineEdit* edtNowPlaying = nullptr;
    QSlider* trkVolume = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuQuit = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuAbout = nullptr;
    QMenu* mnuOptions = nullptr;
    QAction* mnuAutoAdvance = nullptr;
    QAction* mnuExport = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuVoices = nullptr;
    VoicesWindow* voices_ = nullptr;
    ExportDialog* export_ = nullptr;
    QMenu* mnuOutputDevice = nullptr;
    QMenu* popTracks = nullptr;
    QAction* mnuRename = nullptr;
    QAction* mnuRestoreName = nullptr;
};

} // namespace c3
