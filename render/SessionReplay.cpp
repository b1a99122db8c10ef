/*
 * Drives a player from recorded actions, holding one action read ahead so that it can tell whether
 * the next is due without losing it.
 */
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
        // The same button pauses and resumes, so the state check keeps a repeated Pause from
        // starting the music again.
        if (player.transport().playback == PlaybackState::Playing) player.btnPauseClick();
        break;
    case SessionActionKind::Resume:
        if (player.transport().playback == PlaybackState::Paused) player.btnPauseClick();
        break;
    case SessionActionKind::Stop: player.btnStopClick(); break;
    case SessionActionKind::AutoAdvance: player.mnuAutoAdvanceClick(a.value != 0); break;
    }
}

ActionSource actionsOf(std::shared_ptr<const SessionSnapshot> session) {
    return [session = std::move(session), next = std::size_t{0}](SessionAction& action) mutable {
        if (next >= session->actions.size()) return false;
        action = session->actions[next++];
        return true;
    };
}

void SessionReplay::applyDue(Player& player, std::int64_t frame) {
    // With actions at frames 0, 441 and 882, applyDue(441) applies the first two and leaves the
    // third in next_.
    while (pending_ && next_.frame <= frame) {
        applySessionAction(player, next_);
        take();
    }
}

} // namespace c3::render
