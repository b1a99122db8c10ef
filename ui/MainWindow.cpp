// Construction, layout, start and close of the main window.
#include "ui/MainWindow.h"

#include "ui/AboutWindow.h"
#include "ui/AppFont.h"
#include "ui/Glyphs.h"
#include "ui/VoicesWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <exception>

namespace c3 {

namespace {

// How long after a change of names, settings or the window's place config.ini is written.
constexpr int kSaveDelayMs = 500;

const QString kTitle = QStringLiteral("Corvane III - music player");

// Client area as the window is first shown, and the controls' places in it.
constexpr int kClientWidth = 217;
constexpr int kClientHeight = 451;
constexpr int kListLeft = 8, kListTop = 66;
constexpr int kRightMargin = kClientWidth - (kListLeft + 201);
constexpr int kBottomMargin = kClientHeight - (kListTop + 377);
constexpr int kNowPlayingLeft = 8, kNowPlayingTop = 39, kNowPlayingHeight = 21;
constexpr int kLeft = 184, kTop = 64;
constexpr int kRowHeight = 13;
// The window can be made no smaller than the buttons and the volume bar and a few entries need.
constexpr int kMinimumRows = 4;

// A remembered place is used only where the window's top strip (its title bar) can be seen and
// grabbed on some screen; otherwise it could not be moved back.
bool liesOnAScreen(const QRect& frame) {
    const QRect top(frame.x(), frame.y(), frame.width(), std::min(frame.height(), 32));
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = screen->availableGeometry().intersected(top);
        if (seen.width() >= std::min(top.width(), 48) && seen.height() >= top.height()) return true;
    }
    return false;
}

QString volumeTip(int position) {
    return QStringLiteral("Volume: %1 %").arg(std::lround(position * 100.0 / MaxVolume));
}

// Every entry of the list is 13 pixels high.
class FixedRowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(13);
        return size;
    }
};

QToolButton* makeSpeedButton(QWidget* parent, const char* name, const QString& label) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(15, 16));
    return button;
}

// A glyph that cannot be loaded leaves its button without a picture; nothing is reported.
void loadGlyph(QToolButton* button, const QString& resource) {
    try {
        button->setIcon(glyphIcon(loadGlyphImage(resource)));
    } catch (const std::exception&) {
        button->setIcon(QIcon());
    }
}

} // namespace

TfrmMain::TfrmMain(render::LivePlayer& live, std::string configPath, QWidget* parent)
    : QMainWindow(parent), live_(live), configPath_(std::move(configPath)) {
    setObjectName(QStringLiteral("frmMain"));
    showMessage_ = [this](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok, this);
        box.exec();
    };
    feed_ = new PlayerFeed(live_, this);
    saver_ = std::make_unique<ConfigSaver>();
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(kSaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, [this] { saveNow(); });
    BuildControls();
    connect(feed_, &PlayerFeed::changed, this, [this] { playerChanged(); });
    FormCreate();
}

TfrmMain::~TfrmMain() {
    saver_->finish(); // before the player it hands back to goes
}

