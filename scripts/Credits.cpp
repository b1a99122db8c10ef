#include "scripts/Credits.h"

namespace c3 {

const std::array<StemEntry, CreditsScript::StemCount> CreditsScript::Stems = {
    OneShot("NA_SCENE12", 90),         // ScenePiece
    OneShot("TOHB_Endgame_Music", 75), // EndgamePiece
};

// PhaseFlag is this script's own switch: 1 the due piece is to be started, 0 a piece runs its
// time (WaitSeconds).
void CreditsScript::CreditsTick() {
    if (shared.InSelectionWait()) return;
    if (e.WaitSeconds > 0) return;

    if (e.PhaseFlag == 1) {
        // The due piece waits while a voice of its stem from an earlier selection is still
        // fading; taking the busy slot as a piece that has run its time would stop the player
        // the moment the track is selected again.
        const std::size_t due = CreditsPiece;
        if (due < stemSlots.size() && !stemSlots[due].isEmpty()) return;
        if (CreditsPiece == 0)
            StartScenePiece();
        else if (CreditsPiece == 1)
            StartEndgamePiece();
    } else {
        CreditsPiece = static_cast<std::uint8_t>(CreditsPiece + 1);
        if (CreditsPiece == 1 && e.AutoAdvance) {
            shared.AnnounceTrack(26);
            e.PhaseFlag = 0;
        } else {
            if (MainWindowLink* w = e.mainWindow()) w->StopCommand();
            CreditsPiece = 3;
        }
    }
    e.PhaseFlag = e.PhaseFlag == 0 ? 1 : 0;
}

void CreditsScript::StartScenePiece() {
    if (!StartIfEmpty(ScenePiece)) return;
    // Set also when the stem is missing: its time then passes in silence.
    e.WaitSeconds = 125;
}

void CreditsScript::StartEndgamePiece() {
    if (!StartIfEmpty(EndgamePiece)) return;
    e.WaitSeconds = 160;
}

std::vector<std::string> CreditsScript::StemNames() {
    return NamesOf(Stems);
}

} // namespace c3
