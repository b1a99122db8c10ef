#include "player/Player.h"

#include "engine/Engine.h"
#include "gamedata/AsciiCase.h"
#include "gamedata/ConfigIni.h"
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
    : engine_(engine), scripts_(scripts), voices_(*this, engine, scripts),
      names_(DefaultTrackNames) {
    trace_.add(&voices_);
    engine_.setTraceObserver(&trace_);
    engine_.setMainWindow(this);
}

Player::~Player() {
    if (engine_.mainWindow() == this) engine_.setMainWindow(nullptr);
    engine_.setTraceObserver(nullptr);
}

bool Player::autoAdvance() const {
    return engine_.AutoAdvance;
}

const std::string& Player::dataFolder() const {
    return engine_.dataFolder();
}

PlaybackState Player::playbackState() const {
    if (!stopEnabled_) return PlaybackState::Stopped;
    return timerEnabled_ ? PlaybackState::Playing : PlaybackState::Paused;
}

// --- Views ---

void Player::addView(PlayerView* view) {
    if (view && std::find(views_.begin(), views_.end(), view) == views_.end())
        views_.push_back(view);
}

void Player::removeView(PlayerView* view) {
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

void Player::record(SessionActionKind kind, int value) {
    if (notTheUser_ > 0) return;
    const SessionAction action{sessionFrame(), kind, value};
    session_.add(action);
    if (sessionObserver_) sessionObserver_->sessionAction(action);
    // What was mixed ahead of the user's Stop or selection is not what they asked to hear.
    if (kind == SessionActionKind::Select || kind == SessionActionKind::Stop)
        engine_.audio().cutAhead();
}

void Player::takeOutputEvents() {
    audio::AudioLayer& audio = engine_.audio();
    for (audio::OutputEvent event; audio.popOutputEvent(event);) {
        session_.addOutput(event);
        if (sessionObserver_) sessionObserver_->outputEvent(event);
    }
    if (audio.outputEventsLost()) session_.markIncomplete();
}

SessionSnapshot Player::sessionSoFar() const {
    return session_.snapshot(engine_.dataFolder(), sessionFrame());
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

void Player::setTimerEnabled(bool enabled) {
    timerEnabled_ = enabled;
    tellTimer();
}

void Player::setResting(bool resting) {
    resting_ = resting;
    tellTimer();
}

void Player::tellTimer() {
    const bool enabled = timerEnabled();
    if (enabled == timerTold_) return;
    timerTold_ = enabled;
    tellViews([enabled](PlayerView& v) { v.timerEnabledChanged(enabled); });
}

// A pass now would change nothing anyone can see or hear: only the clock would move.
bool Player::nothingToDo() const {
    return playbackState() == PlaybackState::Stopped && currentTrack_ < 0 &&
           !engine_.CurrentScriptTick && engine_.SoundCount() == 0 && !advancePending_ &&
           engine_.WaitSeconds == 0;
}

void Player::keepItemVisible(int i) {
    tellViews([i](PlayerView& v) { v.keepItemVisible(i); });
}

// --- Life of playback ---

void Player::start() {
    {
        const OneReport report(*this);
        engine_.BaseClock();
        const bool enabled = timerEnabled();
        timerTold_ = enabled;
        tellViews([enabled](PlayerView& v) { v.timerEnabledChanged(enabled); });
        changed();
    }
    // Last: live, the audio layer's render-ahead thread may run the player from here on. Without
    // a device the layer plays into a silent sink.
    engine_.audio().init();
}

void Player::TimerPass() {
    const OneReport report(*this);
    const NotTheUser scripts(*this);
    ++passesRun_;
    engine_.TimerPass();
    if (restWhenIdle_ && !resting_ && nothingToDo()) setResting(true);
}

std::string Player::close(const std::string& iniPath, std::optional<WindowPlace> windowPlace) {
    const OneReport report(*this);
    const NotTheUser closing(*this);
    btnStopClick();
    // A failed write is reported, and the audio is still let go.
    std::string failure = save(iniPath, windowPlace);
    engine_.audio().release();
    timerEnabled_ = false;
    timerTold_ = false;
    tellViews([](PlayerView& v) { v.timerEnabledChanged(false); });
    return failure;
}

PlayerSettings Player::settingsNow(std::optional<WindowPlace> windowPlace) const {
    PlayerSettings now = settings();
    now.window = windowPlace;
    return now;
}

bool Player::unsaved(std::optional<WindowPlace> windowPlace) const {
    return names_.unstored() || settingsNow(windowPlace) != savedSettings_ ||
           rememberedFolder_ != savedFolder_;
}

Player::ConfigChanges Player::allConfigChanges(std::optional<WindowPlace> windowPlace) const {
    ConfigChanges changes{names_, settingsNow(windowPlace), savedSettings_, std::nullopt};
    if (rememberedFolder_ != savedFolder_) changes.dataFolder = rememberedFolder_;
    return changes;
}

std::optional<Player::ConfigChanges>
Player::configChanges(std::optional<WindowPlace> windowPlace) const {
    if (!unsaved(windowPlace)) return std::nullopt;
    return allConfigChanges(windowPlace);
}

std::string Player::writeConfigChanges(const std::string& iniPath, const ConfigChanges& changes) {
    ConfigIni ini(iniPath);
    changes.names.store(ini);
    // Only what changed since it was read or saved is written, so a start that changes nothing
    // leaves the file as it was.
    StorePlayerSettings(ini, changes.now, changes.before);
    if (changes.dataFolder) StoreDataFolder(ini, *changes.dataFolder);
    return ini.save();
}

void Player::configChangesSaved(const ConfigChanges& changes) {
    names_.stored(changes.names);
    savedSettings_ = changes.now;
    if (changes.dataFolder) savedFolder_ = *changes.dataFolder;
}

std::string Player::save(const std::string& iniPath, std::optional<WindowPlace> windowPlace) {
    // Written even with nothing changed: a file that could not be read is said to be unwritable.
    const ConfigChanges changes = allConfigChanges(windowPlace);
    std::string failure = writeConfigChanges(iniPath, changes);
    if (failure.empty()) configChangesSaved(changes);
    return failure;
}

// --- Transport ---

void Player::btnPlayClick() {
    const OneReport report(*this);
    const int n = selection_;
    if (n < 0) return;
    if (resting_) {
        // The passes missed while resting would only have moved the clock; the first pass now
        // comes as soon as it would have without the rest.
        engine_.CatchUpClock();
        setResting(false);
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
    // The wait before the first pass is the moment to decode the track's stems, so their voices
    // start at once; the decode worker does the reading. A script serves several tracks: the
    // stems named after the selected one come first, so they are ready when its voices start.
    std::vector<std::string> names = ScriptSet::StemNamesFor(n);
    const std::string own = std::string(DefaultTrackNames[static_cast<std::size_t>(n)]) + "_";
    std::stable_partition(names.begin(), names.end(),
                          [&own](const std::string& name) { return name.starts_with(own); });
    std::vector<std::string> paths;
    for (const auto& name : names)
        if (auto path = ResolveStemFile(engine_.dataFolder(), name); !path.empty())
            paths.push_back(std::move(path));
    engine_.audio().prefetch(paths);
    record(SessionActionKind::Select, n);

    TraceEvent ev;
    ev.kind = TraceKind::Select;
    ev.track = n;
    ev.name = DefaultTrackNames[n];
    engine_.trace(std::move(ev));
    changed();
}

void Player::btnPauseClick() {
    const OneReport report(*this);
    if (timerEnabled_) {
        if (currentTrack_ < 0) return;
        // The output fades out at once; the voices' own pause reaches the mixer on resume.
        engine_.audio().pauseOutput(true);
        engine_.PauseAll();
        setTimerEnabled(false);
        record(SessionActionKind::Pause);
    } else {
        setTimerEnabled(true);
        engine_.RebaseClock();
        engine_.ResumeAll();
        engine_.audio().pauseOutput(false);
        record(SessionActionKind::Resume);
    }
    changed();
}

void Player::btnStopClick() {
    const OneReport report(*this);
    stopTransport();
    record(SessionActionKind::Stop);
}

void Player::StopCommand() {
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
        setTimerEnabled(true);
        engine_.RebaseClock();
        // What was mixed ahead before the pause is not heard after a Stop.
        engine_.audio().pauseOutput(false, true);
    }
    SetNowPlayingText(std::string());
    changed();
}

void Player::lstTracksDblClick() {
    const OneReport report(*this);
    // No entry is current any more, so the selected one always starts from its beginning.
    currentTrack_ = -1;
    btnPlayClick();
}

void Player::lstTracksMouseDown(int index) {
    const OneReport report(*this);
    setSelection(index >= 0 && index < TrackCount ? index : -1);
}

void Player::trkVolumeChange(int position) {
    const OneReport report(*this);
    engine_.audio().setGlobalVolume(position);
    const int level = std::clamp(position, 0, MaxVolume);
    if (level == volume_) return;
    volume_ = level;
    // The output records where it applies the volume (takeOutputEvents).
    changed();
}

void Player::mnuAutoAdvanceClick(bool checked) {
    const OneReport report(*this);
    const bool was = engine_.AutoAdvance;
    engine_.setAutoAdvance(checked);
    if (checked != was) record(SessionActionKind::AutoAdvance, checked ? 1 : 0);
    changed();
}

void Player::setSelection(int index) {
    const OneReport report(*this);
    selection_ = (index >= 0 && index < TrackCount) ? index : -1;
    changed();
}

// --- Keyboard ---

bool Player::FormKeyDown(int key) {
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
        const std::string& name = names_.name(i);
        return !name.empty() && foldAscii(name[0]) == letter;
    };
    for (int i = selection_ + 1; i < TrackCount; ++i)
        if (matches(i)) return setSelection(i);
    for (int i = 0; i < selection_; ++i)
        if (matches(i)) return setSelection(i);
}

// --- Renaming and hints ---

bool Player::lstTracksMouseMove(int index, std::string& hintText) {
    return names_.hintFor(index, hintText);
}

bool Player::restoreNameVisible() const {
    return hasCustomName(selection_);
}

void Player::renameSelected(const std::string& text) {
    const OneReport report(*this);
    if (selection_ < 0) return;
    if (selection_ == currentTrack_ && stopEnabled_) SetNowPlayingText(text);
    names_.rename(selection_, text);
    changed();
}

void Player::mnuRestoreNameClick() {
    const OneReport report(*this);
    if (selection_ < 0) return;
    names_.restore(selection_);
    if (selection_ == currentTrack_ && stopEnabled_) SetNowPlayingText(names_.name(selection_));
    changed();
}

void Player::LoadTrackNames(const std::string& iniPath) {
    const OneReport report(*this);
    names_.load(ConfigIni(iniPath));
    changed();
}

void Player::LoadSettings(const std::string& iniPath) {
    const OneReport report(*this);
    loadedSettings_ = LoadPlayerSettings(ConfigIni(iniPath));
    savedSettings_ = loadedSettings_;
    trkVolumeChange(loadedSettings_.volume);
    mnuAutoAdvanceClick(loadedSettings_.autoAdvance);
    setOutputDevice(loadedSettings_.outputDevice);
}

PlayerSettings Player::settings() const {
    PlayerSettings now = loadedSettings_;
    now.volume = volume_;
    now.autoAdvance = autoAdvance();
    now.outputDevice = outputDevice_;
    return now;
}

// --- Output device ---

std::vector<std::string> Player::outputDevices() const {
    return engine_.audio().outputStatus().devices;
}

std::string Player::outputDevice() const {
    const audio::OutputStatus status = engine_.audio().outputStatus();
    return status.deviceOpen ? status.device : outputDevice_;
}

void Player::setOutputDevice(const std::string& name) {
    const OneReport report(*this);
    engine_.audio().setOutputDevice(name);
    if (name == outputDevice_) return;
    outputDevice_ = name;
    changed();
}

// --- MainWindowLink ---

std::string Player::EntryText(int index) const {
    return (index >= 0 && index < count()) ? names_.name(index) : std::string();
}

void Player::SetNowPlayingText(const std::string& text) {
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
    const OneReport report(*this);
    setSelection(index);
}

void Player::Repaint() {
    // The views paint what the pass has changed so far.
    if (changePending_) reportChange();
    tellViews([](PlayerView& v) { v.repaintNow(); });
}

void Player::AdvanceToNextTrack() {
    const OneReport report(*this);
    const NotTheUser script(*this);
    int from = -1;
    // Two entries may carry the same user-given name: when the text is the current entry's
    // name, advance from that entry and not from the first entry of that name.
    if (currentTrack_ >= 0 && sameIgnoringAsciiCase(nowPlaying_, names_.name(currentTrack_))) {
        from = currentTrack_;
    } else {
        for (int i = 0; i < count(); ++i) {
            if (sameIgnoringAsciiCase(nowPlaying_, names_.name(i))) {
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