void TfrmMain::BuildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);

    btnPlay = makeSpeedButton(client_, "btnPlay", QStringLiteral("Play"));
    btnPause = makeSpeedButton(client_, "btnPause", QStringLiteral("Pause"));
    // Stays pressed while playback is paused.
    btnPause->setCheckable(true);
    btnStop = makeSpeedButton(client_, "btnStop", QStringLiteral("Stop"));
    lstTracks = new QListWidget(client_);
    lstTracks->setObjectName(QStringLiteral("lstTracks"));
    edtNowPlaying = new QLineEdit(client_);
    edtNowPlaying->setObjectName(QStringLiteral("edtNowPlaying"));
    trkVolume = new QSlider(Qt::Horizontal, client_);
    trkVolume->setObjectName(QStringLiteral("trkVolume"));

    mnuFile = new QMenu(QStringLiteral("File"), this);
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuQuit = new QAction(QStringLiteral("Quit"), this);
    mnuQuit->setObjectName(QStringLiteral("mnuQuit"));
    mnuHelp = new QMenu(QStringLiteral("Help"), this);
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = new QAction(QStringLiteral("About Corvane III - music player"), this);
    mnuAbout->setObjectName(QStringLiteral("mnuAbout"));
    mnuExport = new QAction(QStringLiteral("Export..."), this);
    mnuExport->setObjectName(QStringLiteral("mnuExport"));
    mnuSaveWhatPlayed = new QAction(QStringLiteral("Save what played..."), this);
    mnuSaveWhatPlayed->setObjectName(QStringLiteral("mnuSaveWhatPlayed"));
    mnuView = new QMenu(QStringLiteral("View"), this);
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuVoices = new QAction(QStringLiteral("Voices"), this);
    mnuVoices->setObjectName(QStringLiteral("mnuVoices"));
    mnuVoices->setCheckable(true);
    mnuOptions = new QMenu(QStringLiteral("Options"), this);
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    mnuAutoAdvance = new QAction(QStringLiteral("Auto advance"), this);
    mnuAutoAdvance->setObjectName(QStringLiteral("mnuAutoAdvance"));
    mnuAutoAdvance->setCheckable(true);
    mnuOutputDevice = new QMenu(QStringLiteral("Output device"), this);
    mnuOutputDevice->setObjectName(QStringLiteral("mnuOutputDevice"));

    popTracks = new QMenu(this);
    popTracks->setObjectName(QStringLiteral("popTracks"));
    mnuRename = new QAction(QStringLiteral("Rename..."), this);
    mnuRename->setObjectName(QStringLiteral("mnuRename"));
    mnuRestoreName = new QAction(QStringLiteral("Restore name"), this);
    mnuRestoreName->setObjectName(QStringLiteral("mnuRestoreName"));

    // The handlers are wired before the volume bar gets its start position, so that position
    // already reaches the audio layer's global volume.
    WireEvents();
    LayoutControls();
}

void TfrmMain::WireEvents() {
    connect(btnPlay, &QToolButton::clicked, this, [this] { btnPlayClick(); });
    connect(btnPause, &QToolButton::clicked, this, [this] { btnPauseClick(); });
    connect(btnStop, &QToolButton::clicked, this, [this] { btnStopClick(); });
    // Key down, mouse down, mouse move and double click of the list arrive through eventFilter.
    lstTracks->installEventFilter(this);
    lstTracks->viewport()->installEventFilter(this);
    connect(lstTracks, &QListWidget::itemSelectionChanged, this, [this] {
        // Keys the list handles itself (Home, End, Page Up/Down) move its selection.
        if (syncingList_) return;
        const auto rows = lstTracks->selectionModel()->selectedRows();
        const int row = rows.isEmpty() ? -1 : rows.first().row();
        post([row](Player& p) { p.setSelection(row); });
    });
    connect(trkVolume, &QSlider::valueChanged, this, [this](int value) { trkVolumeChange(value); });
    connect(mnuQuit, &QAction::triggered, this, [this] { mnuQuitClick(); });
    connect(mnuAbout, &QAction::triggered, this, [this] { mnuAboutClick(); });
    connect(mnuExport, &QAction::triggered, this, [this] { mnuExportClick(); });
    connect(mnuSaveWhatPlayed, &QAction::triggered, this, [this] { mnuSaveWhatPlayedClick(); });
    connect(mnuVoices, &QAction::triggered, this,
            [this](bool checked) { mnuVoicesClick(checked); });
    connect(mnuAutoAdvance, &QAction::triggered, this,
            [this](bool checked) { mnuAutoAdvanceClick(checked); });
    connect(mnuOutputDevice, &QMenu::aboutToShow, this, [this] { mnuOutputDevicePopup(); });
    connect(popTracks, &QMenu::aboutToShow, this, [this] { popTracksPopup(); });
    connect(mnuRename, &QAction::triggered, this, [this] { mnuRenameClick(); });
    connect(mnuRestoreName, &QAction::triggered, this, [this] { mnuRestoreNameClick(); });
    client_->installEventFilter(this);
}

