#include "render/SessionReplay.h"

namespace c3::render {

void applySessionAction(Player& player, const SessionAction& a) {
    switch (a.kind) {
    case SessionActionKind::Select:
        // Whichever way it was asked for, the entry started from its beginning: what a double
        // click does, from any state.
        player.setSelection(a.value);
        player.lstTracksDblClick();
        break;
    case SessionActionKind::Pause:
        if (player.transport().playback == PlaybackState::Playing) player.btnPauseClick();
        break;
    case SessionActionKind::Resume:
        if (player.transport().playback == PlaybackState::Paused) player.btnPauseClick();
        break;
    case SessionActionKind::Stop: player.btnStopClick(); break;
    case SessionActionKind::AutoAdvance: player.mnuAutoAdvanceClick(a.value != 0); break;
    }
}

void SessionReplay::applyDue(Player& player, std::int64_t frame) {
    const auto& actions = session_->actions;
    while (next_ < actions.size() && actions[next_].frame <= frame)
        applySessionAction(player, actions[next_++]);
}

} // namespace c3::render
