#include "player/Player.h"

#include "gamedata/ConfigIni.h"

#include <algorithm>

namespace c3 {

namespace {

constexpr const char* kTracksSection = "Tracks";
constexpr int kSelectionFadeTicks = 60;

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsFolded(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldAscii(x) == foldAscii(y);
           });
}

} // namespace

Player::Player(Engine& engine, ScriptSet& scripts) : engine_(engine), scripts_(scripts) {
    for (int i = 0; i < TrackCount; ++i) names_[i] = DefaultTrackNames[i];
}

const std::string& Player::displayName(int i) const {
    return names_.at(static_cast<std::size_t>(i));
}

bool Player::hasCustomName(int i) const {
    return i >= 0 && i < TrackCount && names_[i] != DefaultTrackNames[i];
}

bool Player::autoAdvance() const {
    return engine_.AutoAdvance;
}

void Player::changed() {
    if (view_) view_->playerChanged();
}

void Player::setTimerEnabled(bool enabled) {
    if (timerEnabled_ == enabled) return;
    timerEnabled_ = enabled;
    if (view_) view_->timerEnabledChanged(enabled);
}

void Player::keepItemVisible(int i) {
    if (view_) view_->keepItemVisible(i);
}

// --- Transport ---

void Player::btnPlayClick() {
    const int n = selection_;
    if (n < 0) return;
    if (!timerEnabled_) {
        if (n == currentTrack_) {
            btnPauseClick();
            return;
        }
        // Paused voices are not faded: they stop at once and the new entry waits one second.
        btnStopClick();
    }
    pauseEnabled_ = true;
    stopEnabled_ = true;
    engine_.PhaseFlag = 1;
    engine_.TrackJustSelected = true;
    currentTrack_ = n;
    // The user's choice cancels an advance still waiting for the old voices to end.
    advancePending_ = false;
    if (engine_.SoundCount() > 0) {
        engine_.WaitSeconds = 2;
        engine_.RequestFadeOutAll(kSelectionFadeTicks);
    } else {
        engine_.WaitSeconds = 1;
    }
    scripts_.SelectTrack(n);

    TraceEvent ev;
    ev.kind = TraceKind::Select;
    ev.track = n;
    ev.name = DefaultTrackNames[n];
    engine_.trace(std::move(ev));
    changed();
}

void Player::btnPauseClick() {
    if (timerEnabled_) {
        if (currentTrack_ < 0) return;
        engine_.PauseAll();
        setTimerEnabled(false);
    } else {
        setTimerEnabled(true);
        engine_.RebaseClock();
        engine_.ResumeAll();
    }
    changed();
}

void Player::btnStopClick() {
    TraceEvent ev;
    ev.kind = TraceKind::Stop;
    engine_.trace(std::move(ev));

    engine_.PhaseFlag = 0;
    engine_.WaitSeconds = 0;
    currentTrack_ = -1;
    advancePending_ = false;
    pauseEnabled_ = false;
    stopEnabled_ = false;
    engine_.StopAll();
    engine_.CurrentScriptTick = nullptr;
    // A pause ends with Stop. The paused time is not counted either.
    if (!timerEnabled_) {
        setTimerEnabled(true);
        engine_.RebaseClock();
    }
    SetNowPlayingText(std::string());
    changed();
}

void Player::lstTracksDblClick() {
    // No entry is current any more, so the selected one always starts from its beginning.
    currentTrack_ = -1;
    btnPlayClick();
}

void Player::lstTracksMouseDown(int index) {
    setSelection(index >= 0 && index < TrackCount ? index : -1);
}

void Player::trkVolumeChange(int position) {
    engine_.audio().setGlobalVolume(position);
}

void Player::mnuAutoAdvanceClick(bool checked) {
    engine_.AutoAdvance = checked;
    changed();
}

void Player::setSelection(int index) {
    selection_ = (index >= 0 && index < TrackCount) ? index : -1;
    changed();
}

// --- Keyboard ---

bool Player::FormKeyDown(int key) {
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
        const std::string& name = names_[i];
        return !name.empty() && foldAscii(name[0]) == letter;
    };
    for (int i = selection_ + 1; i < TrackCount; ++i)
        if (matches(i)) return setSelection(i);
    for (int i = 0; i < selection_; ++i)
        if (matches(i)) return setSelection(i);
}

// --- Renaming and hints ---

bool Player::lstTracksMouseMove(int index, std::string& hintText) {
    if (index == LastHintIndex || index < 0 || index >= TrackCount) return false;
    hintText = hasCustomName(index) ? DefaultTrackNames[index] : std::string();
    LastHintIndex = index;
    return true;
}

bool Player::restoreNameVisible() const {
    return hasCustomName(selection_);
}

void Player::renameSelected(const std::string& text) {
    if (selection_ < 0) return;
    if (selection_ == currentTrack_ && stopEnabled_) SetNowPlayingText(text);
    names_[selection_] = text;
    LastHintIndex = -1;
    changed();
}

void Player::mnuRestoreNameClick() {
    if (selection_ < 0) return;
    names_[selection_] = DefaultTrackNames[selection_];
    if (selection_ == currentTrack_ && stopEnabled_) SetNowPlayingText(names_[selection_]);
    LastHintIndex = -1;
    changed();
}

void Player::LoadTrackNames(const std::string& iniPath) {
    const ConfigIni ini(iniPath);
    for (int i = 0; i < TrackCount; ++i)
        names_[i] = ini.find(kTracksSection, DefaultTrackNames[i]).value_or(DefaultTrackNames[i]);
    changed();
}

std::string Player::SaveTrackNames(const std::string& iniPath) const {
    ConfigIni ini(iniPath);
    for (int i = 0; i < TrackCount; ++i) {
        if (hasCustomName(i))
            ini.write(kTracksSection, DefaultTrackNames[i], names_[i]);
        else
            ini.remove(kTracksSection, DefaultTrackNames[i]);
    }
    return ini.save();
}

// --- MainWindowLink ---

std::string Player::EntryText(int index) const {
    return (index >= 0 && index < TrackCount) ? names_[index] : std::string();
}

void Player::SetNowPlayingText(const std::string& text) {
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
    setSelection(index);
}

void Player::Repaint() {
    if (view_) view_->repaintNow();
}

void Player::AdvanceToNextTrack() {
    int from = -1;
    // Two entries may carry the same user-given name: when the text is the current entry's
    // name, advance from that entry and not from the first entry of that name.
    if (currentTrack_ >= 0 && equalsFolded(nowPlaying_, names_[currentTrack_])) {
        from = currentTrack_;
    } else {
        for (int i = 0; i < TrackCount; ++i) {
            if (equalsFolded(nowPlaying_, names_[i])) {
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
