#pragma once
// The main window TfrmMain: a thin Qt view over the live player, built entirely in code. Every
// event is posted as a command to the player handler of the same name, which runs on the player
// thread at the start of its next pass; the window shows the state the player thread publishes,
// as of what the output plays now (PlayerFeed). The player thread runs the timer passes. A change
// of what config.ini remembers (names, settings, the window's place) is saved by a command within
// about half a second, so a kill loses nothing the user did.
// Threads: GUI thread only.

#include "player/Player.h"
#include "render/LivePlayer.h"
#include "ui/ConfigSaver.h"
#include "ui/PlayerFeed.h"

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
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
class QToolButton;

namespace c3 {

class ExportDialog;
class TForm2;
class VoicesWindow;

class TfrmMain : public QMainWindow {
    Q_OBJECT
  public:
    // Builds every control, menu and event assignment, fills the list from configPath's track
    // names, then runs FormCreate (the player's start: audio and player thread).
    TfrmMain(render::LivePlayer& live, std::string configPath, QWidget* parent = nullptr);
    ~TfrmMain() override;

    void setAboutWindow(TForm2* about) { about_ = about; }

    // Shows a message to the user; a modal message box unless replaced (tests replace it).
    using MessageFn = std::function<void(const QString&)>;
    void setMessageFn(MessageFn fn) { showMessage_ = std::move(fn); }
    // A failed save of config.ini before the close is said once as a line on the terminal
    // (standard error unless replaced; tests replace it), on the saver's thread.
    void setSaveFailureLine(ConfigSaver::FailureLine say) {
        saver_->setFailureLine(std::move(say));
    }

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
    void mnuSaveWhatPlayedClick();
    void mnuVoicesClick(bool checked);

    // Created when first asked for; null until then.
    VoicesWindow* voicesWindow() const { return voices_; }
    ExportDialog* exportDialog() const { return export_; }
    ExportDialog* saveWhatPlayedDialog() const { return saveWhatPlayed_; }

    // What the views follow: the state as heard.
    PlayerFeed& feed() { return *feed_; }
    const render::PlayerState& shown() const { return feed_->state(); }
    // Shows the state as heard (the feed calls it when it moves on).
    virtual void playerChanged();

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
    void keepItemVisible(int i);
    // Posts a command to the player thread.
    void post(render::LivePlayer::Command command) { live_.post(std::move(command)); }
    // Where the window stands now; none at its built-in place and size.
    std::optional<WindowPlace> windowPlace() const;
    // Starts the save timer when the player has something to save and it is not running yet:
    // a change is saved at most that long after it, however many follow.
    void scheduleSave();
    void saveNow();

    render::LivePlayer& live_;
    PlayerFeed* feed_ = nullptr;
    std::string configPath_;
    WindowPlace builtInPlace_;
    TForm2* about_ = nullptr;
    MessageFn showMessage_;
    bool closed_ = false;
    bool syncingList_ = false;      // the list is being set from the player, not by the user
    QString hint_;                  // the list's hint; empty: no hint
    int lastHint_ = -1;             // the entry whose hint was prepared last
    std::uint64_t keptVisible_ = 0; // the player's requests to scroll, as far as followed
    int shownVolume_ = MaxVolume;   // the volume and "Auto advance" of the state shown last
    bool shownAutoAdvance_ = false;
    std::unique_ptr<ConfigSaver> saver_;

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
    QAction* mnuSaveWhatPlayed = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuVoices = nullptr;
    VoicesWindow* voices_ = nullptr;
    ExportDialog* export_ = nullptr;
    ExportDialog* saveWhatPlayed_ = nullptr;
    QMenu* mnuOutputDevice = nullptr;
    QMenu* popTracks = nullptr;
    QAction* mnuRename = nullptr;
    QAction* mnuRestoreName = nullptr;
};

} // namespace c3