void TfrmMain::LayoutControls() {
    setWindowTitle(kTitle);
    setWindowIcon(appIcon());
    setFont(appFont());
    menuBar()->setFont(appFont());

    btnPlay->setGeometry(8, 8, 25, 25);
    loadGlyph(btnPlay, QStringLiteral("PLAY"));
    btnPause->setGeometry(37, 8, 23, 25);
    loadGlyph(btnPause, QStringLiteral("PAUSE"));
    btnStop->setGeometry(68, 8, 25, 25);
    loadGlyph(btnStop, QStringLiteral("STOP"));

    lstTracks->setSelectionMode(QAbstractItemView::SingleSelection);
    lstTracks->setSortingEnabled(false);
    lstTracks->setUniformItemSizes(true);
    lstTracks->setItemDelegate(new FixedRowDelegate(lstTracks));
    lstTracks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstTracks->viewport()->setMouseTracking(true);
    // Before the start no player thread runs: this is done at once.
    post([path = configPath_](Player& p) {
        p.LoadTrackNames(path);
        p.LoadSettings(path);
    });
    feed_->check();
    syncingList_ = true;
    for (int i = 0; i < shown().count(); ++i)
        lstTracks->addItem(QString::fromStdString(shown().name(i)));
    syncingList_ = false;

    // A screen reader has no label beside either to read out.
    lstTracks->setAccessibleName(QStringLiteral("Tracks"));
    edtNowPlaying->setAccessibleName(QStringLiteral("Now playing"));
    edtNowPlaying->setReadOnly(true);
    edtNowPlaying->setFocusPolicy(Qt::ClickFocus);

    trkVolume->setRange(0, MaxVolume);
    trkVolume->setTickPosition(QSlider::NoTicks);
    // One arrow press moves the volume by 2.5 %, one page by 10 %, so each is audible.
    trkVolume->setSingleStep(250);
    trkVolume->setPageStep(1000);
    trkVolume->setGeometry(99, 0, 110, 25);
    trkVolume->setAccessibleName(QStringLiteral("Volume"));
    shownVolume_ = shown().volume;
    shownAutoAdvance_ = shown().autoAdvance;
    mnuAutoAdvance->setChecked(shown().autoAdvance);
    trkVolume->setValue(shown().volume);
    trkVolume->setToolTip(volumeTip(trkVolume->value()));
    setTabOrder(lstTracks, trkVolume);

    mnuFile->addAction(mnuExport);
    mnuFile->addAction(mnuSaveWhatPlayed);
    mnuFile->addAction(mnuQuit);
    mnuOptions->addAction(mnuAutoAdvance);
    mnuOptions->addMenu(mnuOutputDevice);
    mnuView->addAction(mnuVoices);
    mnuHelp->addAction(mnuAbout);
    menuBar()->addMenu(mnuFile);
    menuBar()->addMenu(mnuOptions);
    menuBar()->addMenu(mnuView);
    menuBar()->addMenu(mnuHelp);
    popTracks->addAction(mnuRename);
    popTracks->addAction(mnuRestoreName);

    const int menuHeight = menuBar()->sizeHint().height();
    const int listFrame = 2 * lstTracks->frameWidth();
    setMinimumSize(kClientWidth,
                   menuHeight + kListTop + kMinimumRows * kRowHeight + listFrame + kBottomMargin);
    builtInPlace_ = WindowPlace{kLeft, kTop, kClientWidth, kClientHeight + menuHeight};
    const auto remembered = shown().window;
    const bool restore = remembered && liesOnAScreen(QRect(remembered->x, remembered->y,
                                                           remembered->width, remembered->height));
    const WindowPlace place = restore ? *remembered : builtInPlace_;
    move(place.x, place.y);
    resize(place.width, place.height);
    layoutClientArea();
}

std::optional<WindowPlace> TfrmMain::windowPlace() const {
    const WindowPlace now{x(), y(), width(), height()};
    if (now == builtInPlace_) return std::nullopt;
    return now;
}

