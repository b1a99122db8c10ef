#include "player/Player.h"

#include "engine/Engine.h"
#include "gamedata/AsciiCase.h"
#include "gamedata/DataFolder.h"
#include "scripts/ScriptSet.h"

#include <algorithm>

namespace c3 {

namespace {

constexpr int kSelectionFadeTicks = 60;
static_assert(MaxVolume == audio::kMaxGlobalVolume);

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

Player::Player(Engine& engine, ScriptSet& scripts)
    : engine_(engine), scripts_(scripts), voices_(*this, engine, scripts), session_(engine) {
    trace_.add(&voices_);
    engine_.setTraceObserver(&trace_);
    engine_.setMainWindow(this);
}

Player::~Player() {
    if (engine_.mainWindow() == this) engine_.setMainWindow(nullptr);
    engine_.setTraceObserver(nullptr);
}

TraceFanOut& Player::traceObservers() {
    owner_.check();
    return trace_;
}

VoicesWatch& Player::voices() {
    owner_.check();
    return voices_;
}

SessionRecorder& Player::session() {
    owner_.check();
    return session_;
}

PlayerConfig& Player::config() {
    owner_.check();
    return config_;
}

const PlayerConfig& Player::config() const {
    owner_.check();
    return config_;
}

TransportState Player::transport() const {
    owner_.check();
    TransportState t;
    t.selection = selection_;
    t.currentTrack = currentTrack_;
    t.advancePending = advancePending_;
    t.nowPlaying = nowPlaying_;
    t.pauseEnabled = pauseEnabled_;
    t.stopEnabled = stopEnabled_;
    t.timerEnabled = timerEnabled_ && !resting_;
    t.resting = resting_;
    if (!stopEnabled_)
        t.playback = PlaybackState::Stopped;
    else
        t.playback = timerEnabled_ ? PlaybackState::Playing : PlaybackState::Paused;
    t.volume = config_.settings().volume;
    t.autoAdvance = engine_.AutoAdvance;
    return t;
}

bool Player::resting() const {
    owner_.check();
    return resting_;
}

void Player::setRestWhenIdle(bool rest) {
    owner_.check();
    restWhenIdle_ = rest;
}

void Player::releaseThread() {
    owner_.release();
}

// --- Views ---

void Player::addView(PlayerView* view) {
    owner_.check();
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
}

void Player::removeView(PlayerView* view) {
    owner_.check();
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

// By index: a view may add or remove views while it is told.
template <typename Call> void Player::tellViews(Call call) {
    for (std::size_t i = 0; i < views_.size(); ++i) call(*views_[i]);
}

// Held by every entry point: a handler that runs others, or changes several things, is still
// one change to the views.
class Player::OneReport {
  public:
    explicit OneReport(Player& p) : p_(p) { ++p_.reportDepth_; }
    ~OneReport() {
        if (--p_.reportDepth_ == 0 && p_.changePending_) p_.reportChange();
    }
    OneReport(const OneReport&) = delete;
    OneReport& operator=(const OneReport&) = delete;

  private:
    Player& p_;
};

// Held while something other than the user changes the sound: a timer pass (the scripts), a
// script's Stop or advance, the close.
class Player::NotTheUser {
  public:
    explicit NotTheUser(Player& p) : p_(p) { ++p_.notTheUser_; }
    ~NotTheUser() { --p_.notTheUser_; }
    NotTheUser(const NotTheUser&) = delete;
    NotTheUser& operator=(const NotTheUser&) = delete;

  private:
    Player& p_;
};

void Player::userAction(SessionActionKind kind, int value) {
    if (notTheUser_ > 0) return;
    session_.record(kind, value);
}

void Player::changed() {
    if (reportDepth_ > 0)
        changePending_ = true;
    else
        reportChange();
}

void Player::reportChange() {
    changePending_ = false;
    tellViews([](PlayerView& v) { v.playerChanged(); });
}

// A pass now would change nothing anyone can see or hear: only the clock would move.
bool Player::nothingToDo() const {
    return !stopEnabled_ && currentTrack_ < 0 && !engine_.CurrentScriptTick &&
           engine_.SoundCount() == 0 && !advancePending_ && engine_.WaitSeconds == 0;
}

void Player::keepItemVisible(int i) {
    tellViews([i](PlayerView& v) { v.keepItemVisible(i); });
}

// --- Life of playback ---

void Player::start() {
    owner_.check();
    {
        const OneReport report(*this);
        engine_.BaseClock();
        changed();
    }
    // Last: live, the audio layer's render-ahead thread may run the player from here on, and
    // takes it over. Without a device the layer plays into a silent sink.
    owner_.release();
    engine_.audio().init();
}

void Player::TimerPass() {
    owner_.check();
    const OneReport report(*this);
    const NotTheUser scripts(*this);
    engine_.TimerPass();
    if (restWhenIdle_ && !resting_ && nothingToDo()) resting_ = true;
}

std::string Player::close(const std::string& iniPath, std::optional<WindowPlace> windowPlace) {
    owner_.check();
    const OneReport report(*this);
    const NotTheUser closing(*this);
    btnStopClick();
    // A failed write is reported, and the audio is still let go.
    std::string failure = config_.save(iniPath, windowPlace);
    engine_.audio().release();
    timerEnabled_ = false;
    return failure;
}

// --- Transport ---

void Player::btnPlayClick() {
    owner_.check();
    const OneReport report(*this);
    const int n = selection_;
    if (n < 0) return;
    if (resting_) {
        // The passes missed while resting would only have moved the clock; the first pass now
        // comes as soon as it would have without the rest.
        engine_.CatchUpClock();
        resting_ = false;
    }
    if (!timerEnabled_) {
        if (n == currentTrack_) {
            btnPauseClick();
            return;
        }
        // Paused voices are not faded: they stop at once and the new entry waits one second.
        // The selection is the user's action; the Stop is part of it.
        stopTransport();
    }
    pauseEnabled_ = true;
    stopEnabled_ = true;
    currentTrack_ = n;
    // The user's choice cancels an advance still waiting for the old voices to end.
    advancePending_ = false;
    engine_.BeginSelection(kSelectionFadeTicks);
    scripts_.SelectTrack(n);
    // The wait before the first pass is the moment to look at the track's files and decode its
    // stems, so their voices start at once; the decode worker does the reading.
    engine_.audio().selectStems(trackStems_.of(n, engine_.dataFolder()));
    if (notTheUser_ == 0) {
        session_.record(SessionActionKind::Select, n);
        // What was mixed ahead of the user's selection is not what they asked to hear.
        engine_.audio().cutAhead();
    }

    TraceEvent ev;
    ev.kind = TraceKind::Select;
    ev.track = n;
    ev.name = DefaultTrackNames[n];
    engine_.trace(std::move(ev));
    changed();
}

void Player::btnPauseClick() {
    owner_.check();
    const OneReport report(*this);
    if (timerEnabled_) {
        if (currentTrack_ < 0) return;
        // The output fades out at once; the voices' own pause reaches the mixer on resume.
        engine_.audio().pauseOutput(true);
        engine_.PauseAll();
        timerEnabled_ = false;
        userAction(SessionActionKind::Pause);
    } else {
        timerEnabled_ = true;
        engine_.RebaseClock();
        engine_.ResumeAll();
        engine_.audio().pauseOutput(false);
        userAction(SessionActionKind::Resume);
    }
    changed();
}

void Player::btnStopClick() {
    owner_.check();
    const OneReport report(*this);
    stopTransport();
    if (notTheUser_ == 0) {
        session_.record(SessionActionKind::Stop);
        // What was mixed ahead of the user's Stop is not heard.
        engine_.audio().cutAhead();
    }
}

void Player::StopCommand() {
    owner_.check();
    const NotTheUser script(*this);
    btnStopClick();
}

void Player::stopTransport() {
    const OneReport report(*this);
    TraceEvent ev;
    ev.kind = TraceKind::Stop;
    engine_.trace(std::move(ev));

    currentTrack_ = -1;
    advancePending_ = false;
    pauseEnabled_ = false;
    stopEnabled_ = false;
    engine_.StopPlayback();
    // A pause ends with Stop. The paused time is not counted either.
    if (!timerEnabled_) {
        timerEnabled_ = true;
        engine_.RebaseClock();
        // What was mixed ahead before the pause is not heard after a Stop.
        engine_.audio().pauseOutput(false, true);
    }
    SetNowPlayingText(std::string());
    changed();
}

void Player::lstTracksDblClick() {
    owner_.check();
    const OneReport report(*this);
    // No entry is current any more, so the selected one always starts from its beginning.
    currentTrack_ = -1;
    btnPlayClick();
}

void Player::lstTracksMouseDown(int index) {
    owner_.check();
    const OneReport report(*this);
    setSelection(index >= 0 && index < TrackCount ? index : -1);
}

void Player::trkVolumeChange(int position) {
    owner_.check();
    const OneReport report(*this);
    engine_.audio().setGlobalVolume(position);
    const int level = std::clamp(position, 0, MaxVolume);
    if (level == config_.now_.volume) return;
    config_.now_.volume = level;
    // The output records where it applies the volume (takeOutputEvents).
    changed();
}

void Player::mnuAutoAdvanceClick(bool checked) {
    owner_.check();
    const OneReport report(*this);
    const bool was = engine_.AutoAdvance;
    engine_.setAutoAdvance(checked);
    config_.now_.autoAdvance = checked;
    if (checked != was) userAction(SessionActionKind::AutoAdvance, checked ? 1 : 0);
    changed();
}

void Player::setSelection(int index) {
    owner_.check();
    const OneReport report(*this);
    selection_ = (index >= 0 && index < TrackCount) ? index : -1;
    changed();
}

// --- Keyboard ---

bool Player::FormKeyDown(int key) {
    owner_.check();
    const OneReport report(*this);
    switch (key) {
    case KeyEnter:
        if (selection_ != currentTrack_)
            btnPlayClick();
        else if (!timerEnabled_)
            btnPauseClick();
        return false;
    case KeySpace:
        if (pauseEnabled_) {
            btnPauseClick();
        } else {
            setSelection(std::max(selection_, 0));
            keepItemVisible(selection_);
            btnPlayClick();
        }
        break;
    case KeyLeft:
        if (currentTrack_ > 0) {
            setSelection(currentTrack_ - 1);
            btnPlayClick();
        }
        break;
    case KeyUp:
        if (selection_ > 0) setSelection(selection_ - 1);
        break;
    case KeyRight:
        if (pauseEnabled_ && currentTrack_ < TrackCount - 1) {
            setSelection(currentTrack_ + 1);
            btnPlayClick();
        }
        break;
    case KeyDown:
        if (selection_ < TrackCount - 1) setSelection(selection_ + 1);
        break;
    default:
        if (key >= KeyA && key <= KeyZ) {
            letterSearch(static_cast<char>(key));
            break;
        }
        return false;
    }
    keepItemVisible(selection_);
    return true;
}

void Player::letterSearch(char letter) {
    auto matches = [&](int i) {
        const std::string& name = config_.names_.name(i);
        return !name.empty() && foldAscii(name[0]) == letter;
    };
    for (int i = selection_ + 1; i < TrackCount; ++i)
        if (matches(i)) return setSelection(i);
    for (int i = 0; i < selection_; ++i)
        if (matches(i)) return setSelection(i);
}

// --- Renaming and config.ini ---

void Player::renameSelected(const std::string& text) {
    owner_.check();
    const OneReport report(*this);
    if (selection_ < 0) return;
    if (selection_ == currentTrack_ && stopEnabled_) SetNowPlayingText(text);
    config_.names_.rename(selection_, text);
    changed();
}

void Player::mnuRestoreNameClick() {
    owner_.check();
    const OneReport report(*this);
    if (selection_ < 0) return;
    config_.names_.restore(selection_);
    if (selection_ == currentTrack_ && stopEnabled_)
        SetNowPlayingText(config_.names_.name(selection_));
    changed();
}

void Player::LoadTrackNames(const std::string& iniPath) {
    owner_.check();
    const OneReport report(*this);
    config_.loadNames(iniPath);
    changed();
}

void Player::LoadSettings(const std::string& iniPath) {
    owner_.check();
    const OneReport report(*this);
    // The player takes the values read over below, each as the user's change would be: until
    // then it keeps its own.
    const PlayerSettings current = config_.settings();
    config_.loadSettings(iniPath);
    const PlayerSettings read = config_.settings();
    config_.now_.volume = current.volume;
    config_.now_.autoAdvance = current.autoAdvance;
    config_.now_.outputDevice = current.outputDevice;
    trkVolumeChange(read.volume);
    mnuAutoAdvanceClick(read.autoAdvance);
    setOutputDevice(read.outputDevice);
}

void Player::setOutputDevice(const std::string& name) {
    owner_.check();
    const OneReport report(*this);
    engine_.audio().setOutputDevice(name);
    if (name == config_.now_.outputDevice) return;
    config_.now_.outputDevice = name;
    changed();
}

// --- MainWindowLink ---

int Player::CurrentTrack() const {
    owner_.check();
    return currentTrack_;
}

void Player::SetCurrentTrack(int index) {
    owner_.check();
    currentTrack_ = index;
}

bool Player::AdvancePending() const {
    owner_.check();
    return advancePending_;
}

void Player::SetAdvancePending(bool pending) {
    owner_.check();
    advancePending_ = pending;
}

std::string Player::NowPlayingText() const {
    owner_.check();
    return nowPlaying_;
}

std::string Player::EntryText(int index) const {
    owner_.check();
    const TrackNames& names = config_.names();
    return (index >= 0 && index < names.count()) ? names.name(index) : std::string();
}

void Player::SetNowPlayingText(const std::string& text) {
    owner_.check();
    const OneReport report(*this);
    // The pass's suite switch and the script's announcement may both write the same entry in
    // one pass: only a change of what is shown is reported.
    const bool unchanged = text == nowPlaying_ && currentTrack_ == reportedTrack_;
    nowPlaying_ = text;
    if (unchanged) return;
    reportedTrack_ = currentTrack_;
    TraceEvent ev;
    ev.kind = TraceKind::NowPlaying;
    ev.track = currentTrack_;
    ev.text = text;
    engine_.trace(std::move(ev));
    changed();
}

void Player::SelectEntry(int index) {
    owner_.check();
    const OneReport report(*this);
    setSelection(index);
}

void Player::Repaint() {
    owner_.check();
    // The views show what the pass has changed so far.
    if (changePending_) reportChange();
}

void Player::AdvanceToNextTrack() {
    owner_.check();
    const OneReport report(*this);
    const NotTheUser script(*this);
    int from = -1;
    // Two entries may carry the same user-given name: when the text is the current entry's
    // name, advance from that entry and not from the first entry of that name.
    const TrackNames& names = config_.names();
    if (currentTrack_ >= 0 && sameIgnoringAsciiCase(nowPlaying_, names.name(currentTrack_))) {
        from = currentTrack_;
    } else {
        for (int i = 0; i < names.count(); ++i) {
            if (sameIgnoringAsciiCase(nowPlaying_, names.name(i))) {
                from = i;
                break;
            }
        }
    }
    const int to = from + 1;
    if (to >= TrackCount) return;

    TraceEvent ev;
    ev.kind = TraceKind::Advance;
    ev.from = from;
    ev.to = to;
    engine_.trace(std::move(ev));
    setSelection(to);
    btnPlayClick();
}

} // namespace c3