// The list grows both ways and the now-playing box in width; buttons and volume bar stay put.
void TfrmMain::layoutClientArea() {
    const int width = client_->width();
    const int height = client_->height();
    edtNowPlaying->setGeometry(kNowPlayingLeft, kNowPlayingTop,
                               std::max(0, width - kNowPlayingLeft - kRightMargin),
                               kNowPlayingHeight);
    lstTracks->setGeometry(kListLeft, kListTop, std::max(0, width - kListLeft - kRightMargin),
                           std::max(0, height - kListTop - kBottomMargin));
}

void TfrmMain::FormCreate() {
    live_.start(); // the audio and the player thread, which runs the timer passes
    feed_->check();
    playerChanged();
}

void TfrmMain::scheduleSave() {
    // Whether anything is unsaved is the player's to say: the save command asks it.
    if (closed_ || !saveTimer_ || saveTimer_->isActive()) return;
    saveTimer_->start();
}

void TfrmMain::saveNow() {
    if (closed_) return;
    // The player thread takes what the saver wrote, then says what is still to write; the
    // saver's thread writes it.
    post([saver = saver_.get(), path = configPath_, place = windowPlace()](Player& p) {
        saver->handBack(p.config());
        if (auto changes = p.config().changes(place)) saver->write(path, std::move(*changes));
    });
}

void TfrmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    scheduleSave();
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    scheduleSave();
}

void TfrmMain::FormClose() {
    saveTimer_->stop();
    saver_->finish(); // the close writes what it had to
    // What the saver wrote counts as saved, so the close writes only what changed after it.
    post([saver = saver_.get()](Player& p) { saver->handBack(p.config()); });
    // Before the player lets go of the audio: the view stops watching it.
    if (voices_) voices_->hide();
    // A failed write of the names is shown; the window still closes, and the player has let go
    // of the audio either way.
    const std::string failure = live_.close(configPath_, windowPlace());
    feed_->check();
    if (!failure.empty() && showMessage_) showMessage_(QString::fromStdString(failure));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    event->accept();
}

void TfrmMain::playerChanged() {
    const render::PlayerState& state = shown();
    syncingList_ = true;
    for (int i = 0; i < lstTracks->count() && i < state.count(); ++i) {
        const QString name = QString::fromStdString(state.name(i));
        QListWidgetItem* item = lstTracks->item(i);
        if (item->text() != name) item->setText(name);
    }
    showSelection();
    syncingList_ = false;
    if (state.keepVisibleCount != keptVisible_) {
        keptVisible_ = state.keepVisibleCount;
        keepItemVisible(state.keepVisible);
    }

    const QString nowPlaying = QString::fromStdString(state.nowPlaying);
    if (edtNowPlaying->text() != nowPlaying) edtNowPlaying->setText(nowPlaying);
    btnPause->setEnabled(state.pauseEnabled);
    btnPause->setChecked(state.playback == PlaybackState::Paused);
    btnStop->setEnabled(state.stopEnabled);
    // The check mark and the volume bar move at once under the user's hand; the state follows
    // later, so only a change made elsewhere (the media keys, the settings) moves them.
    if (state.autoAdvance != shownAutoAdvance_) {
        shownAutoAdvance_ = state.autoAdvance;
        mnuAutoAdvance->setChecked(state.autoAdvance);
    }
    if (state.volume != shownVolume_) {
        shownVolume_ = state.volume;
        if (trkVolume->value() != state.volume) {
            const QSignalBlocker quiet(trkVolume); // the player has the value already
            trkVolume->setValue(state.volume);
        }
    }
    trkVolume->setToolTip(volumeTip(trkVolume->value()));
    scheduleSave();
}

void TfrmMain::showSelection() {
    const int selection = shown().selection;
    const auto rows = lstTracks->selectionModel()->selectedRows();
    const int current = rows.isEmpty() ? -1 : rows.first().row();
    if (current == selection) return;
    if (selection >= 0 && selection < lstTracks->count()) {
        lstTracks->setCurrentRow(selection);
    } else {
        lstTracks->clearSelection();
        lstTracks->setCurrentIndex(QModelIndex());
    }
}

void TfrmMain::keepItemVisible(int i) {
    if (i < 0 || i >= lstTracks->count()) return;
    lstTracks->scrollToItem(lstTracks->item(i), QAbstractItemView::EnsureVisible);
}

} // namespace c3
